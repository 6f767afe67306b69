/*
 * Checks how a neighbourhood of the access graph is unfolded into a separate graph and how graphs
 * become DOT text and SVG. extract_graph starts at one node and copies its neighbours level by
 * level down to a given depth, so a node reached by several routes appears several times. Because
 * this grows quickly, the tests also cover the node limit and its error. The order of nodes and
 * edges is compared exactly, both with fixed text and with a recursive model of the unfolding. The
 * final tests run the `dot` program, real or replaced by a script.
 */
#include "core/graph/queries/subgraph.hpp"

#include <graphviz/cgraph.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "core/graph/build/graph_editor.hpp"
#include "core/graph/render/dot.hpp"
#include "core/graph/render/graphviz_render.hpp"
#include "graph_fixtures.hpp"
#include "support/scoped_environment.hpp"
#include "support/test_support.hpp"

namespace corbel::core::graph {

// The graph is made of the model's names, nodes and edges.
using namespace corbel::core::model;
using namespace corbel::core::graph::queries;
using render::escape_dot_label;
using render::to_dot;
namespace {

using fixtures::add;
using fixtures::group_node;
using fixtures::link;
using fixtures::user_node;

// A user that is a member of two groups, each membership stored in both directions.
struct Membership {
  AccessGraph graph;
  // g2 is linked after g1, so its edges are newer and it comes first in the unfolded graphs.
  NodeIndex user, g1, g2;
  Membership() {
    Graph& g = build::GraphEditor(graph).store();
    user = add(g, user_node("ann"));
    g1 = add(g, group_node("g1"));
    g2 = add(g, group_node("g2"));
    link(g, user, EdgeType::MemberOf, g1);
    link(g, user, EdgeType::MemberOf, g2);
  }
  // Builds the label the way to_dot is expected to, so the tests need not spell out the debug text
  // of a node.
  std::string label(NodeIndex n) const { return escape_dot_label(graph.graph()[n].debug()); }
};

bool parses_as_dot(const std::string& dot) {
  // Graphviz returns null for text it cannot parse; a parsed graph belongs to the caller and must
  // be closed.
  Agraph_t* g = agmemread(dot.c_str());
  if (g == nullptr) return false;
  agclose(g);
  return true;
}

TEST(Subgraph, DepthZeroIsTheStartNodeAlone) {
  Membership m;
  ExtractedGraph e = queries::extract_graph(m.graph, m.user, 0);
  EXPECT_EQ(to_dot(e), "digraph {\n    0 [ label = \"" + m.label(m.user) + "\" ]\n}\n");
}

TEST(Subgraph, DepthOneHasEachNeighbourOnceAndBothDirections) {
  Membership m;
  ExtractedGraph e = queries::extract_graph(m.graph, m.user, 1);
  // Copies are numbered in order of discovery, so g2 is 1 and g1 is 2. Outgoing edges of the start
  // are written before its incoming ones.
  const std::string expected =
      "digraph {\n"
      "    0 [ label = \"" +
      m.label(m.user) +
      "\" ]\n"
      "    1 [ label = \"" +
      m.label(m.g2) +
      "\" ]\n"
      "    2 [ label = \"" +
      m.label(m.g1) +
      "\" ]\n"
      "    0 -> 1 [ label = \"MemberOf\" ]\n"
      "    0 -> 2 [ label = \"MemberOf\" ]\n"
      "    1 -> 0 [ label = \"Includes\" ]\n"
      "    2 -> 0 [ label = \"Includes\" ]\n"
      "}\n";
  EXPECT_EQ(to_dot(e), expected);
  EXPECT_TRUE(parses_as_dot(expected));
}

TEST(Subgraph, DepthTwoUnfoldsEveryRoute) {
  Membership m;
  ExtractedGraph e = queries::extract_graph(m.graph, m.user, 2);
  // Each group is expanded once per linking edge (twice), copying the user under it each time.
  ASSERT_EQ(e.nodes.size(), 7u);
  // The start gives 4 edges. Each of the 4 group expansions adds one copy of the user and 2 edges,
  // so there are 3 + 4 nodes and 4 + 8 edges.
  EXPECT_EQ(e.edges.size(), 12u);
  std::size_t user_copies = 0;
  for (const auto& n : e.nodes) user_copies += n == m.graph.graph()[m.user] ? 1 : 0;
  EXPECT_EQ(user_copies, 5u);
  // The first expansion is of group copy 1 (g2 through the newest MemberOf edge).
  EXPECT_EQ(e.nodes[3], m.graph.graph()[m.user]);
  // Edges 0 to 3 belong to the start, so the first expansion begins at 4, again with the outgoing
  // edge first.
  EXPECT_EQ(e.edges[4], (ExtractedGraph::Edge{1, 3, EdgeType::Includes}));
  EXPECT_EQ(e.edges[5], (ExtractedGraph::Edge{3, 1, EdgeType::MemberOf}));
}

TEST(Subgraph, LoopsAreListedOnceAsNeighbours) {
  AccessGraph graph;
  NodeIndex a = add(build::GraphEditor(graph).store(), user_node("a"));
  build::GraphEditor(graph).store().graph.add_edge(a, a, EdgeType::Other);
  ExtractedGraph e = queries::extract_graph(graph, a, 1);
  EXPECT_EQ(e.nodes.size(), 2u);
  // The start is copied as its own neighbour. The one loop is written twice, once as an outgoing
  // and once as an incoming edge.
  EXPECT_EQ(e.edges,
            (std::vector<ExtractedGraph::Edge>{{0, 1, EdgeType::Other}, {1, 0, EdgeType::Other}}));
}

// The unfolding written as the plain recursion it stands for, to check the order of the output.
void unfold_recursively(const DirectedGraph& g, ExtractedGraph& out, NodeIndex n, std::uint32_t c,
                        std::size_t depth) {
  if (depth == 0) return;
  // Holds one entry per edge, so a neighbour linked in both directions is listed twice and later
  // expanded twice.
  std::vector<NodeIndex> neighbours;
  for (const auto& e : g.edges_out(n)) neighbours.push_back(e.target);
  for (const auto& e : g.edges_in(n)) {
    // A loop was already listed among the outgoing edges.
    if (e.source != n) neighbours.push_back(e.source);
  }
  // Repeated entries share one copy, so the edges and every expansion of a neighbour attach to the
  // same node.
  std::map<NodeIndex, std::uint32_t> copies;
  for (NodeIndex m : neighbours) {
    if (!copies.contains(m)) copies.emplace(m, out.add_node(g[m]));
  }
  // All edges of this node are written before any neighbour is expanded; the expected order of the
  // output depends on it.
  for (const auto& e : g.edges_out(n)) out.add_edge(c, copies.at(e.target), e.weight);
  for (const auto& e : g.edges_in(n)) out.add_edge(copies.at(e.source), c, e.weight);
  for (NodeIndex m : neighbours) unfold_recursively(g, out, m, copies.at(m), depth - 1);
}

// A chain of diamonds: top_i is linked to left_i and right_i, both linked to top_(i+1), each link
// stored in both directions, so the number of routes doubles with every diamond.
struct DiamondChain {
  AccessGraph graph;
  NodeIndex start;
  // Adds three nodes per diamond to the first one, so 3 diamonds make 10 nodes, with the last top
  // 6 edges from the start.
  explicit DiamondChain(int diamonds) {
    Graph& g = build::GraphEditor(graph).store();
    start = add(g, user_node("top0"));
    NodeIndex top = start;
    for (int i = 0; i < diamonds; ++i) {
      const std::string n = std::to_string(i);
      NodeIndex left = add(g, group_node("left" + n));
      NodeIndex right = add(g, group_node("right" + n));
      NodeIndex next = add(g, group_node("top" + std::to_string(i + 1)));
      link(g, top, EdgeType::MemberOf, left);
      link(g, top, EdgeType::MemberOf, right);
      link(g, left, EdgeType::MemberOf, next);
      link(g, right, EdgeType::MemberOf, next);
      top = next;
    }
  }
};

// The limit is spelled out in the text, so the test that uses it first checks the constant itself.
std::string too_large(std::size_t depth) {
  return "the subgraph of depth " + std::to_string(depth) +
         " has more than 100000 nodes; try a smaller depth";
}

TEST(Subgraph, UnfoldingFollowsTheRecursiveOrder) {
  DiamondChain chain(3);
  // Depth 6 is just enough to reach the last top of three diamonds.
  for (std::size_t depth = 0; depth <= 6; ++depth) {
    ExtractedGraph expected;
    expected.add_node(chain.graph.graph()[chain.start]);
    unfold_recursively(chain.graph.graph(), expected, chain.start, 0, depth);
    EXPECT_EQ(queries::extract_graph(chain.graph, chain.start, depth), expected)
        << "depth " << depth;
  }
}

TEST(Subgraph, ManyRoutesEndWithAnErrorNamingTheDepth) {
  EXPECT_EQ(kMaxExtractedNodes, 100'000u);
  DiamondChain chain(4);
  // The largest depth whose unfolding still fits, found by growing it.
  std::size_t fits = 0;
  std::size_t nodes = 1;
  for (;;) {
    try {
      // When the call throws, nothing is assigned, so nodes keeps the size at the last depth that
      // fitted.
      nodes = queries::extract_graph(chain.graph, chain.start, fits + 1).nodes.size();
    } catch (const corbel::Error& e) {
      EXPECT_EQ(std::string(e.what()), too_large(fits + 1));
      break;
    }
    ++fits;
    // Ends the loop if the limit is never reached.
    ASSERT_LT(fits, 40u) << "the unfolding did not grow";
  }
  EXPECT_GT(fits, 3u);
  EXPECT_LE(nodes, kMaxExtractedNodes);
  EXPECT_GT(nodes, kMaxExtractedNodes / 16);  // routes multiply by at least 4 per level here
  // The message names the depth that was asked for, not the level at which the limit was passed.
  auto chain_error =
      test::error_messages([&] { queries::extract_graph(chain.graph, chain.start, 64); });
  EXPECT_EQ(chain_error, std::vector<std::string>{too_large(64)});
}

TEST(Subgraph, DeepUnfoldingNeedsNoDeepRecursion) {
  // Two nodes and one edge: one route per level, so depth d gives d + 1 nodes.
  AccessGraph pair;
  NodeIndex a = add(build::GraphEditor(pair).store(), user_node("a"));
  NodeIndex b = add(build::GraphEditor(pair).store(), group_node("b"));
  build::GraphEditor(pair).store().graph.add_edge(a, b, EdgeType::MemberOf);
  // The limit is inclusive: depth 99999 gives exactly 100000 nodes and passes, and one level more
  // fails below.
  ExtractedGraph full = queries::extract_graph(pair, a, kMaxExtractedNodes - 1);
  EXPECT_EQ(full.nodes.size(), kMaxExtractedNodes);
  EXPECT_EQ(full.edges.size(), kMaxExtractedNodes - 1);
  // Copies alternate a, b, a, ...; the last one is a copy of b, linked from the copy of a before.
  const auto last = static_cast<std::uint32_t>(kMaxExtractedNodes - 1);
  // Index 0 is a and index 1 is b, so the odd index 99999 is a copy of b. The edge keeps its
  // stored direction, from a to b.
  EXPECT_EQ(full.edges.back(), (ExtractedGraph::Edge{last - 1, last, EdgeType::MemberOf}));
  EXPECT_EQ(test::error_messages([&] { queries::extract_graph(pair, a, kMaxExtractedNodes); }),
            std::vector<std::string>{too_large(kMaxExtractedNodes)});

  // A long one-way chain walked to its end before the routes back exceed the bound.
  AccessGraph chain;
  std::vector<NodeIndex> nodes;
  for (int i = 0; i < 30000; ++i)
    nodes.push_back(add(build::GraphEditor(chain).store(), user_node(std::to_string(i))));
  for (std::size_t i = 0; i + 1 < nodes.size(); ++i) {
    build::GraphEditor(chain).store().graph.add_edge(nodes[i], nodes[i + 1], EdgeType::Other);
  }
  // The chain has 29999 edges, so this depth reaches its far end.
  EXPECT_EQ(test::error_messages([&] { queries::extract_graph(chain, nodes[0], 30000); }),
            std::vector<std::string>{too_large(30000)});
  EXPECT_EQ(queries::extract_graph(chain, nodes[0], 3).nodes.size(), 7u);  // 0; 1; 2, 0; 3, 1; 1
}

TEST(DotText, LabelsAreEscapedAndStillParse) {
  // Quotes and backslashes get a backslash in front, and a newline becomes \l, which Graphviz
  // reads as the end of a left-aligned line.
  EXPECT_EQ(escape_dot_label("a\"b\\c\nd"), "a\\\"b\\\\c\\ld");
  AccessGraph graph;
  NodeIndex n = add(build::GraphEditor(graph).store(), user_node("quote\" back\\slash"));
  std::string dot = to_dot(graph.graph());
  // The name is escaped twice, first by the debug text and then for the label: a quote becomes \"
  // and then \\\".
  EXPECT_NE(dot.find(R"(User(\"quote\\\" back\\\\slash\"))"), std::string::npos) << dot;
  EXPECT_TRUE(parses_as_dot(dot));
  (void)n;
}

TEST(DotText, WholeGraphUsesStableIndicesWithGaps) {
  AccessGraph graph;
  Graph& g = build::GraphEditor(graph).store();
  NodeIndex a = add(g, user_node("a"));
  NodeIndex b = add(g, user_node("b"));
  NodeIndex c = add(g, group_node("c"));
  link(g, a, EdgeType::MemberOf, c);
  // Leaves a gap at index 1. The text of a whole graph keeps the graph's own indices, so c must
  // stay 2.
  g.remove_node(b);
  std::string dot = to_dot(graph.graph());
  const std::string expected =
      "digraph {\n"
      "    0 [ label = \"" +
      escape_dot_label(graph.graph()[a].debug()) +
      "\" ]\n"
      "    2 [ label = \"" +
      escape_dot_label(graph.graph()[c].debug()) +
      "\" ]\n"
      "    0 -> 2 [ label = \"MemberOf\" ]\n"
      "    2 -> 0 [ label = \"Includes\" ]\n"
      "}\n";
  EXPECT_EQ(dot, expected);
}

TEST(Visualize, RendersSvgThroughDot) {
  Membership m;
  // Needs a working `dot` on the PATH.
  std::string svg = render::visualize(m.graph);
  EXPECT_NE(svg.find("<svg"), std::string::npos);
  EXPECT_NE(svg.find("MemberOf"), std::string::npos);
}

TEST(Visualize, MissingOrFailingDotIsReported) {
  Membership m;
  test::TempDir dir;
  {
    // The directory "empty" is never created, so no `dot` can be found. The inner block limits
    // this PATH to the first case.
    test::ScopedEnv path("PATH", (dir / "empty").string());
    auto chain = fixtures::error_messages([&] { render::visualize(m.graph); });
    // The first message is the general one and the second its cause; both kinds of failure share
    // the first.
    ASSERT_EQ(chain.size(), 2u);
    EXPECT_EQ(chain[0], "failed to exec graphviz. do you need to install it?");
    EXPECT_NE(chain[1].find("No such file"), std::string::npos) << chain[1];
  }
  // A `dot` that fails: what it wrote to its standard error is the cause.
  std::filesystem::create_directories(dir / "bin");
  test::write_text(dir / "bin" / "dot", "#!/bin/sh\necho 'dot: broken' >&2\nexit 1\n");
  // Without the execute permission the script could not be run, and the test would not reach its
  // error output.
  std::filesystem::permissions(dir / "bin" / "dot", std::filesystem::perms::owner_all);
  // The script's directory comes first, so it is found before an installed `dot`.
  test::ScopedEnv path("PATH", (dir / "bin").string() + ":/usr/bin:/bin");
  auto chain = fixtures::error_messages([&] { render::visualize(m.graph); });
  ASSERT_EQ(chain.size(), 2u);
  EXPECT_EQ(chain[0], "failed to exec graphviz. do you need to install it?");
  EXPECT_NE(chain[1].find("dot: broken"), std::string::npos) << chain[1];
}

}  // namespace
}  // namespace corbel::core::graph
