#pragma once
// The records of every explore answer and their JSON forms, written through their field tables
// (answer_json.cpp) by the record writer: compact JSON, keys in a fixed order,
// enumerations externally tagged ({"User": "alice"}, {"Group": {"name": ..., "origin": ...}}),
// node ids as lower-case hyphenated UUID texts. Lists built from sets and maps come in no
// defined order.

#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/graph/access_graph.hpp"
#include "core/graph/queries/reachability.hpp"
#include "core/graph/queries/tags.hpp"

namespace corbel::explore {

namespace model = core::model;
namespace graph = core::graph;
namespace queries = core::graph::queries;
using Json = nlohmann::ordered_json;

// The view of one graph node that every answer uses: its kind, name and connectors, the id of
// every kind but policies and default policies, the asset type of an asset and the description
// and pass-through flags of a tag.
struct NodeSummary {
  model::NodeKind kind = model::NodeKind::User;
  model::NodeName name;
  std::optional<model::NodeId> id;
  model::AssetType asset_type;             // assets only
  std::optional<std::string> description;  // tags only
  bool pass_through_hierarchy = false;     // tags only
  bool pass_through_lineage = false;       // tags only
  model::ConnectorSet connectors;

  // Keeps only the fields above; metadata, identifiers, privileges and the like are dropped.
  static NodeSummary from_node(const model::CorbelNode& node);
  Json to_json() const;
};

// The JSON form of a summary, for the record writer (common/fields/json_writer.hpp) that writes
// the answers holding summaries.
Json write_json_value(const NodeSummary& summary);

Json TEST_name_json(const model::NodeName& name);
Json TEST_permission_json(const model::EffectivePermission& permission);

// Builders over the shared graph, given indices that a graph query returned.
Json summary_json(const graph::AccessGraph& g, model::NodeIndex index);
Json summaries_json(const graph::AccessGraph& g, const std::vector<model::NodeIndex>& indices);
template <class Index>
Json summaries_json(const graph::AccessGraph& g, const std::vector<Index>& indices) {
  Json out = Json::array();
  for (const Index& i : indices) out.push_back(summary_json(g, i.index));
  return out;
}
template <class Index>
Json summaries_json(const graph::AccessGraph& g, const std::set<Index>& indices) {
  return summaries_json(g, std::vector<Index>(indices.begin(), indices.end()));
}
// {"node": ..., "paths": [[...], ...]}: each path the summaries of its nodes, in path order.
Json node_with_paths_json(const graph::AccessGraph& g, model::NodeIndex node,
                          const graph::queries::PathSet& paths);
// {"node": ..., "privileges": [...]}.
Json node_with_privileges_json(const graph::AccessGraph& g, model::NodeIndex node,
                               const model::EffectivePermissionSet& privileges);
// {"node": ..., "associations": [...]}.
Json node_with_associations_json(const graph::AccessGraph& g, model::NodeIndex node,
                                 const std::vector<model::NodeIndex>& associated);
// {"direct": [...], "via_lineage": [...], "via_hierarchy": [...]}.
Json asset_tags_json(const graph::AccessGraph& g, const graph::queries::TagsForAsset& tags);

// One NodeWithPrivileges per entry of a map from a typed index to permissions.
template <class Map>
Json nodes_with_privileges_json(const graph::AccessGraph& g, const Map& found) {
  Json out = Json::array();
  for (const auto& [node, permissions] : found) {
    out.push_back(node_with_privileges_json(g, node.index, permissions));
  }
  return out;
}

// One NodeWithAssociations per entry of a map from a typed index to a collection of typed
// indices.
template <class Map>
Json nodes_with_associations_json(const graph::AccessGraph& g, const Map& found) {
  Json out = Json::array();
  for (const auto& [node, associated] : found) {
    std::vector<model::NodeIndex> indices;
    for (const auto& a : associated) indices.push_back(a.index);
    out.push_back(node_with_associations_json(g, node.index, indices));
  }
  return out;
}

// One NodeWithPaths per reported node of a path walk.
Json nodes_with_paths_json(const graph::AccessGraph& g,
                           const std::map<model::NodeIndex, graph::queries::PathSet>& found);
// The compact text of nodes_with_paths_json, written straight: the summary of a node is written
// once however many paths pass it, which is most of the cost of a large answer.
std::string nodes_with_paths_text(const graph::AccessGraph& g,
                                  const std::map<model::NodeIndex, graph::queries::PathSet>& found);

// The compact text of a record; bytes that are not UTF-8 become U+FFFD.
std::string compact(const Json& value);

}  // namespace corbel::explore
