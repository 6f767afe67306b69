#pragma once
// The questions of the effective-permission matrix: which assets a user reaches and which users
// reach an asset, in all or counting only permissions of mode Allow, and the tags of those assets.

#include <map>
#include <set>
#include <unordered_map>
#include <vector>

#include "core/graph/access_graph.hpp"

namespace corbel::core::graph::queries {

// A copy of the user's row, which shares the row's cells. A user without a row has no accessible
// assets.
model::CellRow<model::AssetIndex> TEST_user_accessible_assets(const AccessGraph& graph,
                                                              model::UserIndex user);

// The questions counting only permissions of mode Allow: an asset (or user) whose permissions
// are all of another mode is left out, and only the Allow permissions are kept.
model::EffectivePermissionRow<model::AssetIndex> user_allowed_assets(const AccessGraph& graph,
                                                                     model::UserIndex user);
std::unordered_map<model::UserIndex, model::EffectivePermissionSet> users_allowed_on_asset(
    const AccessGraph& graph, model::AssetIndex asset);
// Every user holding an Allow permission on at least one of `assets`, with the assets of the
// list on which they do (each once). One pass over the matrix, whatever the list's length.
std::unordered_map<model::UserIndex, std::set<model::AssetIndex>> users_allowed_on_assets(
    const AccessGraph& graph, const std::vector<model::AssetIndex>& assets);

// For each tag that applies (all_tags_for_asset) to an asset the user holds an Allow permission
// on, those assets.
std::map<model::TagIndex, std::vector<model::AssetIndex>> user_allowed_assets_with_tags(
    const AccessGraph& graph, model::UserIndex user);

}  // namespace corbel::core::graph::queries
