#pragma once
// Cuals that name more than one asset: two workbooks of the same name in one project (as
// several personal spaces can give), several views whose workbook is missing and which therefore
// all carry the segment "Unknown", and the like. The graph joins such assets into one node; a
// write-back could not tell them apart, so they must not stay in the cual index.

#include <map>
#include <vector>

#include "common/diagnostics.hpp"
#include "core/model/cual.hpp"
#include "tableau/model/cual_prefix.hpp"
#include "tableau/model/environment.hpp"

namespace corbel::tableau::model {

// Every cual that two or more assets of the environment share, with those assets (sorted by
// id). The cuals are made as the connector data makes them, saying the same to `sink`.
std::map<core::model::cual::Cual, std::vector<TableauAssetReference>> find_colliding_cuals(
    const CualPrefix& prefix, const Environment& environment, diagnostics::Sink& sink);

// Removes the colliding cuals from the environment's cual index, each said to `sink` with
// its assets (events::AmbiguousCualDropped), so that no change is ever sent to one of them
// picked at random.
void drop_ambiguous_cuals(Environment& environment, const CualPrefix& prefix,
                          diagnostics::Sink& sink);

}  // namespace corbel::tableau::model
