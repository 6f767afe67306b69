// The graph build of a fetch, from hand-written connector data through the real translator.

#include "core/graph/build/graph_build.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "build_fixtures.hpp"
#include "common/error.hpp"
#include "common/flat_hash_map.hpp"
#include "common/logging.hpp"
#include "core/graph/events.hpp"
#include "core/graph/queries/access.hpp"
#include "core/model/cell_row_sharing.hpp"
#include "core/translate/processed_nodes.hpp"
#include "support/recording_sink.hpp"

namespace corbel::core::graph {

// The graph is made of the model's names, nodes and edges.
using namespace corbel::core::model;
namespace {

using namespace fixtures;

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;

using Lines = std::vector<std::string>;
using DebugLines = std::vector<std::pair<std::string, std::string>>;

// Two lines per node kind, in the same order as the counts in node_count_lines. The "<t>" is what
// build_step_lines puts in place of a checked elapsed time, so these strings must match its output
// and not the raw console text.
const Lines kAddNodesSteps = {
    "add nodes for groups: starting",
    "add nodes for groups: <t>",
    "add nodes for users: starting",
    "add nodes for users: <t>",
    "add nodes for assets: starting",
    "add nodes for assets: <t>",
    "add nodes for policies: starting",
    "add nodes for policies: <t>",
    "add nodes for tags: starting",
    "add nodes for tags: <t>",
    "add nodes for asset_references: starting",
    "add nodes for asset_references: <t>",
};

// Joins the parts in order, so that a nested block such as kAddNodesSteps can sit between the
// lines that open and close the step around it.
Lines concat(std::initializer_list<Lines> parts) {
  Lines out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// Every step line of a build that succeeds.
Lines successful_build_steps() {
  // The order shows the nesting: "Add nodes" and "Add Edges" start and end inside "Create access
  // graph", while the permission step runs after it. That last step begins with "translate " like
  // the translator's own steps, but build_step_lines makes an exception for it and keeps it.
  return concat(
      {{"Initialize translator: starting", "Initialize translator: <t>",
        "Local to processed data: starting", "Local to processed data: <t>",
        "Create access graph: starting", "Add nodes: starting"},
       kAddNodesSteps,
       {"Add nodes: <t>", "Add Edges: starting", "Add Edges: <t>", "Create access graph: <t>",
        "translate effective permissions: starting", "translate effective permissions: <t>"}});
}

// Appends one edge-cache line per number in `edges`. A build that gets as far as its edges prints
// two: first the edges taken from the nodes, then those of the default policies, so {6, 10} means
// 6 of the former and 10 of the latter.
DebugLines with_edge_lines(DebugLines lines, std::initializer_list<std::size_t> edges) {
  for (std::size_t n : edges) lines.emplace_back("&self.edge_cache.len()", std::to_string(n));
  return lines;
}

// Gives a cell holding a single SELECT permission. The reason is the name of what grants it, which
// lets a test tell cells from different sources apart in its setup.
EffectivePermissionSet select_allow(std::string reason) {
  return {EffectivePermission("SELECT", PermissionMode::allow(), {std::move(reason)})};
}

// Adds nothing to ProjectFixture; it gives the tests their suite name and is the base of the
// variant with debug events.
class GraphBuild : public ProjectFixture {};

// With no connectors the steps still run and report zeros, so a missing line here means that a
// step was skipped for empty input.
TEST_F(GraphBuild, NoDataGivesAnEmptyGraphWithEveryLine) {
  AccessGraph graph = build({});

  EXPECT_EQ(graph.graph().node_count(), 0u);
  EXPECT_TRUE(graph.edge_cache().empty());
  EXPECT_TRUE(graph.effective_permissions().empty());
  // The build stamps the graph even when there was nothing to put into it.
  EXPECT_TRUE(graph.last_modified().has_value());
  EXPECT_THAT(build_step_lines(output_.out), ElementsAreArray(successful_build_steps()));
  EXPECT_THAT(debug_lines(output_.err),
              ElementsAreArray(with_edge_lines(node_count_lines(0, 0, 0, 0, 0, 0), {0, 0})));
}

// One connector with users, nested groups, an asset hierarchy, a policy, a tag and effective
// permissions.
ConnectorData warehouse_data() {
  // Holds seven relations: alice in analysts, analysts in admins, DB over S, S over T, read_t
  // governing T, read_t granted to analysts, and pii on T. Six are stated by both ends and the
  // tag's by one. Tests below rely on the resulting 14 edges, so a relation added here changes
  // their counts.
  ConnectorData data = connector_data("acct");
  data.users = {raw_user("alice", {UserIdentifier::email("alice@example.com")}, {"analysts"}),
                raw_user("bob")};
  data.groups = {RawGroup{.name = "analysts",
                          .member_of = {"admins"},
                          .includes_users = {"alice"},
                          .granted_by = {"read_t"}},
                 RawGroup{.name = "admins", .includes_groups = {"analysts"}}};
  RawAsset db = raw_asset("acct", {"DB"}, "DATABASE");
  db.parent_of = {cual_value("acct", {"DB", "S"}, "SCHEMA")};
  RawAsset schema = raw_asset("acct", {"DB", "S"}, "SCHEMA");
  schema.child_of = {cual_value("acct", {"DB"}, "DATABASE")};
  schema.parent_of = {cual_value("acct", {"DB", "S", "T"}, "TABLE")};
  RawAsset table = raw_asset("acct", {"DB", "S", "T"}, "TABLE");
  table.child_of = {cual_value("acct", {"DB", "S"}, "SCHEMA")};
  table.governed_by = {"read_t"};
  table.metadata = {{"owner", "admins"}};
  data.assets = {db, schema, table};
  data.policies = {RawPolicy{.name = "read_t",
                             .privileges = {"SELECT"},
                             .governs_assets = {cual_value("acct", {"DB", "S", "T"}, "TABLE")},
                             .granted_to_groups = {"analysts"}}};
  // The table does not list this tag, so its TaggedAs edge can come only from the mirror of the
  // tag's applied_to.
  RawTag pii;
  pii.name = "pii";
  pii.description = "personal data";
  pii.applied_to = {cual_value("acct", {"DB", "S", "T"}, "TABLE")};
  data.tags = {pii};
  // Keyed by the connector's local user name and the asset's cual; the build has to turn both into
  // graph names before the cell can find its row and column.
  data.effective_permissions["alice"][Cual(cual_value("acct", {"DB", "S", "T"}, "TABLE"))] =
      select_allow("read_t");
  return data;
}

TEST_F(GraphBuild, BuildsNodesEdgesAndMatrixFromOneConnector) {
  AccessGraph graph = build({{warehouse_data(), "sf"}});

  const NodeName alice = NodeName::user("alice@example.com");
  const NodeName bob = NodeName::user("bob");
  const NodeName analysts = NodeName::group("analysts", "sf");
  const NodeName admins = NodeName::group("admins", "sf");
  const NodeName db = asset_name("sf", {"DB"}, "DATABASE");
  const NodeName schema = asset_name("sf", {"DB", "S"}, "SCHEMA");
  const NodeName table = asset_name("sf", {"DB", "S", "T"}, "TABLE");
  const NodeName policy = NodeName::policy("read_t", "sf");
  const NodeName pii = NodeName::tag("pii");

  // Two users, two groups, three assets, one policy and one tag.
  EXPECT_EQ(graph.graph().node_count(), 9u);
  for (const auto& name : {alice, bob, analysts, admins, db, schema, table, policy, pii}) {
    const CorbelNode* n = node(graph, name);
    // ASSERT rather than EXPECT, because the lines below dereference the pointer.
    ASSERT_NE(n, nullptr) << name.display();
    EXPECT_EQ(n->id(), node_id_for(name)) << name.display();
    // A tag's name carries no connector, so tags are left out of this check: for them the
    // conditional yields the expected set itself.
    EXPECT_EQ(n->get_if<TagAttributes>() ? ConnectorSet{"sf"} : n->get_node_connectors(),
              ConnectorSet{"sf"})
        << name.display();
  }
  ASSERT_NE(node(graph, table)->get_if<AssetAttributes>(), nullptr);
  EXPECT_EQ(node(graph, table)->get_if<AssetAttributes>()->metadata,
            (Metadata{{"owner", "admins"}}));
  EXPECT_EQ(node(graph, pii)->get_if<TagAttributes>()->description, "personal data");

  // A relation stated by both of its ends is one edge each way.
  EXPECT_EQ(edge_count(graph, alice, EdgeType::MemberOf, analysts), 1u);
  EXPECT_EQ(edge_count(graph, analysts, EdgeType::Includes, alice), 1u);
  EXPECT_EQ(edge_count(graph, analysts, EdgeType::MemberOf, admins), 1u);
  EXPECT_EQ(edge_count(graph, admins, EdgeType::Includes, analysts), 1u);
  EXPECT_EQ(edge_count(graph, table, EdgeType::ChildOf, schema), 1u);
  EXPECT_EQ(edge_count(graph, schema, EdgeType::ParentOf, table), 1u);
  EXPECT_EQ(edge_count(graph, schema, EdgeType::ChildOf, db), 1u);
  EXPECT_EQ(edge_count(graph, policy, EdgeType::Governs, table), 1u);
  EXPECT_EQ(edge_count(graph, table, EdgeType::GovernedBy, policy), 1u);
  EXPECT_EQ(edge_count(graph, policy, EdgeType::GrantedTo, analysts), 1u);
  EXPECT_EQ(edge_count(graph, analysts, EdgeType::GrantedFrom, policy), 1u);
  EXPECT_EQ(edge_count(graph, pii, EdgeType::AppliedTo, table), 1u);
  EXPECT_EQ(edge_count(graph, table, EdgeType::TaggedAs, pii), 1u);
  // The checks above cover 13 edges one by one; the total accounts for the remaining one, DB as
  // ParentOf S, and rules out duplicates from relations stated twice. Seven relations times two
  // directions gives 14.
  EXPECT_EQ(graph.graph().edge_count(), 14u);
  // The cache holds edges waiting for their nodes to exist; after a build it must have been
  // drained into the graph.
  EXPECT_TRUE(graph.edge_cache().empty());

  auto user = graph.user_index_from_id(node_id_for(alice));
  auto asset = graph.asset_index_from_id(node_id_for(table));
  // Both lookups return optionals that are dereferenced below, so the test has to stop here if
  // either is empty.
  ASSERT_TRUE(user && asset);
  // The matrix has a row for alice alone: bob has no effective permissions and gets no empty row.
  ASSERT_EQ(graph.effective_permissions().size(), 1u);
  auto row = queries::TEST_user_accessible_assets(graph, *user);
  ASSERT_EQ(row.size(), 1u);
  EXPECT_EQ(row.at(*asset), select_allow("read_t"));

  // The translator stays with the graph for plan and apply.
  EXPECT_EQ(graph.translator().local_to_global.users.at("sf").at("alice"), alice);

  EXPECT_THAT(build_step_lines(output_.out), ElementsAreArray(successful_build_steps()));
  EXPECT_THAT(debug_lines(output_.err),
              ElementsAreArray(with_edge_lines(node_count_lines(2, 2, 3, 1, 1, 0), {14, 0})));
}

// The two accounts have different local names, "alice" and "a.smith", and are joined by their
// common email address. Sets such as connectors and identifiers are united in the merge.
TEST_F(GraphBuild, OneUserSeenByTwoConnectorsIsOneMergedNode) {
  ConnectorData a = connector_data("a");
  a.users = {raw_user("alice", {UserIdentifier::email("alice@example.com")})};
  a.users[0].metadata = {{"login", "ALICE"}};
  ConnectorData b = connector_data("b");
  b.users = {raw_user("a.smith", {UserIdentifier::email("alice@example.com"),
                                  UserIdentifier::first_name("Alice")})};
  // The metadata keys of the two accounts differ, so the maps can be united. The same key with two
  // different values would make the merge fail, as ConflictingNodesStopAddingNodesAtTheFailingKind
  // shows.
  b.users[0].metadata = {{"site_role", "Viewer"}};

  AccessGraph graph = build({{a, "one"}, {b, "two"}});

  EXPECT_EQ(graph.graph().node_count(), 1u);
  const CorbelNode* merged = node(graph, NodeName::user("alice@example.com"));
  ASSERT_NE(merged, nullptr);
  const auto* user = merged->get_if<UserAttributes>();
  ASSERT_NE(user, nullptr);
  EXPECT_EQ(user->connectors, (ConnectorSet{"one", "two"}));
  EXPECT_EQ(user->identifiers, (std::set<UserIdentifier>{UserIdentifier::email("alice@example.com"),
                                                         UserIdentifier::first_name("Alice")}));
  EXPECT_EQ(user->metadata, (Metadata{{"login", "ALICE"}, {"site_role", "Viewer"}}));
  // The count line says 2 users although the graph ends up with one node, because it counts the
  // incoming users before they are merged.
  EXPECT_THAT(debug_lines(output_.err),
              ElementsAreArray(with_edge_lines(node_count_lines(0, 2, 0, 0, 0, 0), {0, 0})));
}

// Edges are the same exactly when their names are. A relation stated by both of its ends is one
// edge each way; an end named without its asset type is another name, which the store resolves
// to the same asset, so the relation stated once with and once without the type stands twice.
TEST_F(GraphBuild, EdgesAreTheSameExactlyWhenTheirNamesAre) {
  ConnectorData data = connector_data("acct");
  RawAsset schema = raw_asset("acct", {"DB", "S"}, "SCHEMA");
  // Names the same table twice, once with "?type=TABLE" and once without a type.
  schema.parent_of = {cual_value("acct", {"DB", "S", "T"}, "TABLE"), "fake://acct/DB/S/T"};
  RawAsset table = raw_asset("acct", {"DB", "S", "T"}, "TABLE");
  table.child_of = {cual_value("acct", {"DB", "S"}, "SCHEMA")};
  data.assets = {schema, table};

  AccessGraph graph = build({{data, "sf"}});

  const NodeName s = asset_name("sf", {"DB", "S"}, "SCHEMA");
  const NodeName t = asset_name("sf", {"DB", "S", "T"}, "TABLE");
  EXPECT_EQ(graph.graph().node_count(), 2u);
  // The typed pair is stated by the schema and again by the table's child_of, and collapses into
  // one. The untyped spelling adds a second pair. edge_count looks both ends up by index, so it
  // sees two parallel edges in each direction, four in total.
  EXPECT_EQ(edge_count(graph, s, EdgeType::ParentOf, t), 2u);
  EXPECT_EQ(edge_count(graph, t, EdgeType::ChildOf, s), 2u);
  EXPECT_EQ(graph.graph().edge_count(), 4u);
  EXPECT_THAT(debug_lines(output_.err),
              ElementsAreArray(with_edge_lines(node_count_lines(0, 0, 2, 0, 0, 0), {4, 0})));
}

// Turns on debug events for one test; they go to standard output, which `build` captures into
// `log_`.
class GraphBuildWithDebugEvents : public GraphBuild {
 protected:
  // Raising the level makes the build emit its debug events, and capture_log_ makes build() wrap
  // the run in a capture of standard error. Both are needed: without the capture `log_` would stay
  // empty.
  void SetUp() override {
    GraphBuild::SetUp();
    handle_ = logging::setup_logging(logging::LevelFilter::Debug);
    capture_log_ = true;
  }
  void TearDown() override {
    // Lowers the level again through the handle from SetUp, so that debug output does not carry
    // over into tests that run later in the same process.
    logging::update_logging_level(handle_, logging::LevelFilter::Off);
    GraphBuild::TearDown();
  }
  logging::ReloadHandle handle_;
};

TEST_F(GraphBuildWithDebugEvents, EdgesToMissingNodesAreDroppedAndReported) {
  ConnectorData warehouse = connector_data("acct");
  RawAsset table = raw_asset("acct", {"DB", "S", "T"}, "TABLE");
  // No connector delivers the schema GONE, so both the ChildOf edge and its mirror have an end
  // without a node.
  table.child_of = {cual_value("acct", {"DB", "GONE"}, "SCHEMA")};
  // Exists so that the lineage of the known reference has a real asset at its other end.
  RawAsset upstream = raw_asset("acct", {"DB", "S", "U"}, "TABLE");
  warehouse.assets = {table, upstream};

  // Lineage from a connector that owns no assets: one reference to an asset the warehouse owns,
  // one to an asset no connector returned.
  ConnectorData lineage;
  RawAssetReference known;
  known.cual = Cual(cual_value("acct", {"DB", "S", "T"}, "TABLE"));
  known.derived_from = {cual_value("acct", {"DB", "S", "U"}, "TABLE")};
  RawAssetReference unknown;
  unknown.cual = Cual(cual_value("acct", {"DB", "S", "NOWHERE"}, "TABLE"));
  unknown.derived_from = {cual_value("acct", {"DB", "S", "T"}, "TABLE")};
  lineage.asset_references = {known, unknown};

  // The references come from "dbt" but name assets by the cual prefix of "sf", so they have to
  // resolve to nodes owned by another connector.
  AccessGraph graph = build({{warehouse, "sf"}, {lineage, "dbt"}});

  const NodeName t = asset_name("sf", {"DB", "S", "T"}, "TABLE");
  const NodeName u = asset_name("sf", {"DB", "S", "U"}, "TABLE");
  // Just the two warehouse tables: a reference contributes edges and makes no node, not even for
  // the unknown asset.
  EXPECT_EQ(graph.graph().node_count(), 2u);
  EXPECT_EQ(edge_count(graph, t, EdgeType::DerivedFrom, u), 1u);
  EXPECT_EQ(edge_count(graph, u, EdgeType::DerivedTo, t), 1u);
  EXPECT_EQ(graph.graph().edge_count(), 2u);
  EXPECT_TRUE(graph.edge_cache().empty());

  using graph::events::EdgeEndMissing;
  // Contains is used because other dropped edges are reported as well, such as the mirror of this
  // one, where the missing node is at the other end.
  EXPECT_THAT((sink_->layer_events_of<EdgeEndMissing, graph::events::Event>()),
              Contains(EdgeEndMissing{.missing_end = EdgeEndMissing::End::To,
                                      .missing = "sf::DB/GONE (SCHEMA)",
                                      .other = "sf::DB/S/T (TABLE)"}));
  EXPECT_THAT(
      log_,
      HasSubstr(
          "couldn't add edge " +
          CorbelEdge{t, asset_name("sf", {"DB", "GONE"}, "SCHEMA"), EdgeType::ChildOf}.debug() +
          " to graph"));
  // Here the missing node is the source of the edge, while in the message above it was the target,
  // so a lookup failure at either end is covered.
  EXPECT_THAT(log_, HasSubstr("couldn't add edge " +
                              CorbelEdge{asset_name("sf", {"DB", "S", "NOWHERE"}, "TABLE"), t,
                                         EdgeType::DerivedFrom}
                                  .debug() +
                              " to graph"));
  // Both ends of the ChildOf pair and of the unknown reference's pair are missing one end.
  EXPECT_THAT(debug_lines(output_.err),
              ElementsAreArray(with_edge_lines(node_count_lines(0, 0, 2, 0, 0, 2), {6, 0})));
}

// The schema has two tables and a view, and the policy targets tables, so the view shows that the
// asset type is respected. The three children are stated by the schema's parent_of alone, which
// gives 3 pairs, or 6 edges, before default policies are counted.
ConnectorData default_policy_data() {
  ConnectorData data = connector_data("acct");
  data.groups = {RawGroup{.name = "analysts"}};
  RawAsset schema = raw_asset("acct", {"DB", "S"}, "SCHEMA");
  schema.parent_of = {cual_value("acct", {"DB", "S", "T1"}, "TABLE"),
                      cual_value("acct", {"DB", "S", "T2"}, "TABLE"),
                      cual_value("acct", {"DB", "S", "V"}, "VIEW")};
  RawAsset t1 = raw_asset("acct", {"DB", "S", "T1"}, "TABLE");
  RawAsset t2 = raw_asset("acct", {"DB", "S", "T2"}, "TABLE");
  RawAsset view = raw_asset("acct", {"DB", "S", "V"}, "VIEW");
  data.assets = {schema, t1, t2, view};
  RawDefaultPolicy tables;
  tables.root_asset = Cual(cual_value("acct", {"DB", "S"}, "SCHEMA"));
  tables.matching_path = "/*";
  tables.target_type = AssetType{"TABLE"};
  tables.grantee = RawDefaultPolicyGrantee::group("analysts");
  tables.privileges = {"SELECT"};
  data.default_policies = {tables};
  return data;
}

TEST_F(GraphBuildWithDebugEvents, DefaultPoliciesGovernTheirTargetsAndSurviveAFailedSearch) {
  ConnectorData data = default_policy_data();
  // A copy that differs only in its root asset. The root is part of a default policy's name, so
  // this is a second node and not a clash with the first.
  RawDefaultPolicy lost = data.default_policies[0];
  lost.root_asset = Cual(cual_value("acct", {"DB", "MISSING"}, "SCHEMA"));
  data.default_policies.push_back(lost);

  AccessGraph graph = build({{data, "sf"}});

  const NodeName schema = asset_name("sf", {"DB", "S"}, "SCHEMA");
  const NodeName analysts = NodeName::group("analysts", "sf");
  const NodeName policy = NodeName::default_policy(schema, "/*", AssetType{"TABLE"}, analysts);
  const NodeName lost_policy = NodeName::default_policy(
      asset_name("sf", {"DB", "MISSING"}, "SCHEMA"), "/*", AssetType{"TABLE"}, analysts);
  // Both policies become nodes, whether or not their root asset was found; a missing root costs a
  // policy its targets, not its place in the graph.
  ASSERT_NE(node(graph, policy), nullptr);
  ASSERT_NE(node(graph, lost_policy), nullptr);

  EXPECT_EQ(edge_count(graph, policy, EdgeType::ProvidedDefaultForChildren, schema), 1u);
  EXPECT_EQ(edge_count(graph, schema, EdgeType::ReceivedChildrensDefaultFrom, policy), 1u);
  EXPECT_EQ(edge_count(graph, policy, EdgeType::GrantedTo, analysts), 1u);
  EXPECT_EQ(edge_count(graph, analysts, EdgeType::GrantedFrom, policy), 1u);
  for (const char* t : {"T1", "T2"}) {
    const NodeName table = asset_name("sf", {"DB", "S", t}, "TABLE");
    EXPECT_EQ(edge_count(graph, policy, EdgeType::Governs, table), 1u) << t;
    // Governs edges worked out from a default policy have no mirror, unlike those of an ordinary
    // policy. Code that walks from a table to its policies through GovernedBy will not meet this
    // one.
    EXPECT_EQ(edge_count(graph, table, EdgeType::GovernedBy, policy), 0u) << t;
  }
  // The view lies under the same root and differs in type, so the policy must not reach it.
  EXPECT_EQ(
      edge_count(graph, policy, EdgeType::Governs, asset_name("sf", {"DB", "S", "V"}, "VIEW")), 0u);
  // The policy whose root is missing keeps its grantee edges.
  EXPECT_EQ(edge_count(graph, lost_policy, EdgeType::GrantedTo, analysts), 1u);
  EXPECT_EQ(edge_count(graph, analysts, EdgeType::GrantedFrom, lost_policy), 1u);
  // One event for the policy whose root is missing; the policy that finds its root reports
  // nothing.
  EXPECT_THAT((sink_->layer_events_of<translate::events::DefaultPolicyTargetsUnknown,
                                      translate::events::Event>()),
              ::testing::SizeIs(1));

  // The second edge line counts the default policies' edges: 2 pairs and 2 Governs edges for the
  // first, 2 pairs for the second.
  EXPECT_THAT(debug_lines(output_.err),
              ElementsAreArray(with_edge_lines(node_count_lines(1, 0, 4, 0, 0, 0), {6, 10})));
}

TEST_F(GraphBuild, TwoDefaultPoliciesOfOneNameEndTheBuild) {
  ConnectorData data = default_policy_data();
  // An exact copy has the same root, path, type and grantee, hence the same name. Identical
  // content does not help: default policies cannot be merged, so the duplicate is an error.
  data.default_policies.push_back(data.default_policies[0]);

  try {
    // build() fills `output_` before it rethrows, which is why the console lines can still be
    // checked after the catch.
    build({{data, "sf"}});
    FAIL() << "expected the build to fail";
  } catch (const Error& e) {
    auto chain = error_chain(e);
    // The chain runs from the outermost context to the cause: first the node being merged, then
    // why it could not be.
    ASSERT_EQ(chain.size(), 2u);
    EXPECT_THAT(chain[0], ::testing::StartsWith("merging: DefaultPolicy("));
    EXPECT_THAT(chain[1], ::testing::StartsWith("Unable to merge nodes of different types: "));
  }
  // The graph's own step ends, then both lines of the matrix step.
  EXPECT_THAT(build_step_lines(output_.out), ElementsAreArray(successful_build_steps()));
}

TEST_F(GraphBuild, ConflictingNodesStopAddingNodesAtTheFailingKind) {
  ConnectorData a = connector_data("a");
  a.users = {raw_user("alice", {UserIdentifier::email("alice@example.com")})};
  // Both accounts resolve to one user by email, but give the key "k" the values 1 and 2, and the
  // merge has no rule for choosing between them.
  a.users[0].metadata = {{"k", "1"}};
  ConnectorData b = connector_data("b");
  b.users = {raw_user("alice", {UserIdentifier::email("alice@example.com")})};
  b.users[0].metadata = {{"k", "2"}};

  try {
    build({{a, "one"}, {b, "two"}});
    FAIL() << "expected the build to fail";
  } catch (const Error& e) {
    auto chain = error_chain(e);
    // Three levels, from the outside in: the node, the field within it, and the key with both
    // values.
    ASSERT_EQ(chain.size(), 3u);
    EXPECT_THAT(chain[0], ::testing::StartsWith("merging: User(UserAttributes { name: User("));
    EXPECT_EQ(chain[1], "field: UserAttributes.metadata");
    EXPECT_EQ(chain[2], "unable to merge: conflicting data on key k: 1, 2");
  }
  // "add nodes for users" and "Add nodes" have a start line but no end line, and the kinds after
  // users do not start. "Create access graph" still ends and the permission step still runs, so
  // the error is held until both are done.
  EXPECT_THAT(build_step_lines(output_.out),
              ElementsAre("Initialize translator: starting", "Initialize translator: <t>",
                          "Local to processed data: starting", "Local to processed data: <t>",
                          "Create access graph: starting", "Add nodes: starting",
                          "add nodes for groups: starting", "add nodes for groups: <t>",
                          "add nodes for users: starting", "Create access graph: <t>",
                          "translate effective permissions: starting",
                          "translate effective permissions: <t>"));
  // The six counts appear although adding stopped at users, so they are printed before the first
  // node is added. No edge-cache line follows, because the failed build does not reach its edges.
  EXPECT_THAT(debug_lines(output_.err), ElementsAreArray(node_count_lines(0, 2, 0, 0, 0, 0)));
}

// The steps a failed node merge leaves end as unwound, innermost first, and print no end line;
// the steps around them still end as completed.
TEST_F(GraphBuild, StepsLeftByAFailedMergeEndAsUnwound) {
  ConnectorData a = connector_data("a");
  a.users = {raw_user("alice", {UserIdentifier::email("alice@example.com")})};
  a.users[0].metadata = {{"k", "1"}};
  ConnectorData b = connector_data("b");
  b.users = {raw_user("alice", {UserIdentifier::email("alice@example.com")})};
  b.users[0].metadata = {{"k", "2"}};
  // Kept in a variable because it is used twice: open_project reads it to set up the connectors,
  // and only then is it moved into the build.
  FetchedConnectorData data = {{a, "one"}, {b, "two"}};
  project::Corbel project = open_project(data);
  test::RecordingSink sink;
  // Calls the build directly with a local sink, whose recorded calls tell how a step ended; the
  // console lines show no more than a missing end line.
  EXPECT_THROW(
      build::from_connector_data(std::move(data),
                                 config::users::configured_user_identities(project, nullptr), sink),
      Error);

  using Kind = test::RecordingSink::Kind;
  std::vector<std::pair<std::string, diagnostics::StepEnd>> ends;
  for (const auto& call : sink.calls) {
    // Drops everything starting with "translate ", including the effective permissions step that
    // build_step_lines keeps, so that step is absent from the list below.
    if (call.kind == Kind::End && call.text.rfind("translate ", 0) != 0) {
      ends.emplace_back(call.text, call.end);
    }
  }
  using diagnostics::StepEnd;
  EXPECT_THAT(ends,
              ElementsAre(std::pair{std::string("Initialize translator"), StepEnd::Completed},
                          std::pair{std::string("Local to processed data"), StepEnd::Completed},
                          std::pair{std::string("add nodes for groups"), StepEnd::Completed},
                          std::pair{std::string("add nodes for users"), StepEnd::Unwound},
                          std::pair{std::string("Add nodes"), StepEnd::Unwound},
                          std::pair{std::string("Create access graph"), StepEnd::Completed}));
}

TEST_F(GraphBuild, IdentityFailureStopsBeforeAnyBuildStep) {
  // A valid groups file makes the identity resolution check the user files; one of them names a
  // group the groups file lacks, so the build gets no identities and never starts.
  test::write_text(dir_ / "groups/groups.yaml", "[]\n");
  // "nope" is not among the groups, since the groups file is an empty list. The project is opened
  // as ".", so these files are found through the fixture's working directory.
  test::write_text(dir_ / "users/x.yaml", "name: x\nidentifiers: {}\nmember of: [nope]\n");
  try {
    // The identities are computed as an argument of the build call, so a failure there is thrown
    // before the build is entered. The connector data is valid, which leaves the user file as the
    // cause.
    build({{warehouse_data(), "sf"}});
    FAIL() << "expected the build to fail";
  } catch (const Error& e) {
    EXPECT_TRUE(std::string(e.what()).starts_with("invalid user configuration: (1 error)\n"))
        << e.what();
  }
  // The sink was created before the failure and is read out afterwards, so empty lists mean that
  // no step was reported.
  EXPECT_TRUE(build_step_lines(output_.out).empty());
  EXPECT_TRUE(debug_lines(output_.err).empty());
}

TEST_F(GraphBuild, EffectivePermissionsOfMissingNodesAreSkipped) {
  AccessGraph graph = build({{warehouse_data(), "sf"}});
  const NodeName alice = NodeName::user("alice@example.com");
  const NodeName table = asset_name("sf", {"DB", "S", "T"}, "TABLE");

  // Four cells go in and one survives: the ghost user has no row, the GONE table has no column,
  // and the untyped name is no match. Just the typed table under alice is kept.
  NamedEffectivePermissions permissions;
  permissions[NodeName::user("ghost")][table] = select_allow("nobody");
  permissions[alice][asset_name("sf", {"DB", "S", "GONE"}, "TABLE")] = select_allow("gone");
  permissions[alice][table] = {EffectivePermission("INSERT", PermissionMode::deny(), {"x"})};
  // An asset name without its type is not the asset's name.
  permissions[alice][NodeName::asset("sf", std::nullopt, {"DB", "S", "T"})] = select_allow("t");
  build::set_effective_permissions(graph, std::move(permissions));

  auto user = graph.user_index_from_id(node_id_for(alice));
  auto asset = graph.asset_index_from_id(node_id_for(table));
  ASSERT_TRUE(user && asset);
  // The unknown user leaves no empty row behind.
  ASSERT_EQ(graph.effective_permissions().size(), 1u);
  const auto& row = graph.effective_permissions().at(*user);
  // Matching is stricter here than for edges: an edge end without its type still finds the asset,
  // while a permission cell without it is dropped. Had the untyped name matched, its SELECT would
  // have competed with the INSERT for this cell.
  ASSERT_EQ(row.size(), 1u);
  // The new matrix replaced the one of the build.
  EXPECT_EQ(row.at(*asset),
            (EffectivePermissionSet{EffectivePermission("INSERT", PermissionMode::deny(), {"x"})}));
}

TEST_F(GraphBuild, CellsOfOneUserAndAssetMergeIntoTheMatrix) {
  AccessGraph graph = build({{warehouse_data(), "sf"}});
  const NodeName alice = NodeName::user("alice@example.com");
  const NodeName schema = asset_name("sf", {"DB", "S"}, "SCHEMA");
  const NodeName table = asset_name("sf", {"DB", "S", "T"}, "TABLE");

  NamedEffectivePermissions permissions;
  // Two permissions with different modes in one cell; both must come through, neither replacing
  // the other.
  permissions[alice][table] = {EffectivePermission("SELECT", PermissionMode::allow(), {"a"}),
                               EffectivePermission("INSERT", PermissionMode::deny(), {"b"})};
  permissions[alice][schema] = {EffectivePermission("USAGE", PermissionMode::allow(), {"c"})};
  // Passed without std::move because the map is compared with the result below.
  build::set_effective_permissions(graph, permissions);

  auto user = graph.user_index_from_id(node_id_for(alice));
  ASSERT_TRUE(user);
  auto row = queries::TEST_user_accessible_assets(graph, *user);
  ASSERT_EQ(row.size(), 2u);
  EXPECT_EQ(row.at(*graph.asset_index_from_id(node_id_for(table))), permissions[alice][table]);
  EXPECT_EQ(row.at(*graph.asset_index_from_id(node_id_for(schema))), permissions[alice][schema]);
}

// Rows in the shared form are renamed whole: users with one block keep one block, and the keys
// come in the order that putting the named cells one by one into a row gives. A row naming an
// asset without a node is merged cell by cell and loses that cell, as before.
TEST_F(GraphBuild, SharedRowsAreRenamedWholeInTheirCellByCellOrder) {
  AccessGraph graph = build({{warehouse_data(), "sf"}});
  const NodeName alice = NodeName::user("alice@example.com");
  const NodeName bob = NodeName::user("bob");
  const std::vector<NodeName> assets = {asset_name("sf", {"DB"}, "DATABASE"),
                                        asset_name("sf", {"DB", "S"}, "SCHEMA"),
                                        asset_name("sf", {"DB", "S", "T"}, "TABLE")};
  // A vector keeps the order of insertion, so the shared row and the plain map below are filled
  // from the same sequence.
  std::vector<std::pair<NodeName, EffectivePermissionSet>> entries;
  for (const auto& asset : assets) entries.emplace_back(asset, select_allow("read_t"));
  // Makes the middle cell differ from its neighbours; with three equal cells, a value attached to
  // the wrong asset would go unnoticed.
  entries[1].second = {EffectivePermission("USAGE", PermissionMode::deny(), {"no"})};
  CellRowSharer<NodeName> sharer([](const NodeName&) { return 0u; });
  const auto row = sharer.share(entries);

  NamedEffectivePermissions permissions;
  // Both users get the very same row, so the renamed rows are expected to share one block as well.
  permissions[alice] = row;
  permissions[bob] = row;
  build::set_effective_permissions(graph, permissions);
  const auto a = graph.user_index_from_id(node_id_for(alice));
  const auto b = graph.user_index_from_id(node_id_for(bob));
  ASSERT_TRUE(a && b);
  // Taken by value because the second call to set_effective_permissions replaces the matrix, and
  // the row is compared with the new one at the end.
  const auto alice_row = graph.effective_permissions().at(*a);
  EXPECT_TRUE(alice_row.shares_with(graph.effective_permissions().at(*b)));
  FlatHashMap<AssetIndex, EffectivePermissionSet> plain;
  // The iteration order of a hash table can depend on its capacity as well as on the order of
  // insertion, so the reference map is sized for the whole row before it is filled.
  plain.reserve(row.size());
  for (const auto& [name, cell] : entries) {
    plain.try_emplace(*graph.asset_index_from_id(node_id_for(name)), cell);
  }
  // The loop below advances both containers in step, so equal sizes are required to keep `it` from
  // running past the end.
  ASSERT_EQ(alice_row.size(), plain.size());
  auto it = alice_row.begin();
  for (const auto& [asset, cell] : plain) {
    EXPECT_EQ(it->first, asset);
    EXPECT_EQ(it->second, cell);
    ++it;
  }

  // Three known cells plus one whose asset has no node, which rules out renaming the row whole.
  auto with_gone = entries;
  with_gone.emplace_back(asset_name("sf", {"DB", "S", "GONE"}, "TABLE"), select_allow("gone"));
  NamedEffectivePermissions broken;
  broken[alice] = sharer.share(with_gone);
  test::RecordingSink sink;
  build::set_effective_permissions(graph, std::move(broken), sink);
  // Losing the fourth cell leaves the same three assets and cells as before, so the row from the
  // cell-by-cell path must equal the one renamed whole.
  EXPECT_EQ(graph.effective_permissions().at(*a), alice_row);
  // The one dropped cell is reported once, and the three that were kept cause no events.
  EXPECT_EQ(sink.events_of<events::Event>().size(), 1u);
}

}  // namespace
}  // namespace corbel::core::graph
