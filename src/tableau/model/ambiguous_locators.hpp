#pragma once
// Locators that name more than one asset: two workbooks of the same name in one project (as
// several personal spaces can give), several views whose workbook is missing and which therefore
// all carry the segment "Unknown", and the like. The graph joins such assets into one node; a
// write-back could not tell them apart, so they must not stay in the locator index.

#include <map>
#include <vector>

#include "core/model/cual.hpp"
#include "tableau/model/environment.hpp"
#include "tableau/model/locator_prefix.hpp"

namespace corbel::tableau::model {

// Every locator that two or more assets of the environment share, with those assets.
std::map<core::model::cual::Cual, std::vector<TableauAssetReference>> find_colliding_locators(
    const LocatorPrefix& prefix, const Environment& environment);

// Removes the colliding locators from the environment's locator index, with one warning per
// locator naming the assets, so that no change is ever sent to one of them picked at random.
void drop_ambiguous_locators(Environment& environment, const LocatorPrefix& prefix);

}  // namespace corbel::tableau::model
