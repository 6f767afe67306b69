#pragma once
// Small builders of nodes and graphs shared by the graph tests.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/error.hpp"
#include "core/graph/access_graph.hpp"
#include "core/graph/asset_name_fixture.hpp"
#include "support/error_messages.hpp"

namespace corbel::core::graph::fixtures {

// The graph is made of the model's names, nodes and edges.
using namespace corbel::core::model;

inline CorbelNode user_node(const std::string& name, const std::string& connector = "sf") {
  return UserAttributes::new_user(NodeName::user(name), {}, {}, connector);
}

inline CorbelNode group_node(const std::string& name, const std::string& connector = "sf") {
  NodeName n = NodeName::group(name, connector);
  return GroupAttributes{n, node_id_for(n), {}, {connector}};
}

// An asset named with its type, as connectors report them.
inline CorbelNode asset_node(const std::string& connector, std::vector<std::string> path,
                             const std::string& type) {
  NodeName n = asset_name(connector, std::move(path), type);
  return AssetAttributes{n, node_id_for(n), AssetType{type}, {}, {connector}};
}

inline CorbelNode tag_node(const std::string& name, bool hierarchy, bool lineage) {
  NodeName n = NodeName::tag(name);
  return TagAttributes{n,         node_id_for(n), std::nullopt, std::nullopt,
                       hierarchy, lineage,        {"Corbel"}};
}

inline CorbelNode policy_node(const std::string& name, std::set<std::string> privileges,
                              const std::string& connector = "sf") {
  NodeName n = NodeName::policy(name, connector);
  return PolicyAttributes{n, node_id_for(n), std::move(privileges), false, false, {connector}};
}

// Adds a node and returns its index.
inline NodeIndex add(Graph& g, const CorbelNode& node) {
  g.add_node(node);
  return *g.untyped_index_from_name(node.name());
}

// Adds an edge and its reverse between two stored nodes.
inline void link(Graph& g, NodeIndex a, EdgeType type, NodeIndex b) {
  ASSERT_TRUE(g.add_edge(CorbelEdge{g.graph[a].name(), g.graph[b].name(), type}));
  ASSERT_TRUE(g.add_edge(CorbelEdge{g.graph[b].name(), g.graph[a].name(), inverse(type)}));
}

using corbel::test::error_messages;

}  // namespace corbel::core::graph::fixtures
