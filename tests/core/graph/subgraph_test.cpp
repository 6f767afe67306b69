#include <graphviz/cgraph.h>
#include <gtest/gtest.h>

#include "graph_fixtures.hpp"
#include "support/scoped_environment.hpp"
#include "support/test_support.hpp"

namespace corbel::core::access_graph {
namespace {

using fixtures::add;
using fixtures::group_node;
using fixtures::link;
using fixtures::user_node;

// A user that is a member of two groups, each membership stored in both directions.
struct Membership {
  AccessGraph graph;
  NodeIndex user, g1, g2;
  Membership() {
    Graph& g = graph.store();
    user = add(g, user_node("ann"));
    g1 = add(g, group_node("g1"));
    g2 = add(g, group_node("g2"));
    link(g, user, EdgeType::MemberOf, g1);
    link(g, user, EdgeType::MemberOf, g2);
  }
  std::string label(NodeIndex n) const { return escape_dot_label(graph.graph()[n].debug()); }
};

bool parses_as_dot(const std::string& dot) {
  Agraph_t* g = agmemread(dot.c_str());
  if (g == nullptr) return false;
  agclose(g);
  return true;
}

TEST(Subgraph, DepthZeroIsTheStartNodeAlone) {
  Membership m;
  ExtractedGraph e = m.graph.extract_graph(m.user, 0);
  EXPECT_EQ(to_dot(e), "digraph {\n    0 [ label = \"" + m.label(m.user) + "\" ]\n}\n");
}

TEST(Subgraph, DepthOneHasEachNeighbourOnceAndBothDirections) {
  Membership m;
  ExtractedGraph e = m.graph.extract_graph(m.user, 1);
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
  ExtractedGraph e = m.graph.extract_graph(m.user, 2);
  // Each group is expanded once per linking edge (twice), copying the user under it each time.
  ASSERT_EQ(e.nodes.size(), 7u);
  EXPECT_EQ(e.edges.size(), 12u);
  std::size_t user_copies = 0;
  for (const auto& n : e.nodes) user_copies += n == m.graph.graph()[m.user] ? 1 : 0;
  EXPECT_EQ(user_copies, 5u);
  // The first expansion is of group copy 1 (g2 through the newest MemberOf edge).
  EXPECT_EQ(e.nodes[3], m.graph.graph()[m.user]);
  EXPECT_EQ(e.edges[4], (ExtractedGraph::Edge{1, 3, EdgeType::Includes}));
  EXPECT_EQ(e.edges[5], (ExtractedGraph::Edge{3, 1, EdgeType::MemberOf}));
}

TEST(Subgraph, LoopsAreListedOnceAsNeighbours) {
  AccessGraph graph;
  NodeIndex a = add(graph.store(), user_node("a"));
  graph.store().graph.add_edge(a, a, EdgeType::Other);
  ExtractedGraph e = graph.extract_graph(a, 1);
  EXPECT_EQ(e.nodes.size(), 2u);
  EXPECT_EQ(e.edges,
            (std::vector<ExtractedGraph::Edge>{{0, 1, EdgeType::Other}, {1, 0, EdgeType::Other}}));
}

TEST(DotText, LabelsAreEscapedAndStillParse) {
  EXPECT_EQ(escape_dot_label("a\"b\\c\nd"), "a\\\"b\\\\c\\ld");
  AccessGraph graph;
  NodeIndex n = add(graph.store(), user_node("quote\" back\\slash"));
  std::string dot = to_dot(graph.graph());
  EXPECT_NE(dot.find(R"(User(\"quote\\\" back\\\\slash\"))"), std::string::npos) << dot;
  EXPECT_TRUE(parses_as_dot(dot));
  (void)n;
}

TEST(DotText, WholeGraphUsesStableIndicesWithGaps) {
  AccessGraph graph;
  Graph& g = graph.store();
  NodeIndex a = add(g, user_node("a"));
  NodeIndex b = add(g, user_node("b"));
  NodeIndex c = add(g, group_node("c"));
  link(g, a, EdgeType::MemberOf, c);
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

TEST(Visualize, WritesSvgThroughDot) {
  Membership m;
  test::TempDir dir;
  auto out = dir / "graph.svg";
  std::string printed = m.graph.visualize(out.string());
  EXPECT_TRUE(printed.empty());
  std::string svg = test::read_text(out);
  EXPECT_NE(svg.find("<svg"), std::string::npos);
  EXPECT_NE(svg.find("MemberOf"), std::string::npos);
}

TEST(Visualize, MissingOrFailingDotIsReported) {
  Membership m;
  test::TempDir dir;
  {
    test::ScopedEnv path("PATH", (dir / "empty").string());
    auto chain = fixtures::error_messages([&] { m.graph.visualize((dir / "g.svg").string()); });
    ASSERT_EQ(chain.size(), 2u);
    EXPECT_EQ(chain[0], "failed to exec graphviz. do you need to install it?");
    EXPECT_NE(chain[1].find("No such file"), std::string::npos) << chain[1];
  }
  auto chain =
      fixtures::error_messages([&] { m.graph.visualize((dir / "missing-dir/g.svg").string()); });
  ASSERT_EQ(chain.size(), 2u);
  EXPECT_EQ(chain[0], "failed to exec graphviz. do you need to install it?");
  EXPECT_FALSE(chain[1].empty());  // what dot wrote to its standard error
}

}  // namespace
}  // namespace corbel::core::access_graph
