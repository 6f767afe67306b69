// Tags reaching assets directly, down the hierarchy and along lineage, after removals; and the
// assets a default policy governs.

#include "core/graph/queries/tags.hpp"

#include "common/error.hpp"
#include "common/panic.hpp"

namespace corbel::core::graph::queries {

using namespace corbel::core::model;

namespace {

bool is_asset(const CorbelNode& n) { return n.kind() == NodeKind::Asset; }
bool is_tag(const CorbelNode& n) { return n.kind() == NodeKind::Tag; }
bool nothing(const CorbelNode&) { return false; }

bool tag_passes_lineage(const CorbelNode& n) {
  const auto* t = n.get_if<TagAttributes>();
  return t != nullptr && t->pass_through_lineage;
}
bool tag_passes_hierarchy(const CorbelNode& n) {
  const auto* t = n.get_if<TagAttributes>();
  return t != nullptr && t->pass_through_hierarchy;
}

bool path_avoids(const NodePath& path, const std::set<NodeIndex>* excluded) {
  if (excluded == nullptr) return true;
  for (NodeIndex n : path) {
    if (excluded->contains(n)) return false;
  }
  return true;
}

// The tags of `found` that keep at least one path free of their removal set.
std::set<TagIndex> surviving_tags(const std::map<NodeIndex, PathSet>& found,
                                  const std::map<NodeIndex, std::set<NodeIndex>>& removals) {
  std::set<TagIndex> out;
  for (const auto& [tag, paths] : found) {
    auto it = removals.find(tag);
    const std::set<NodeIndex>* excluded = it == removals.end() ? nullptr : &it->second;
    for (const auto& path : paths) {
      if (path_avoids(path, excluded)) {
        out.insert(TagIndex{tag});
        break;
      }
    }
  }
  return out;
}

// Keeps, per asset, the paths that pass no removed asset; drops assets left without a path.
std::map<AssetIndex, PathSet> without_removed(const std::map<NodeIndex, PathSet>& found,
                                              const std::set<NodeIndex>& removed) {
  std::map<AssetIndex, PathSet> out;
  for (const auto& [asset, paths] : found) {
    PathSet kept;
    for (const auto& path : paths) {
      if (path_avoids(path, &removed)) kept.insert(path);
    }
    if (!kept.empty()) out.emplace(AssetIndex{asset}, std::move(kept));
  }
  return out;
}

}  // namespace

TagsForAsset tags_for_asset(const AccessGraph& graph, AssetIndex asset) {
  const NodeIndex a = asset.index;
  auto direct = matching_paths_to_descendants(graph, a, edges_of({EdgeType::TaggedAs}), is_asset,
                                              is_tag, 1, std::nullopt);
  auto lineage =
      matching_paths_to_descendants(graph, a, edges_of({EdgeType::DerivedFrom, EdgeType::TaggedAs}),
                                    is_asset, tag_passes_lineage, 2, std::nullopt);
  auto hierarchy =
      matching_paths_to_descendants(graph, a, edges_of({EdgeType::ChildOf, EdgeType::TaggedAs}),
                                    is_asset, tag_passes_hierarchy, 2, std::nullopt);
  auto removal_paths = matching_paths_to_descendants(
      graph, a, edges_of({EdgeType::ChildOf, EdgeType::DerivedFrom, EdgeType::UntaggedAs}),
      is_asset, is_tag, 1, std::nullopt);

  // For each tag, the assets holding an UntaggedAs edge to it (next-to-last node of each path).
  std::map<NodeIndex, std::set<NodeIndex>> removals;
  for (const auto& [tag, paths] : removal_paths) {
    for (const auto& path : paths) {
      if (path.size() >= 2) removals[tag].insert(path[path.size() - 2]);
    }
  }
  return TagsForAsset{surviving_tags(direct, removals), surviving_tags(lineage, removals),
                      surviving_tags(hierarchy, removals)};
}

std::set<TagIndex> all_tags_for_asset(const AccessGraph& graph, AssetIndex asset) {
  TagsForAsset tags = tags_for_asset(graph, asset);
  std::set<TagIndex> out = std::move(tags.direct);
  out.insert(tags.via_lineage.begin(), tags.via_lineage.end());
  out.insert(tags.via_hierarchy.begin(), tags.via_hierarchy.end());
  return out;
}

AssetPathsForTag asset_paths_for_tag(const AccessGraph& graph, TagIndex tag) {
  const DirectedGraph& g = graph.graph();
  const auto* attributes =
      g.node_weight(tag.index) ? g[tag.index].get_if<TagAttributes>() : nullptr;
  if (attributes == nullptr) panic("not a tag node");

  std::set<NodeIndex> removed;
  for (const auto& e : g.edges_out(tag.index)) {
    if (e.weight == EdgeType::RemovedFrom && is_asset(g[e.target])) removed.insert(e.target);
  }
  std::map<NodeIndex, PathSet> hierarchy;
  if (attributes->pass_through_hierarchy) {
    hierarchy = matching_paths_to_descendants(graph, tag.index,
                                              edges_of({EdgeType::AppliedTo, EdgeType::ParentOf}),
                                              is_asset, is_asset, 2, std::nullopt);
  }
  std::map<NodeIndex, PathSet> lineage;
  if (attributes->pass_through_lineage) {
    lineage = matching_paths_to_descendants(graph, tag.index,
                                            edges_of({EdgeType::AppliedTo, EdgeType::DerivedTo}),
                                            is_asset, is_asset, 2, std::nullopt);
  }
  auto direct = matching_paths_to_descendants(graph, tag.index, edges_of({EdgeType::AppliedTo}),
                                              nothing, is_asset, 0, 1);

  AssetPathsForTag out;
  out.direct = without_removed(direct, removed);
  out.via_hierarchy = without_removed(hierarchy, removed);
  out.via_lineage = without_removed(lineage, removed);
  for (NodeIndex r : removed) out.removed.insert(AssetIndex{r});
  return out;
}

std::pair<std::size_t, bool> matching_path_depth(std::string_view matching_path) {
  std::string_view rest = matching_path;
  if (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
  if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
  std::size_t segments = 1;
  std::size_t last_start = 0;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] == '/') {
      ++segments;
      last_start = i + 1;
    }
  }
  return {segments, rest.substr(last_start) == "**"};
}

std::vector<AssetIndex> default_policy_targets(const AccessGraph& graph,
                                               const NodeName& default_policy) {
  const auto* name = default_policy.get_if<DefaultPolicyName>();
  if (name == nullptr) {
    panic("node_name must be a NodeName::DefaultPolicy: " + default_policy.display());
  }
  auto [depth, unbounded] = matching_path_depth(name->matching_path);
  const Graph& store = graph.store();
  auto root = store.untyped_index_from_name(*name->root_node);
  if (!root) throw Error("unable to find node");
  const NodeId& root_id = store.graph[*root].id();
  auto asset_root = store.node_ids.assets.find(root_id);
  if (asset_root == store.node_ids.assets.end()) {
    throw Error("root node must exist in the graph");
  }
  const AssetType& target_type = name->target_type;
  NodeMatcher report = [&target_type](const CorbelNode& n) {
    const auto* a = n.get_if<AssetAttributes>();
    return a != nullptr && a->asset_type == target_type;
  };
  // An asset with parents at different depths is placed by its shortest depth below the root,
  // so that the answer never depends on which parent edge comes first.
  auto found =
      walk_descendants_shortest(graph, asset_root->second, edges_of({EdgeType::ParentOf}), is_asset,
                                report, depth, unbounded ? unbounded_depth(graph) : depth);
  std::vector<AssetIndex> out;
  out.reserve(found.size());
  for (NodeIndex n : found) out.push_back(AssetIndex{n});
  return out;
}

}  // namespace corbel::core::graph::queries
