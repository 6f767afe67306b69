/*
 * Checks the graph container whose node and edge indices stay valid when other elements are
 * removed. Strings serve as nodes and distinct integers as edge weights, so that a list of weights
 * shows which edges a node has and in what order. The tests cover list order, reuse of vacated
 * slots, rebuilding from slots and equality.
 */
#include "core/graph/stable_graph.hpp"

#include <gtest/gtest.h>

#include <string>

namespace corbel::core::graph {

// The graph is made of the model's names, nodes and edges.
using namespace corbel::core::model;
namespace {

using G = StableDiGraph<std::string, int>;

std::vector<int> out_weights(const G& g, NodeIndex n) {
  std::vector<int> out;
  for (const auto& e : g.edges_out(n)) out.push_back(e.weight);
  return out;
}
std::vector<int> in_weights(const G& g, NodeIndex n) {
  std::vector<int> out;
  for (const auto& e : g.edges_in(n)) out.push_back(e.weight);
  return out;
}

TEST(StableGraph, EdgeListsAreNewestFirstAndAllowParallelEdges) {
  G g;
  NodeIndex a = g.add_node("a"), b = g.add_node("b");
  g.add_edge(a, b, 1);
  g.add_edge(a, b, 2);
  g.add_edge(b, a, 3);
  g.add_edge(a, a, 4);
  EXPECT_EQ(out_weights(g, a), (std::vector<int>{4, 2, 1}));
  // The loop from a to itself is in both of a's lists but counts as one edge.
  EXPECT_EQ(in_weights(g, a), (std::vector<int>{4, 3}));
  EXPECT_EQ(in_weights(g, b), (std::vector<int>{2, 1}));
  EXPECT_EQ(g.edge_count(), 4u);
}

TEST(StableGraph, VacatedSlotsAreReusedMostRecentFirst) {
  G g;
  std::vector<NodeIndex> n;
  for (int i = 0; i < 5; ++i) n.push_back(g.add_node(std::to_string(i)));
  EdgeIndex e0 = g.add_edge(n[1], n[2], 0);
  EdgeIndex e1 = g.add_edge(n[3], n[4], 1);
  g.add_edge(n[0], n[4], 2);
  // Removing a node also removes its edges: this vacates e0, and the next removal vacates e1.
  ASSERT_TRUE(g.remove_node(n[1]));
  ASSERT_TRUE(g.remove_node(n[3]));
  EXPECT_FALSE(g.contains_edge(e0));
  EXPECT_FALSE(g.contains_edge(e1));
  EXPECT_EQ(g.node_count(), 3u);
  // The bound counts vacated slots too, so it stays at 5 with three nodes left.
  EXPECT_EQ(g.node_bound(), 5u);
  EXPECT_EQ(g[n[4]], "4");  // other indices keep their nodes
  EXPECT_EQ(in_weights(g, n[4]), (std::vector<int>{2}));
  // Slot 3 was vacated last and is filled first, then slot 1; only then is a new slot 5 opened.
  EXPECT_EQ(g.add_node("x"), n[3]);
  EXPECT_EQ(g.add_node("y"), n[1]);
  EXPECT_EQ(g.add_node("z"), NodeIndex{5});
  EXPECT_EQ(g.add_edge(n[0], n[1], 9), e1);
  EXPECT_EQ(g.add_edge(n[0], n[1], 9), e0);
  EXPECT_FALSE(g.remove_node(NodeIndex{42}).has_value());
  EXPECT_FALSE(g.remove_edge(EdgeIndex{42}).has_value());
  EXPECT_THROW(g.add_edge(n[0], NodeIndex{42}, 1), std::out_of_range);
}

TEST(StableGraph, RemovingAnEdgeUnlinksItFromBothLists) {
  G g;
  NodeIndex a = g.add_node("a"), b = g.add_node("b");
  g.add_edge(a, b, 1);
  EdgeIndex mid = g.add_edge(a, b, 2);
  g.add_edge(a, b, 3);
  // Removal hands back the weight of the edge.
  EXPECT_EQ(g.remove_edge(mid), 2);
  EXPECT_EQ(out_weights(g, a), (std::vector<int>{3, 1}));
  EXPECT_EQ(in_weights(g, b), (std::vector<int>{3, 1}));
  EXPECT_EQ(g.edge_bound(), 3u);
}

TEST(StableGraph, FromSlotsRebuildsListsAndFreeSlots) {
  // The position in the vector is the index, and nullopt marks a vacant slot.
  std::vector<std::optional<std::string>> nodes = {"a", std::nullopt, "c", std::nullopt, "e"};
  std::vector<std::optional<G::EdgeParts>> edges;
  edges.push_back(G::EdgeParts{NodeIndex{0}, NodeIndex{2}, 10});
  edges.push_back(std::nullopt);
  edges.push_back(G::EdgeParts{NodeIndex{0}, NodeIndex{4}, 12});
  G g = G::from_slots(nodes, edges);
  EXPECT_EQ(g.node_count(), 3u);
  EXPECT_EQ(out_weights(g, NodeIndex{0}), (std::vector<int>{12, 10}));
  // Vacant slots are handed out highest first.
  EXPECT_EQ(g.add_node("x"), NodeIndex{3});
  EXPECT_EQ(g.add_node("y"), NodeIndex{1});
  EXPECT_EQ(g.add_edge(NodeIndex{0}, NodeIndex{1}, 1), EdgeIndex{1});

  // Slot 1 is still vacant in this vector, although g has filled its own.
  edges.push_back(G::EdgeParts{NodeIndex{0}, NodeIndex{1}, 13});  // a vacant end
  EXPECT_THROW(G::from_slots(nodes, edges), std::invalid_argument);
}

TEST(StableGraph, EqualityComparesSlotsNotHistory) {
  G a, b;
  for (G* g : {&a, &b}) {
    g->add_node("a");
    g->add_node("b");
  }
  a.add_edge(NodeIndex{0}, NodeIndex{1}, 1);
  b.add_edge(NodeIndex{0}, NodeIndex{1}, 1);
  EXPECT_EQ(a, b);
  G c = a;  // copies are deep
  c[NodeIndex{0}] = "changed";
  EXPECT_NE(a, c);
  EXPECT_EQ(a[NodeIndex{0}], "a");
  // A trailing vacant slot does not count.
  NodeIndex extra = b.add_node("x");
  // b now has a vacant slot 2 that a never had.
  b.remove_node(extra);
  EXPECT_EQ(a, b);
}

}  // namespace
}  // namespace corbel::core::graph
