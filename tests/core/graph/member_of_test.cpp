#include "core/graph/queries/member_of.hpp"

#include <gtest/gtest.h>

#include "core/graph/graph_fixtures.hpp"
#include "core/project/corbel.hpp"
#include "support/error_messages.hpp"

namespace corbel::core::graph {

// The graph is made of the model's names, nodes and edges.
using namespace corbel::core::model;
namespace {

using fixtures::add;
using fixtures::asset_node;
using fixtures::group_node;
using fixtures::link;
using fixtures::user_node;

TEST(MemberOfIndices, DirectGroupsOnlyEachOnce) {
  AccessGraph graph;
  auto& g = graph.store();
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

  EXPECT_EQ(get_member_of_indices(user, graph),
            (std::unordered_set<GroupIndex>{GroupIndex{analysts}, GroupIndex{staff}}));
  EXPECT_EQ(get_member_of_indices(staff, graph),
            (std::unordered_set<GroupIndex>{GroupIndex{everyone}}));
  EXPECT_TRUE(get_member_of_indices(loner, graph).empty());
  EXPECT_TRUE(get_member_of_indices(NodeIndex{9999}, graph).empty());
}

TEST(MemberOfIndices, NoGraphIsTheFetchHint) {
  project::Corbel corbel;
  EXPECT_EQ(
      test::error_messages([&] { get_member_of_indices(NodeIndex{0}, corbel.try_access_graph()); }),
      std::vector<std::string>{
          "unable to find an existing access graph; try running `corbel fetch`"});
}

}  // namespace
}  // namespace corbel::core::graph
