/*
 * Checks how processed records become graph edges and nodes. A record's get_edges turns each of
 * its relation sets into edges of a fixed type together with their inverses, and get_node copies
 * its attributes under an id derived from its name. Most record types need nothing but their own
 * fields for this, while a default policy also reads a graph and a lookup function to find the
 * assets its path matches. The expected sets are put together with the small helpers pair and
 * join, and compared whole, so an extra edge fails a test as surely as a missing one.
 */
#include "core/translate/processed_nodes.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "common/logging.hpp"
#include "core/graph/access_graph.hpp"
#include "core/graph/build/graph_editor.hpp"
#include "core/graph/queries/tags.hpp"
#include "core/translate/events.hpp"
#include "support/recording_sink.hpp"

namespace corbel::core::translate {
namespace {

using graph::AccessGraph;
using model::AssetAttributes;
using model::EdgeType;
using model::node_id_for;
using ::testing::HasSubstr;

NodeName asset(std::string type, std::vector<std::string> path) {
  return NodeName::asset("sf", AssetType{std::move(type)}, std::move(path));
}
// Groups and policies are named within a connector, here always "sf", while users and tags get
// names without one.
NodeName group(std::string name) { return NodeName::group(std::move(name), "sf"); }
NodeName policy(std::string name) { return NodeName::policy(std::move(name), "sf"); }

// The edge and its inverse.
EdgeSet pair(const NodeName& from, const NodeName& to, EdgeType type) {
  EdgeSet edges;
  insert_edge_pair(edges, from, to, type);
  return edges;
}
// A set union: an edge that occurs in several parts is kept once, so expected sets can be listed
// relation by relation without care for overlaps.
EdgeSet join(std::initializer_list<EdgeSet> parts) {
  EdgeSet out;
  for (const auto& part : parts) out.insert(part.begin(), part.end());
  return out;
}

TEST(ProcessedNodes, EdgePairsRunBothWaysWithInverseTypes) {
  EdgeSet edges = pair(NodeName::user("alice"), group("g"), EdgeType::MemberOf);
  // Both edges are spelled out instead of using pair, since the later tests rely on that helper
  // for their expected values.
  EXPECT_EQ(edges, (EdgeSet{{NodeName::user("alice"), group("g"), EdgeType::MemberOf},
                            {group("g"), NodeName::user("alice"), EdgeType::Includes}}));
}

TEST(ProcessedNodes, EveryRelationFieldGivesItsEdgeType) {
  const NodeName alice = NodeName::user("alice");
  const NodeName table = asset("TABLE", {"DB", "S", "T"});
  const NodeName schema = asset("SCHEMA", {"DB", "S"});
  const NodeName view = asset("VIEW", {"DB", "S", "V"});
  const NodeName other = NodeName::asset("dbt", std::nullopt, {"X"});
  const NodeName pii = NodeName::tag("pii");

  // The records are filled by position. For a user the order is name, identifiers, metadata,
  // groups, policies, connector, so swapping two sets would change which edge type they produce.
  ProcessedUser user{alice, {}, {}, {group("g")}, {policy("p")}, "sf"};
  EXPECT_EQ(user.get_edges(), join({pair(alice, group("g"), EdgeType::MemberOf),
                                    pair(alice, policy("p"), EdgeType::GrantedFrom)}));

  // The parent group and the child group sit in different sets: the first gives MemberOf, the
  // second Includes. Users and child groups share the type Includes.
  ProcessedGroup g{group("g"),    {},  {group("parent")}, {alice}, {group("child")},
                   {policy("p")}, "sf"};
  EXPECT_EQ(g.get_edges(), join({pair(group("g"), group("parent"), EdgeType::MemberOf),
                                 pair(group("g"), alice, EdgeType::Includes),
                                 pair(group("g"), group("child"), EdgeType::Includes),
                                 pair(group("g"), policy("p"), EdgeType::GrantedFrom)}));

  // The view stands in two sets and gives two separate pairs, ParentOf and DerivedTo, because the
  // type is part of an edge's identity.
  AssetRelations relations{{policy("p")}, {schema}, {view}, {other}, {view}, {pii}};
  ProcessedAsset a{table, AssetType{"TABLE"}, {}, relations, "sf"};
  EdgeSet asset_edges =
      join({pair(table, policy("p"), EdgeType::GovernedBy), pair(table, schema, EdgeType::ChildOf),
            pair(table, view, EdgeType::ParentOf), pair(table, other, EdgeType::DerivedFrom),
            pair(table, view, EdgeType::DerivedTo), pair(table, pii, EdgeType::TaggedAs)});
  // Six relations with one target each give six pairs, twelve edges in all.
  EXPECT_EQ(a.get_edges(), asset_edges);

  // A reference contributes the same edges from the referenced asset's name, and no node.
  ProcessedAssetReference r{table, {}, relations};
  EXPECT_EQ(r.get_edges(), asset_edges);

  ProcessedTag t{pii,     std::nullopt, std::nullopt,  false, false,
                 {table}, {view},       {policy("p")}, "sf"};
  EXPECT_EQ(t.get_edges(),
            join({pair(pii, table, EdgeType::AppliedTo), pair(pii, view, EdgeType::RemovedFrom),
                  pair(pii, policy("p"), EdgeType::GovernedBy)}));
  // Names the inverse directly: an asset the tag was removed from points back with UntaggedAs, so
  // a removal stays distinct from a tag that is applied.
  EXPECT_TRUE(t.get_edges().contains({view, pii, EdgeType::UntaggedAs}));

  // Assets and tags both become Governs edges, and groups and users both become GrantedTo edges;
  // the target's name tells them apart.
  ProcessedPolicy p{policy("p"), {"SELECT"}, {table}, {pii}, {group("g")},
                    {alice},     false,      false,   "sf"};
  EXPECT_EQ(p.get_edges(), join({pair(policy("p"), table, EdgeType::Governs),
                                 pair(policy("p"), pii, EdgeType::Governs),
                                 pair(policy("p"), group("g"), EdgeType::GrantedTo),
                                 pair(policy("p"), alice, EdgeType::GrantedTo)}));
}

TEST(ProcessedNodes, ARelationStatedFromBothSidesGivesOneEdgePair) {
  ProcessedGroup g1{group("G1"), {}, {group("G2")}, {}, {}, {}, "sf"};
  ProcessedGroup g2{group("G2"), {}, {}, {}, {group("G1")}, {}, "sf"};
  // G1 states MemberOf towards G2, and G2 states Includes towards G1. Each record yields both
  // directions, so four edges are inserted and two remain.
  EdgeSet cache = g1.get_edges();
  for (const auto& e : g2.get_edges()) cache.insert(e);
  EXPECT_EQ(cache, (EdgeSet{{group("G1"), group("G2"), EdgeType::MemberOf},
                            {group("G2"), group("G1"), EdgeType::Includes}}));
}

TEST(ProcessedNodes, RecordsWithoutRelationsGiveNoEdges) {
  EXPECT_TRUE((ProcessedUser{NodeName::user("u"), {}, {}, {}, {}, "sf"}.get_edges().empty()));
  EXPECT_TRUE((ProcessedGroup{group("g"), {}, {}, {}, {}, {}, "sf"}.get_edges().empty()));
  // The remaining records are default-constructed with just a name set, which also shows that
  // their relation sets start out empty.
  ProcessedAsset a;
  a.name = asset("TABLE", {"T"});
  EXPECT_TRUE(a.get_edges().empty());
  ProcessedAssetReference r;
  r.name = a.name;
  EXPECT_TRUE(r.get_edges().empty());
  ProcessedTag t;
  t.name = NodeName::tag("t");
  EXPECT_TRUE(t.get_edges().empty());
  ProcessedPolicy p;
  p.name = policy("p");
  EXPECT_TRUE(p.get_edges().empty());
}

TEST(ProcessedNodes, NodesCopyTheAttributesWithTheIdOfTheNameAndTheOneConnector) {
  // The group relation is there to show that relations stay out of the node: the checks below find
  // nothing but name, id, identifiers, metadata and connector.
  ProcessedUser user{NodeName::user("a@x.io"),
                     {UserIdentifier::email("a@x.io")},
                     {{"k", "v"}},
                     {group("g")},
                     {},
                     "sf"};
  CorbelNode user_node = user.get_node();
  // get_if gives a null pointer when the node holds another kind of attributes, hence the
  // assertion before the first use. The pointer refers into user_node, so the node has to be kept
  // in a variable.
  const auto* u = user_node.get_if<model::UserAttributes>();
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(u->name, user.name);
  EXPECT_EQ(u->id, node_id_for(user.name));
  EXPECT_EQ(u->identifiers, user.identifiers);
  EXPECT_EQ(u->metadata, user.metadata);
  EXPECT_EQ(u->connectors, model::ConnectorSet{"sf"});

  // The same user from another connector: equal name and id, its own connector.
  ProcessedUser from_tableau = user;
  from_tableau.connector = "tab";
  CorbelNode tableau_node = from_tableau.get_node();
  const auto* u2 = tableau_node.get_if<model::UserAttributes>();
  ASSERT_NE(u2, nullptr);
  EXPECT_EQ(u2->name, u->name);
  // The id follows from the name alone, which lets records of the same user from several
  // connectors meet in one node; the connector set is what differs.
  EXPECT_EQ(u2->id, u->id);
  EXPECT_EQ(u2->connectors, model::ConnectorSet{"tab"});

  ProcessedGroup g{group("g"), {{"k", "v"}}, {}, {}, {}, {}, "sf"};
  // Comparing whole nodes covers the kind of node and all its attributes at once.
  EXPECT_EQ(g.get_node(), CorbelNode(model::GroupAttributes{
                              group("g"), node_id_for(group("g")), {{"k", "v"}}, {"sf"}}));

  ProcessedAsset a;
  a.name = asset("TABLE", {"DB", "S", "T"});
  a.asset_type = AssetType{"TABLE"};
  a.metadata = {{"owner", "R"}};
  a.connector = "sf";
  EXPECT_EQ(a.get_node(),
            CorbelNode(AssetAttributes{
                a.name, node_id_for(a.name), AssetType{"TABLE"}, {{"owner", "R"}}, {"sf"}}));

  // An unset description or value must stay nullopt in the node and not turn into an empty string.
  ProcessedTag bare;
  bare.name = NodeName::tag("pii");
  bare.connector = "sf";
  CorbelNode bare_node = bare.get_node();
  const auto* t = bare_node.get_if<model::TagAttributes>();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->description, std::nullopt);
  EXPECT_EQ(t->value, std::nullopt);
  ProcessedTag full = bare;
  full.value = "high";
  full.description = "personal data";
  full.pass_through_hierarchy = true;
  CorbelNode full_node = full.get_node();
  const auto* t2 = full_node.get_if<model::TagAttributes>();
  ASSERT_NE(t2, nullptr);
  EXPECT_EQ(t2->value, "high");
  EXPECT_EQ(t2->description, "personal data");
  EXPECT_TRUE(t2->pass_through_hierarchy);
  // Only the hierarchy flag was set, so this catches the two flags being swapped or copied from
  // one another.
  EXPECT_FALSE(t2->pass_through_lineage);

  ProcessedPolicy p{policy("p"), {"SELECT", "INSERT"}, {}, {}, {}, {}, true, true, "sf"};
  EXPECT_EQ(p.get_node(),
            CorbelNode(model::PolicyAttributes{
                policy("p"), node_id_for(policy("p")), {"SELECT", "INSERT"}, true, true, {"sf"}}));
}

// Holds a small graph for path matching: database DB contains schemas S1 and S2, S1 contains table
// T, and S2 is empty. Group R is the grantee. The number of edges expected by the tests follows
// from this shape.
class DefaultPolicyEdges : public ::testing::Test {
 protected:
  void SetUp() override {
    // SetUp runs before each test, so this call is repeated when several of them share a process.
    logging::setup_logging(logging::LevelFilter::Info);
    for (const NodeName& n : {db_, s1_, s2_, table_}) {
      // The pointer and the type are used unchecked, which holds because all four names come from
      // the asset helper and therefore are asset names with a type.
      const auto& a = *n.get_if<model::AssetName>();
      graph::build::GraphEditor(graph_).store().add_node(
          AssetAttributes{n, node_id_for(n), *a.asset_type, {}, {"sf"}});
    }
    graph::build::GraphEditor(graph_).store().add_node(
        ProcessedGroup{group("R"), {}, {}, {}, {}, {}, "sf"}.get_node());
    // The edges go in after the nodes they join. Each link is stored as ParentOf with its inverse,
    // so the tree can be followed both ways.
    for (const auto& [parent, child] :
         {std::pair{db_, s1_}, std::pair{db_, s2_}, std::pair{s1_, table_}}) {
      for (const auto& e : pair(parent, child, EdgeType::ParentOf))
        graph::build::GraphEditor(graph_).store().add_edge(e);
    }
  }

  // Builds a default policy record on the given root with R as grantee. The name is made from
  // root, path, target type and grantee, so those four must be set before it; changing one later
  // would leave the name out of step.
  ProcessedDefaultPolicy policy_on(const NodeName& root, std::string path, std::string type) {
    ProcessedDefaultPolicy p;
    p.root_node = root;
    p.grantee = group("R");
    p.matching_path = std::move(path);
    p.target_type = AssetType{std::move(type)};
    p.name = NodeName::default_policy(p.root_node, p.matching_path, p.target_type, p.grantee);
    p.privileges = {"USAGE"};
    p.connector = "sf";
    return p;
  }

  NodeName db_ = asset("DATABASE", {"DB"});
  NodeName s1_ = asset("SCHEMA", {"DB", "S1"});
  NodeName s2_ = asset("SCHEMA", {"DB", "S2"});
  NodeName table_ = asset("TABLE", {"DB", "S1", "T"});
  AccessGraph graph_;
};

TEST_F(DefaultPolicyEdges, TargetsGetSingleGovernsEdgesBesideTheRootAndGranteePairs) {
  ProcessedDefaultPolicy p = policy_on(db_, "/*", "SCHEMA");
  EdgeSet edges = p.get_edges(graph_, graph::queries::default_policy_targets);
  EXPECT_EQ(edges,
            join({pair(p.name, db_, EdgeType::ProvidedDefaultForChildren),
                  pair(p.name, group("R"), EdgeType::GrantedTo),
                  EdgeSet{{p.name, s1_, EdgeType::Governs}, {p.name, s2_, EdgeType::Governs}}}));
  // Two edges for the root pair, two for the grantee pair, and one for each of the two schemas.
  EXPECT_EQ(edges.size(), 6u);
  // A matched target gets no edge back to the policy, unlike the root, whose inverse is checked
  // next.
  EXPECT_FALSE(edges.contains({s1_, p.name, EdgeType::GovernedBy}));
  EXPECT_TRUE(edges.contains({db_, p.name, EdgeType::ReceivedChildrensDefaultFrom}));

  // Two levels below DB lies the one table T, so the count is the four paired edges plus one
  // Governs edge, five in all.
  ProcessedDefaultPolicy tables = policy_on(db_, "/*/*", "TABLE");
  EXPECT_TRUE(tables.get_edges(graph_, graph::queries::default_policy_targets)
                  .contains({tables.name, table_, EdgeType::Governs}));
  EXPECT_EQ(tables.get_edges(graph_, graph::queries::default_policy_targets).size(), 5u);
}

TEST_F(DefaultPolicyEdges, AMissingRootKeepsThePairsAndLogsOneError) {
  // No node was added for this root. The paired edges need just the names in the record, so they
  // are still made, while the search for targets fails.
  ProcessedDefaultPolicy p = policy_on(asset("DATABASE", {"GONE"}), "/*", "SCHEMA");
  test::RecordingSink sink;
  EdgeSet edges = p.get_edges(graph_, graph::queries::default_policy_targets, sink);
  EXPECT_EQ(edges, join({pair(p.name, p.root_node, EdgeType::ProvidedDefaultForChildren),
                         pair(p.name, group("R"), EdgeType::GrantedTo)}));
  // The list is compared whole: the failure is reported once, with its reason, and no exception
  // leaves get_edges.
  EXPECT_EQ(sink.events_of<events::Event>(),
            (std::vector<events::Event>{
                events::DefaultPolicyTargetsUnknown{.reason = "unable to find node"}}));
}

TEST_F(DefaultPolicyEdges, TheNodeIsNamedAfterItsPartsWithTheIdOfTheRecordName) {
  ProcessedDefaultPolicy p = policy_on(db_, "/**", "TABLE");
  // Metadata is no part of the policy's name, so it can be set after policy_on has made the name.
  p.metadata = {{"k", "v"}};
  CorbelNode node = p.get_node();
  const auto* attributes = node.get_if<model::DefaultPolicyAttributes>();
  ASSERT_NE(attributes, nullptr);
  EXPECT_EQ(attributes->name, p.name);
  EXPECT_EQ(attributes->id, node_id_for(p.name));
  EXPECT_EQ(attributes->privileges, std::set<std::string>{"USAGE"});
  EXPECT_EQ(attributes->matching_path, "/**");
  EXPECT_EQ(attributes->target_type, AssetType{"TABLE"});
  EXPECT_EQ(attributes->metadata, (Metadata{{"k", "v"}}));
  EXPECT_EQ(attributes->connectors, model::ConnectorSet{"sf"});
}

}  // namespace
}  // namespace corbel::core::translate
