#pragma once
// Locators that name more than one asset: two workbooks of the same name in one project (as
// several personal spaces can give), several views whose workbook is missing and which therefore
// all carry the segment "Unknown", and the like. The graph joins such assets into one node; a
// write-back could not tell them apart, so they must not stay in the locator index.

#include <map>
#include <vector>

#include "common/diagnostics.hpp"
#include "core/model/cual.hpp"
#include "tableau/model/environment.hpp"
#include "tableau/model/locator_prefix.hpp"

namespace corbel::tableau::model {

// Every locator that two or more assets of the environment share, with those assets (sorted by
// id). The locators are made as the connector data makes them, saying the same to `sink`.
std::map<core::model::cual::Cual, std::vector<TableauAssetReference>> find_colliding_locators(
    const LocatorPrefix& prefix, const Environment& environment, diagnostics::Sink& sink);

// Removes the colliding locators from the environment's locator index, each said to `sink` with
// its assets (events::AmbiguousLocatorDropped), so that no change is ever sent to one of them
// picked at random.
void drop_ambiguous_locators(Environment& environment, const LocatorPrefix& prefix,
                             diagnostics::Sink& sink);

}  // namespace corbel::tableau::model
