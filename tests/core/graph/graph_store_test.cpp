/*
 * Exercises a Graph through its calls and lookup tables: adding and merging nodes, resolving edge
 * ends by name, finding nodes by id, removing nodes and moving edges between nodes. Tests share no
 * state; one that needs a graph builds its own from the fixture builders. The index returned by
 * add is kept and compared later, which ties the name, id and typeless-name maps to one stored
 * slot. Where an unresolved edge end matters, a RecordingSink captures the emitted events so that
 * their content and order can be compared.
 */
#include "core/graph/graph_store.hpp"

#include <gtest/gtest.h>

#include "common/panic.hpp"
#include "core/graph/events.hpp"
#include "graph_fixtures.hpp"
#include "support/recording_sink.hpp"

namespace corbel::core::graph {

// The graph is made of the model's names, nodes and edges.
using namespace corbel::core::model;
namespace {

using fixtures::add;
using fixtures::asset_name;
using fixtures::asset_node;
using fixtures::group_node;
using fixtures::tag_node;
using fixtures::user_node;

// One add_node call has to fill the name map, the id map and, for an asset, the typeless-name map,
// with the same index in each. The add helper itself finds the index by name after inserting, so
// its result already depends on the name map.
TEST(GraphStoreAddNode, RegistersNameIdAndTypelessName) {
  Graph g;
  NodeIndex t = add(g, asset_node("sf", {"DB", "T"}, "TABLE"));
  NodeIndex u = add(g, user_node("ann"));
  EXPECT_EQ(g.nodes.assets.at(asset_name("sf", {"DB", "T"}, "TABLE")), t);
  EXPECT_EQ(g.node_ids.users.at(node_id_for(NodeName::user("ann"))), u);
  EXPECT_EQ(g.partial_match_mapping.names.at(asset_name("sf", {"DB", "T"}, std::nullopt)), t);
  EXPECT_TRUE(g.partial_match_mapping.duplicates.empty());
  EXPECT_EQ(g.untyped_index_from_name(NodeName::user("ann")), u);
  EXPECT_FALSE(g.untyped_index_from_name(NodeName::user("bob")));
  // No fall-back to typeless names in the name lookup.
  EXPECT_FALSE(g.untyped_index_from_name(asset_name("sf", {"DB", "T"}, std::nullopt)));
}

// The group added in between shows that the merge finds the node by name, not by being the latest
// one. The second "ann" brings connector "y", so the slot at first ends with {"x", "y"} and the
// count stays at 2.
TEST(GraphStoreAddNode, SameNameMergesInPlace) {
  Graph g;
  NodeIndex first = add(g, user_node("ann", "x"));
  add(g, group_node("g"));
  g.add_node(user_node("ann", "y"));
  EXPECT_EQ(g.graph.node_count(), 2u);
  EXPECT_EQ(g.graph[first].get_if<UserAttributes>()->connectors, (ConnectorSet{"x", "y"}));
}

// Both groups have the same name but disagree on metadata key "k" (1 against 2), which cannot be
// merged. The stored node must come out unchanged, so a failed merge may not leave half-merged
// fields behind.
TEST(GraphStoreAddNode, FailedMergeKeepsStoredNode) {
  Graph g;
  CorbelNode stored = group_node("g");
  stored.get_if<GroupAttributes>()->metadata = {{"k", "1"}};
  CorbelNode incoming = group_node("g");
  incoming.get_if<GroupAttributes>()->metadata = {{"k", "2"}};
  NodeIndex i = add(g, stored);
  auto chain = fixtures::error_messages([&] { g.add_node(incoming); });
  // Messages run from the outermost context to the root cause: the two nodes, then the field, then
  // the conflicting key.
  EXPECT_EQ(chain, (std::vector<std::string>{"merging: " + stored.debug() + ", " + incoming.debug(),
                                             "field: GroupAttributes.metadata",
                                             "unable to merge: conflicting data on key k: 1, 2"}));
  EXPECT_EQ(g.graph[i], stored);
}

// With only the TABLE at DB/T, the typeless name leads to t. Once a VIEW is added at the same path
// there are two candidates, and the same edge is refused instead of one being picked.
TEST(GraphStoreAddEdge, ResolvesTypelessEndsOnlyWhenUnique) {
  Graph g;
  NodeIndex t = add(g, asset_node("sf", {"DB", "T"}, "TABLE"));
  NodeIndex u = add(g, asset_node("sf", {"DB", "U"}, "TABLE"));
  EXPECT_TRUE(g.add_edge({asset_name("sf", {"DB", "T"}, std::nullopt),
                          asset_name("sf", {"DB", "U"}, "TABLE"), EdgeType::DerivedTo}));
  // Fatal on failure, because the next check dereferences the first outgoing edge.
  ASSERT_EQ(g.graph.edge_count(), 1u);
  EXPECT_EQ((*g.graph.edges_out(t).begin()).target, u);
  // A name with a type matching no node stays unresolved even when another type exists.
  EXPECT_FALSE(g.add_edge({asset_name("sf", {"DB", "T"}, "VIEW"),
                           asset_name("sf", {"DB", "U"}, "TABLE"), EdgeType::DerivedTo}));

  // A second asset with the same connector and path makes the typeless name ambiguous.
  add(g, asset_node("sf", {"DB", "T"}, "VIEW"));
  EXPECT_TRUE(
      g.partial_match_mapping.duplicates.contains(asset_name("sf", {"DB", "T"}, std::nullopt)));
  test::RecordingSink sink;
  EXPECT_FALSE(g.add_edge({asset_name("sf", {"DB", "T"}, std::nullopt),
                           asset_name("sf", {"DB", "U"}, "TABLE"), EdgeType::DerivedTo},
                          sink));
  // Only the From end is reported: DB/U is given with its type and still resolves.
  EXPECT_EQ(sink.events_of<events::Event>(), (std::vector<events::Event>{events::EdgeEndMissing{
                                                 .missing_end = events::EdgeEndMissing::End::From,
                                                 .missing = "sf::DB/T",
                                                 .other = "sf::DB/U (TABLE)"}}));
  // The count is still the one edge added at the start, so the refused calls left nothing behind.
  EXPECT_EQ(g.graph.edge_count(), 1u);
}

// When both ends are missing, each gets its own event, naming the other end for context.
TEST(GraphStoreAddEdge, MissingEndsWarnToFirstAndParallelEdgesAreKept) {
  Graph g;
  NodeIndex a = add(g, user_node("a"));
  NodeIndex b = add(g, group_node("b"));
  test::RecordingSink sink;
  EXPECT_FALSE(g.add_edge({NodeName::user("x"), NodeName::user("y"), EdgeType::Other}, sink));
  using End = events::EdgeEndMissing::End;
  // The vectors compare in order, so this fixes that the To end is reported before the From end.
  EXPECT_EQ(sink.events_of<events::Event>(),
            (std::vector<events::Event>{
                events::EdgeEndMissing{.missing_end = End::To, .missing = "y", .other = "x"},
                events::EdgeEndMissing{.missing_end = End::From, .missing = "x", .other = "y"}}));
  // Adding the same edge twice succeeds twice and gives a count of 2; edges are not deduplicated
  // by ends and type.
  CorbelEdge e{NodeName::user("a"), NodeName::group("b", "sf"), EdgeType::MemberOf};
  EXPECT_TRUE(g.add_edge(e));
  EXPECT_TRUE(g.add_edge(e));
  EXPECT_EQ(g.graph.edge_count(), 2u);
  for (const auto& edge : g.graph.edges_out(a)) EXPECT_EQ(edge.target, b);
}

// The tag goes in first, so getting the user back from the untyped lookup cannot come from
// insertion order. The tag stays reachable through its own id map.
TEST(GraphStoreIds, UsersWinOverTagsWithTheSameId) {
  Graph g;
  NodeIndex tag = add(g, tag_node("x", false, false));
  NodeIndex user = add(g, user_node("x"));
  EXPECT_EQ(g.untyped_index_from_id(node_id_for(NodeName::user("x"))), user);
  EXPECT_EQ(g.node_ids.tags.at(node_id_for(NodeName::tag("x"))), tag);
  EXPECT_FALSE(g.untyped_index_from_id(node_id_for_text("nothing")));
}

// link stores two edges, one each way, and removing one end drops both. The next node added gets
// the freed index, so a NodeIndex kept past remove_node may come to mean a different node.
TEST(GraphStoreRemove, FreesSlotNameAndIdForReuse) {
  Graph g;
  NodeIndex a = add(g, user_node("a"));
  NodeIndex grp = add(g, group_node("g"));
  fixtures::link(g, a, EdgeType::MemberOf, grp);
  g.remove_node(a);
  EXPECT_FALSE(g.untyped_index_from_name(NodeName::user("a")));
  EXPECT_FALSE(g.untyped_index_from_id(node_id_for(NodeName::user("a"))));
  EXPECT_EQ(g.graph.edge_count(), 0u);
  EXPECT_EQ(add(g, user_node("b")), a);
}

// Three links give six edges around old_user, but only the pair shared with the "sf" group may
// move.
TEST(GraphStoreRedirect, MovesConnectorEdgesKeepingSlots) {
  Graph g;
  NodeIndex old_user = add(g, user_node("old", "sf"));
  NodeIndex new_user = add(g, user_node("new", "sf"));
  NodeIndex sf_group = add(g, group_node("g", "sf"));
  NodeIndex tab_group = add(g, group_node("h", "tab"));
  NodeIndex tag = add(g, tag_node("t", false, false));
  fixtures::link(g, old_user, EdgeType::MemberOf, sf_group);
  fixtures::link(g, old_user, EdgeType::MemberOf, tab_group);
  fixtures::link(g, tag, EdgeType::AppliedTo, old_user);

  // The returned moves already carry new_user in place of old_user, outgoing edge first and then
  // its reverse. redirect_edges then applies them.
  auto moves = g.edges_for_connector(old_user, new_user, "sf");
  ASSERT_EQ(moves.size(), 2u);  // the tab group and the tag are left out
  EXPECT_EQ(moves[0].source, new_user);
  EXPECT_EQ(moves[0].target, sf_group);
  EXPECT_EQ(moves[1].source, sf_group);
  EXPECT_EQ(moves[1].target, new_user);

  // The edge index and type are taken before the redirect, to show afterwards that the same slot
  // has new ends and an unchanged type.
  EdgeIndex moved = moves[0].edge;
  EdgeType type = *g.graph.edge_weight(moved);
  g.redirect_edges(moves);
  EXPECT_EQ(g.graph.edge_endpoints(moved), std::make_pair(new_user, sf_group));
  EXPECT_EQ(*g.graph.edge_weight(moved), type);
  EXPECT_TRUE(g.edges_for_connector(old_user, new_user, "sf").empty());

  // An empty list is accepted as nothing to do, while an index beyond the six stored edges is an
  // error.
  EXPECT_NO_THROW(g.redirect_edges({}));
  auto chain = fixtures::error_messages([&] {
    g.redirect_edges({{EdgeIndex{999}, new_user, sf_group}});
  });
  EXPECT_EQ(chain, std::vector<std::string>{"failed to find edge to redirect"});
}

// Typeless names exist for assets only, so inserting a user name panics instead of being ignored.
// The scope is opened before the call and stays alive through it.
TEST(GraphStorePartialMatch, NonAssetNameIsAProgrammingError) {
  PartialMatchMapping m;
  RequestPanicScope scope;
  EXPECT_THROW(m.insert(NodeName::user("u"), NodeIndex{0}), RequestPanic);
}

}  // namespace
}  // namespace corbel::core::graph
