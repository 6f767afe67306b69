/*
 * Checks that the membership query gives the set of groups one MemberOf edge away from a node and
 * nothing further up. One test builds a small graph through the editor and asks about a user, a
 * group, a node without memberships and an index the graph does not have. The other checks the
 * error text when there is no saved graph to load.
 */
#include "core/graph/queries/member_of.hpp"

#include <gtest/gtest.h>

#include "core/graph/build/graph_editor.hpp"
#include "core/graph/graph_fixtures.hpp"
#include "core/project/corbel.hpp"
#include "support/error_messages.hpp"
#include "support/test_support.hpp"

namespace corbel::core::graph {

// The graph is made of the model's names, nodes and edges.
using namespace corbel::core::model;
using namespace corbel::core::graph::queries;
namespace {

using fixtures::add;
using fixtures::asset_node;
using fixtures::group_node;
using fixtures::link;
using fixtures::user_node;

TEST(MemberOfIndices, DirectGroupsOnlyEachOnce) {
  AccessGraph graph;
  auto& g = build::GraphEditor(graph).store();
  const NodeIndex user = add(g, user_node("ann"));
  const NodeIndex analysts = add(g, group_node("analysts"));
  const NodeIndex staff = add(g, group_node("staff"));
  const NodeIndex everyone = add(g, group_node("everyone"));
  const NodeIndex table = add(g, asset_node("sf", {"DB", "S", "T"}, "TABLE"));
  const NodeIndex loner = add(g, user_node("bob"));
  link(g, user, EdgeType::MemberOf, analysts);
  link(g, user, EdgeType::MemberOf, staff);
  // A parallel edge to the same group, a group's own parent, and an edge that is no membership.
  ASSERT_TRUE(g.add_edge({g.graph[user].name(), g.graph[staff].name(), EdgeType::MemberOf}));
  link(g, staff, EdgeType::MemberOf, everyone);
  link(g, analysts, EdgeType::MemberOf, analysts);  // a cycle must not matter
  link(g, user, EdgeType::Includes, table);

  // "everyone" is left out because it is two steps from ann, and the doubled edge to staff still
  // gives one entry.
  EXPECT_EQ(queries::member_of_indices(graph, user),
            (std::unordered_set<GroupIndex>{GroupIndex{analysts}, GroupIndex{staff}}));
  EXPECT_EQ(queries::member_of_indices(graph, staff),
            (std::unordered_set<GroupIndex>{GroupIndex{everyone}}));
  EXPECT_TRUE(queries::member_of_indices(graph, loner).empty());
  // An index that no node has gives an empty set, not an error.
  EXPECT_TRUE(queries::member_of_indices(graph, NodeIndex{9999}).empty());
}

TEST(MemberOfIndices, NoGraphIsTheFetchHint) {
  test::TempDir dir;
  // The load is an argument of the query, so it runs first.
  EXPECT_EQ(test::error_messages([&] {
              queries::member_of_indices(project::load_saved_graph(dir.path()), NodeIndex{0});
            }),
            std::vector<std::string>{
                "unable to find an existing access graph; try running `corbel fetch`"});
}

}  // namespace
}  // namespace corbel::core::graph
