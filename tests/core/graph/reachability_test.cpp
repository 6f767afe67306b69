/*
 * Checks the depth-bounded walks over the access graph and the lookups on it. The walk tests build
 * small asset graphs with one-way edges and compare two views: descendants, which lists each node
 * once in the order it was first met, and paths, which keeps every route without repeated nodes.
 * The order of the expected lists depends on the order in which edges are added, because the
 * newest edge is followed first. The last two tests use mixed node kinds to check typed results,
 * shared ids, the permission matrix and the modification time.
 */
#include "core/graph/queries/reachability.hpp"

#include <gtest/gtest.h>

#include "core/graph/build/graph_editor.hpp"
#include "core/graph/queries/access.hpp"
#include "graph_fixtures.hpp"
#include "support/permission_matrix.hpp"

namespace corbel::core::graph {

// The graph is made of the model's names, nodes and edges.
using namespace corbel::core::model;
using namespace corbel::core::graph::queries;
namespace {

using fixtures::add;
using fixtures::asset_node;

bool any_node(const CorbelNode&) { return true; }
bool no_node(const CorbelNode&) { return false; }
// Used by paths() to choose which nodes are reported, while any_node lets the walk pass through
// everything.
bool any_asset(const CorbelNode& n) { return n.kind() == NodeKind::Asset; }

// Assets linked by single ParentOf edges, for walks over a known shape.
class WalkTest : public ::testing::Test {
 protected:
  NodeIndex asset(const std::string& name) {
    return add(build::GraphEditor(graph).store(), asset_node("sf", {name}, "T"));
  }
  // Adds one directed edge without its reverse, unlike fixtures::link, so a walk sees just the
  // edges that a test names.
  void edge(NodeIndex a, NodeIndex b, EdgeType type = EdgeType::ParentOf) {
    build::GraphEditor(graph).store().graph.add_edge(a, b, type);
  }
  // The bounds count edges from the start, and nullopt leaves that side open. The order of
  // discovery is kept, so tests can check it.
  std::vector<NodeIndex> descendants(NodeIndex start, std::optional<std::size_t> min,
                                     std::optional<std::size_t> max, NodeMatcher pass = any_node) {
    std::vector<NodeIndex> out;
    for (AssetIndex a : queries::matching_descendants<AssetIndex>(
             graph, start, edges_of({EdgeType::ParentOf}), pass, min, max)) {
      out.push_back(a.index);
    }
    return out;
  }
  std::map<NodeIndex, PathSet> paths(NodeIndex start, std::optional<std::size_t> min,
                                     std::optional<std::size_t> max) {
    return queries::matching_paths_to_descendants(graph, start, edges_of({EdgeType::ParentOf}),
                                                  any_node, any_asset, min, max);
  }
  // GoogleTest makes a new fixture object per test, so node indices start afresh each time.
  AccessGraph graph;
};

TEST_F(WalkTest, DepthBounds) {
  NodeIndex a = asset("a"), b = asset("b"), c = asset("c"), d = asset("d");
  edge(a, b);
  edge(b, c);
  edge(c, d);
  EXPECT_TRUE(descendants(a, std::nullopt, 0).empty());
  EXPECT_TRUE(paths(a, std::nullopt, 0).empty());
  EXPECT_EQ(descendants(a, std::nullopt, 1), std::vector<NodeIndex>{b});
  // b is at depth 1, below the minimum of 2, so it is walked through but not reported.
  EXPECT_EQ(descendants(a, 2, 3), (std::vector<NodeIndex>{c, d}));
  EXPECT_EQ(descendants(a, std::nullopt, std::nullopt), (std::vector<NodeIndex>{b, c, d}));
  auto p = paths(a, 2, std::nullopt);
  EXPECT_EQ(p.size(), 2u);
  // A path lists both its ends, so three edges give four nodes.
  EXPECT_EQ(p.at(d), (PathSet{{a, b, c, d}}));
}

TEST_F(WalkTest, FirstDiscoveryWinsAndRejectedNodesAreNotExpanded) {
  NodeIndex s = asset("s"), x = asset("x"), y = asset("y"), z = asset("z");
  edge(s, x);  // older edge
  edge(s, y);  // newer edge, walked first
  edge(y, x);
  edge(x, z);
  // x is met through y at depth 2, so z would be at depth 3 and is beyond the bound.
  EXPECT_EQ(descendants(s, std::nullopt, 2), (std::vector<NodeIndex>{y, x}));
  // The walk goes s, y, x, z; when the older edge from s to x comes up, x is already known and is
  // not listed again.
  EXPECT_EQ(descendants(s, std::nullopt, std::nullopt), (std::vector<NodeIndex>{y, x, z}));
  // A node the pass-through matcher rejects is reported but not expanded.
  auto not_y = [y, this](const CorbelNode& n) { return &n != &graph.graph()[y]; };
  // y is not expanded, so x is now met straight from s, and the list comes out the same by another
  // route.
  EXPECT_EQ(descendants(s, std::nullopt, std::nullopt, not_y), (std::vector<NodeIndex>{y, x, z}));
  // The start is expanded even though the matcher rejects every node; otherwise the list would be
  // empty.
  EXPECT_EQ(descendants(s, std::nullopt, std::nullopt, no_node), (std::vector<NodeIndex>{y, x}));

  auto p = paths(s, std::nullopt, std::nullopt);
  EXPECT_EQ(p.at(x), (PathSet{{s, x}, {s, y, x}}));
  EXPECT_EQ(p.at(z), (PathSet{{s, x, z}, {s, y, x, z}}));
}

TEST_F(WalkTest, CyclesTerminateAndEdgesAreFollowedForwardOnly) {
  NodeIndex a = asset("a"), b = asset("b"), c = asset("c"), outside = asset("o");
  edge(a, b);
  edge(b, c);
  edge(c, a);
  edge(outside, b);  // points into the walk; never reached from a
  // The start comes last because the edge from c leads back to it: descendants lists the start
  // when a cycle returns there.
  EXPECT_EQ(descendants(a, std::nullopt, std::nullopt), (std::vector<NodeIndex>{b, c, a}));
  auto p = paths(a, std::nullopt, std::nullopt);
  EXPECT_EQ(p.size(), 2u);  // b and c; the start is on every path
  EXPECT_EQ(p.at(c), (PathSet{{a, b, c}}));
  // Parallel edges give one path.
  edge(a, b);
  // A path is a sequence of nodes, so the two edges from a to b cannot be told apart in the set.
  EXPECT_EQ(paths(a, std::nullopt, 1).at(b).size(), 1u);
  // Edges of other kinds are not followed.
  edge(a, outside, EdgeType::DerivedTo);
  EXPECT_FALSE(paths(a, std::nullopt, std::nullopt).contains(outside));
}

TEST_F(WalkTest, LongChainsDoNotExhaustTheStack) {
  // Deep enough that a walk using one call frame per level would risk running out of stack.
  const int n = 100000;
  NodeIndex first = asset("n0"), previous = first;
  for (int i = 1; i < n; ++i) {
    NodeIndex next = build::GraphEditor(graph).store().graph.add_node(
        asset_node("sf", {"n" + std::to_string(i)}, "T"));
    edge(previous, next);
    previous = next;
  }
  EXPECT_EQ(descendants(first, std::nullopt, std::nullopt).size(), static_cast<std::size_t>(n - 1));
  // The minimum depth of n - 1 leaves only the last node to report. Without it, the paths to all
  // 100000 nodes would together hold about five billion indices.
  EXPECT_EQ(paths(first, n - 1, std::nullopt).at(previous).begin()->size(),
            static_cast<std::size_t>(n));
}

TEST(ReportedKinds, TypedIndicesSelectTheirKind) {
  AccessGraph graph;
  Graph& g = build::GraphEditor(graph).store();
  NodeIndex u = add(g, fixtures::user_node("u"));
  NodeIndex g1 = add(g, fixtures::group_node("g1"));
  NodeIndex g2 = add(g, fixtures::group_node("g2"));
  NodeIndex a = add(g, asset_node("sf", {"t"}, "T"));
  fixtures::link(g, u, EdgeType::MemberOf, g1);
  fixtures::link(g, g1, EdgeType::MemberOf, g2);
  fixtures::link(g, g2, EdgeType::GrantedFrom, a);
  // Leads from the user through both groups to the asset: u, g1, g2, a.
  auto follow = edges_of({EdgeType::MemberOf, EdgeType::GrantedFrom});
  auto groups = queries::matching_descendants<GroupIndex>(graph, u, follow, any_node, std::nullopt,
                                                          std::nullopt);
  // The index type selects what is listed, not what is walked: the asset is left out here, and the
  // groups are left out below although they are passed through.
  EXPECT_EQ(groups, (std::vector<GroupIndex>{GroupIndex{g1}, GroupIndex{g2}}));
  auto assets = queries::matching_descendants<AssetIndex>(graph, u, follow, any_node, std::nullopt,
                                                          std::nullopt);
  EXPECT_EQ(assets, std::vector<AssetIndex>{AssetIndex{a}});
  // Walks back from the asset over the reverse edges that link stored: GrantedTo for GrantedFrom,
  // Includes for MemberOf.
  auto users = queries::matching_descendants<UserIndex>(
      graph, a, edges_of({EdgeType::GrantedTo, EdgeType::Includes}), any_node, std::nullopt,
      std::nullopt);
  EXPECT_EQ(users, std::vector<UserIndex>{UserIndex{u}});
  auto both = queries::matching_descendants<NodeIndex>(
      graph, a, edges_of({EdgeType::GrantedTo, EdgeType::Includes}), any_node, std::nullopt,
      std::nullopt);
  EXPECT_EQ(both, (std::vector<NodeIndex>{g2, g1, u}));
}

TEST(Lookups, IdsNodesAndMatrix) {
  AccessGraph graph;
  Graph& g = build::GraphEditor(graph).store();
  NodeIndex u = add(g, fixtures::user_node("x"));
  NodeIndex t = add(g, fixtures::tag_node("x", false, false));
  NodeIndex grp = add(g, fixtures::group_node("g"));
  NodeIndex a = add(g, asset_node("sf", {"t"}, "T"));
  NodeIndex b = add(g, asset_node("sf", {"u"}, "T"));
  // The user and the tag are both named "x" and have the same id, so an untyped lookup must settle
  // on one, here the user, while the typed lookups find each of them.
  const NodeId shared = node_id_for(NodeName::user("x"));
  EXPECT_EQ(graph.untyped_index_from_id(shared), u);
  EXPECT_EQ(graph.user_index_from_id(shared), UserIndex{u});
  EXPECT_EQ(graph.tag_index_from_id(shared), TagIndex{t});
  EXPECT_FALSE(graph.asset_index_from_id(shared));
  EXPECT_FALSE(graph.group_index_from_id(shared));
  EXPECT_EQ(graph.group_index_from_id(graph.graph()[grp].id()), GroupIndex{grp});
  EXPECT_EQ(graph.asset_index_from_id(graph.graph()[a].id()), AssetIndex{a});

  auto nodes = graph.iter_nodes();
  ASSERT_EQ(nodes.size(), 5u);
  // Nodes come in index order, so the fourth one added is at position 3.
  EXPECT_EQ(nodes[3].first, a);
  // The result follows the order of the request, and the address checks show that it refers to the
  // graph's own nodes.
  auto picked = graph.nodes_from_indices({b, u});
  EXPECT_EQ(&picked[0].get(), &graph.graph()[b]);
  EXPECT_EQ(&picked[1].get(), &graph.graph()[u]);

  EffectivePermissionSet cell{EffectivePermission("SELECT", PermissionMode::deny(), {"r"})};
  build::GraphEditor(graph).effective_permissions()[UserIndex{u}][AssetIndex{a}] = cell;
  auto row = queries::TEST_user_accessible_assets(graph, UserIndex{u});
  ASSERT_EQ(row.size(), 1u);
  EXPECT_EQ(row.at(AssetIndex{a}), cell);  // Deny entries are returned as stored
  // The index of a group wrapped as a user index has no row in the matrix, which gives an empty
  // result.
  EXPECT_TRUE(queries::TEST_user_accessible_assets(graph, UserIndex{grp}).empty());
  auto column = test::get_effective_permission_column(graph.effective_permissions(), AssetIndex{a});
  ASSERT_EQ(column.size(), 1u);
  EXPECT_EQ(column.at(UserIndex{u}).get(), cell);
  EXPECT_TRUE(
      test::get_effective_permission_column(graph.effective_permissions(), AssetIndex{b}).empty());

  // A graph has no modification time until one is set.
  EXPECT_FALSE(graph.last_modified());
  auto now = OffsetDateTime::now_utc();
  build::GraphEditor(graph).set_last_modified(now);
  EXPECT_EQ(graph.last_modified(), now);
  EXPECT_TRUE(now.is_valid());
}

}  // namespace
}  // namespace corbel::core::graph
