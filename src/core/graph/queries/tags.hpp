#pragma once
// Tags reaching assets directly, down the hierarchy and along lineage, after removals; and the
// assets a default policy governs.

#include <cstddef>
#include <map>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "core/graph/access_graph.hpp"
#include "core/graph/queries/reachability.hpp"

namespace corbel::core::graph::queries {

struct TagsForAsset {
  std::set<model::TagIndex> direct;
  std::set<model::TagIndex> via_lineage;
  std::set<model::TagIndex> via_hierarchy;
  bool operator==(const TagsForAsset&) const = default;
};

struct AssetPathsForTag {
  std::map<model::AssetIndex, PathSet> direct;
  std::map<model::AssetIndex, PathSet> via_hierarchy;
  std::map<model::AssetIndex, PathSet> via_lineage;
  std::set<model::AssetIndex> removed;
  bool operator==(const AssetPathsForTag&) const = default;
};

TagsForAsset tags_for_asset(const AccessGraph& graph, model::AssetIndex asset);
// The tags of every route of tags_for_asset, together.
std::set<model::TagIndex> all_tags_for_asset(const AccessGraph& graph, model::AssetIndex asset);
AssetPathsForTag asset_paths_for_tag(const AccessGraph& graph, model::TagIndex tag);

// Segment count of a default policy's matching path, and whether its last segment is "**".
std::pair<std::size_t, bool> matching_path_depth(std::string_view matching_path);
// The assets of the policy's target type at its matching path's depth below its root (at that
// depth or deeper when the path ends in "**"), each placed by its shortest depth, so that the
// order of the hierarchy's edges never changes the answer.
// Errors: "unable to find node", "root node must exist in the graph".
std::vector<model::AssetIndex> default_policy_targets(const AccessGraph& graph,
                                                      const model::NodeName& default_policy);

}  // namespace corbel::core::graph::queries
