/*
 * Checks get_member_of_indices, which answers with the set of groups that a node's own MemberOf
 * edges lead to in one step. The first test builds a small graph by hand and asks it about a user,
 * a group, a node without edges and an index that no node has. The second asks a project whose
 * access_graph is unset, where an error is expected instead of an empty set.
 */
#include "core/config/graph/member_of.hpp"

#include <gtest/gtest.h>

#include "core/graph/graph_fixtures.hpp"

namespace corbel::core::config {
namespace {

using access_graph::EdgeType;
using access_graph::GroupIndex;
using access_graph::NodeIndex;
using access_graph::fixtures::add;
using access_graph::fixtures::asset_node;
using access_graph::fixtures::group_node;
using access_graph::fixtures::link;
using access_graph::fixtures::user_node;

TEST(MemberOfIndices, DirectGroupsOnlyEachOnce) {
  project::Corbel corbel;
  corbel.access_graph.emplace();
  auto& g = corbel.access_graph->store();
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
  // The group everyone is two steps from ann by way of staff, so it belongs in the answer for
  // staff and not in hers.
  link(g, staff, EdgeType::MemberOf, everyone);
  link(g, analysts, EdgeType::MemberOf, analysts);  // a cycle must not matter
  link(g, user, EdgeType::Includes, table);

  // Four edges leave ann: one to analysts, two to staff and one Includes edge to the table. Two
  // groups remain.
  EXPECT_EQ(get_member_of_indices(user, corbel),
            (std::unordered_set<GroupIndex>{GroupIndex{analysts}, GroupIndex{staff}}));
  EXPECT_EQ(get_member_of_indices(staff, corbel),
            (std::unordered_set<GroupIndex>{GroupIndex{everyone}}));
  EXPECT_TRUE(get_member_of_indices(loner, corbel).empty());
  EXPECT_TRUE(get_member_of_indices(NodeIndex{9999}, corbel).empty());
}

TEST(MemberOfIndices, NoGraphIsTheFetchHint) {
  project::Corbel corbel;
  EXPECT_EQ(test::error_messages([&] { get_member_of_indices(NodeIndex{0}, corbel); }),
            std::vector<std::string>{
                "unable to find an existing access graph; try running `corbel fetch`"});
}

}  // namespace
}  // namespace corbel::core::config
