// The flat policy states: merging two sides, and the graph's side read from a built graph.

#include "core/config/assets/policy_states.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/logging.hpp"
#include "core/config/assets/asset_project.hpp"
#include "core/config/events.hpp"
#include "core/graph/build/graph_editor.hpp"
#include "support/error_messages.hpp"
#include "support/recording_sink.hpp"

namespace corbel::core::config::assets {
namespace {

using fixtures::sf_asset;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

const NodeName kTable = sf_asset({"DB", "S", "T1"}, "TABLE");
// The default policy's name further down is built from this constant and the next one during
// static initialisation. They must stay defined above it in this file, because constants are
// initialised in the order in which they appear.
const NodeName kSchemaAsset = sf_asset({"DB", "S"}, "SCHEMA");
const NodeName kAnalystsGroup = NodeName::group("analysts", "sf");

class PolicyStatesMerge : public ::testing::Test {
 protected:
  // Warnings have to be switched on for the test that looks for none on stderr, or it would pass
  // even if the merge complained.
  void SetUp() override { handle_ = logging::setup_logging(logging::LevelFilter::Warn); }
  // Lowering the level through the handle that setup returned keeps these tests' logging from
  // running on into later ones.
  void TearDown() override { logging::update_logging_level(handle_, logging::LevelFilter::Off); }
  logging::ReloadHandle handle_;
};

TEST_F(PolicyStatesMerge, UnitesPrivilegesAndKeepsThisSidesMetadataValue) {
  const PolicyKey key{.asset = kTable, .grantee = kAnalystsGroup};
  PolicyStates mine;
  // The key `k` is on both sides with different values, so this side's y stays and x is dropped.
  // The key `j` is on this side only and is kept without an event.
  mine.policies[key] = {.privileges = {"b"}, .metadata = {{"k", "y"}, {"j", "z"}}};
  PolicyStates theirs;
  theirs.policies[key] = {.privileges = {"a"}, .metadata = {{"k", "x"}}};

  test::RecordingSink sink;
  mine.merge(theirs, sink);

  EXPECT_EQ(mine.policies.at(key),
            (PolicyState{.privileges = {"a", "b"}, .metadata = {{"j", "z"}, {"k", "y"}}}));
  // Exactly one event is expected, for `k` alone. It names the policy by its key's debug text and
  // gives both values, so a reader can tell what was lost.
  EXPECT_EQ(sink.events_of<events::Event>(),
            (std::vector<events::Event>{events::PolicyMetadataConflict{
                .policy = key.debug(), .dropped = "x", .kept = "y"}}));
}

TEST_F(PolicyStatesMerge, DefaultPoliciesKeepThisSidesFlagAndEqualValuesAreSilent) {
  const DefaultPolicyKey key{.root = kSchemaAsset,
                             .matching_path = "/*",
                             .target_type = "TABLE",
                             .grantee = kAnalystsGroup};
  PolicyStates mine;
  // The flags differ and the metadata values agree. Only a differing metadata value is a conflict
  // worth telling, so the flag is settled silently in favour of this side.
  mine.default_policies[key] = {
      .privileges = {"SELECT"}, .metadata = {{"k", "v"}}, .connector_managed = false};
  PolicyStates theirs;
  theirs.default_policies[key] = {
      .privileges = {"INSERT"}, .metadata = {{"k", "v"}}, .connector_managed = true};

  ::testing::internal::CaptureStderr();
  // No sink is passed here, so the test looks at stderr for the complaint instead of reading
  // recorded events.
  mine.merge(theirs);
  EXPECT_THAT(::testing::internal::GetCapturedStderr(), Not(HasSubstr("unable to merge")));
  EXPECT_EQ(mine.default_policies.at(key), (DefaultPolicyState{.privileges = {"INSERT", "SELECT"},
                                                               .metadata = {{"k", "v"}},
                                                               .connector_managed = false}));
}

TEST_F(PolicyStatesMerge, IntoAnEmptySideGivesACopy) {
  PolicyStates other;
  // The whole structures are compared at the end, so keys count too. The default policy below has
  // no privileges, which shows that a merge carries such a state over and does not drop it.
  other.policies[{kTable, NodeName::user("bob")}] = {.privileges = {"SELECT"}, .metadata = {}};
  other.default_policies[{kSchemaAsset, "/**", "VIEW", kAnalystsGroup}] = {
      .privileges = {}, .metadata = {}, .connector_managed = true};
  PolicyStates empty;
  empty.merge(other);
  EXPECT_EQ(empty, other);
}

// States merged one after another with the walk's cursors give what merging each in turn gives,
// events included, whatever order their keys come in: ascending runs per connector and type, keys
// before the last one, keys between two held ones, and keys that are held already.
TEST_F(PolicyStatesMerge, OneAfterAnotherGivesWhatEachMergeInTurnGives) {
  const auto table = [](const std::string& name) { return sf_asset({"DB", "S", name}, "TABLE"); };
  // Each state has one privilege and one value for `k`. Meeting a held key therefore unites two
  // privileges, and tells a conflict exactly when the values differ.
  const auto state = [](std::string privilege, std::string value) {
    return PolicyState{.privileges = {std::move(privilege)}, .metadata = {{"k", std::move(value)}}};
  };
  const NodeName bob = NodeName::user("bob");
  // A second connector and asset type puts a key outside the run of sf tables, so the walk has to
  // keep its place in more than one run.
  const NodeName tab_project = NodeName::asset("tab", model::AssetType{"PROJECT"}, {"P"});
  const DefaultPolicyKey defaults{.root = kSchemaAsset,
                                  .matching_path = "/*",
                                  .target_type = "TABLE",
                                  .grantee = kAnalystsGroup};
  std::vector<PolicyStates> files(6);
  files[0].policies[{table("T1"), kAnalystsGroup}] = state("SELECT", "a");
  files[0].policies[{table("T1"), bob}] = state("INSERT", "a");
  // The schema's key has the same connector as the tables but another asset type, which gives a
  // further run within sf.
  files[0].policies[{kSchemaAsset, bob}] = state("USAGE", "a");
  files[1].policies[{table("T3"), bob}] = state("SELECT", "a");
  files[1].policies[{tab_project, bob}] = state("Read", "a");
  files[2].policies[{table("T2"), bob}] = state("SELECT", "a");  // between two held keys
  files[3].policies[{table("T0"), bob}] = state("SELECT", "a");  // before every held key
  files[3].default_policies[defaults] = {.privileges = {"SELECT"}, .metadata = {{"k", "a"}}};
  files[4].policies[{table("T1"), bob}] = state("DELETE", "b");  // held: united, conflict told
  files[4].policies[{table("T9"), bob}] = state("SELECT", "a");
  // T3 is held since the second file with the value a, so c is a conflict and a stays.
  files[5].policies[{table("T3"), bob}] = state("UPDATE", "c");
  // The default policy is held since the fourth file with the value a, so b is the third conflict.
  // Default policies go through the same walk as policies do.
  files[5].default_policies[defaults] = {.privileges = {"INSERT"}, .metadata = {{"k", "b"}}};

  // Plain merges, one file after another, give the reference result. Both ways get their own sink,
  // so their events can be compared in order as well.
  PolicyStates one_by_one;
  test::RecordingSink one_by_one_said;
  for (const auto& file : files) one_by_one.merge(file, one_by_one_said);
  PolicyStates walked;
  test::RecordingSink walked_said;
  // One merge object serves all the files, because its cursors carry over from one file to the
  // next; a new one for each file would leave that untested. It writes into `walked`, which is
  // read once the loop is done.
  OrderedPolicyMerge merge(walked);
  for (const auto& file : files) merge.merge(file, walked_said);

  EXPECT_EQ(walked, one_by_one);
  // The first file brings three keys, the second two, the third and fourth one each, and the fifth
  // only T9 as a new one: 3 + 2 + 1 + 1 + 1 = 8. The last file adds none, as T3 is held already.
  EXPECT_EQ(walked.policies.size(), 8u);
  EXPECT_EQ(walked.policies.at({table("T1"), bob}).privileges,
            (std::set<std::string>{"DELETE", "INSERT"}));
  EXPECT_EQ(walked_said.events_of<events::Event>(), one_by_one_said.events_of<events::Event>());
  EXPECT_EQ(walked_said.events_of<events::Event>().size(), 3u);  // T1, T3 and the default policy
}

TEST(PolicyKeyDebug, ListsTheNamesInTheirDebugForm) {
  // The members appear in the key's order: root, path, target type, grantee. The two plain strings
  // are put in quotes.
  EXPECT_EQ((DefaultPolicyKey{kSchemaAsset, "/*", "TABLE", kAnalystsGroup}).debug(),
            "(" + kSchemaAsset.debug() + ", \"/*\", \"TABLE\", " + kAnalystsGroup.debug() + ")");
}

class EnvPolicyStates : public fixtures::AssetProject {};

TEST_F(EnvPolicyStates, ReadsPoliciesAndConnectorManagedDefaultPolicies) {
  PolicyStates states = get_env_policy_states(graph_);
  EXPECT_EQ(states.policies,
            (std::map<PolicyKey, PolicyState>{
                {{kTable, kAnalystsGroup}, {.privileges = {"SELECT"}, .metadata = {}}},
                {{sf_asset({"DB", "S", "T2"}, "TABLE"), NodeName::user("bob")},
                 {.privileges = {"INSERT"}, .metadata = {}}}}));
  // The schema's rule comes back under a key of root, path, target type and grantee, apart from
  // the table policies above. It is marked as connector-managed.
  EXPECT_EQ(states.default_policies,
            (std::map<DefaultPolicyKey, DefaultPolicyState>{
                {{kSchemaAsset, "/*", "TABLE", kAnalystsGroup},
                 {.privileges = {"SELECT"}, .metadata = {}, .connector_managed = true}}}));
}

class EnvPolicyStatesBuilt : public graph::fixtures::ProjectFixture {};

TEST_F(EnvPolicyStatesBuilt, APolicyOfTwoAssetsAndTwoUsersGivesFourStates) {
  using namespace graph::fixtures;
  ConnectorData data = connector_data("acct");
  data.users = {raw_user("u1"), raw_user("u2")};
  data.assets = {raw_asset("acct", {"A"}, "TABLE"), raw_asset("acct", {"B"}, "TABLE")};
  // The third argument lists the assets, the fifth the groups and the sixth the users. One raw
  // policy thus stands for every pairing of its assets and grantees, here 2 × 2 = 4.
  data.policies = {RawPolicy(
      "p", {"SELECT"}, {cual_value("acct", {"A"}, "TABLE"), cual_value("acct", {"B"}, "TABLE")}, {},
      {}, {"u1", "u2"}, false, false)};
  // The data is fetched for the account `acct` but built under the connector name `sf`, and it is
  // the latter that appears in the expected asset names.
  PolicyStates states = get_env_policy_states(build({{data, "sf"}}));
  const PolicyState select{.privileges = {"SELECT"}, .metadata = {}};
  const NodeName a = sf_asset({"A"}, "TABLE");
  const NodeName b = sf_asset({"B"}, "TABLE");
  EXPECT_EQ(states.policies,
            (std::map<PolicyKey, PolicyState>{{{a, NodeName::user("u1")}, select},
                                              {{a, NodeName::user("u2")}, select},
                                              {{b, NodeName::user("u1")}, select},
                                              {{b, NodeName::user("u2")}, select}}));
}

// Which of two policy nodes for one asset and grantee would win depends on the order of the
// graph's name map; their privileges are united instead, so the result is the same every time.
TEST_F(EnvPolicyStatesBuilt, TwoPoliciesForOneAssetAndGranteeAreUnited) {
  using namespace graph::fixtures;
  ConnectorData data = connector_data("acct");
  data.groups = {RawGroup("g", {}, {}, {}, {}, {})};
  data.assets = {raw_asset("acct", {"A"}, "TABLE")};
  // p1 and p2 have the same asset and group, so both fall on one key. The third policy has no
  // grantee and so no key to go under; its DELETE must not turn up in the result.
  data.policies = {RawPolicy("p1", {"SELECT"}, {cual_value("acct", {"A"}, "TABLE")}, {}, {"g"}, {},
                             false, false),
                   RawPolicy("p2", {"INSERT"}, {cual_value("acct", {"A"}, "TABLE")}, {}, {"g"}, {},
                             false, false),
                   RawPolicy("nobody", {"DELETE"}, {cual_value("acct", {"A"}, "TABLE")}, {}, {}, {},
                             false, false)};
  PolicyStates states = get_env_policy_states(build({{data, "sf"}}));
  EXPECT_EQ(
      states.policies,
      (std::map<PolicyKey, PolicyState>{{{sf_asset({"A"}, "TABLE"), NodeName::group("g", "sf")},
                                         {.privileges = {"INSERT", "SELECT"}, .metadata = {}}}}));
}

}  // namespace
}  // namespace corbel::core::config::assets

namespace corbel::core::config::assets {
namespace {

// The default policy of the analysts on the schema's tables, as a node of `graph` without edges.
const NodeName kDefaultPolicy =
    NodeName::default_policy(kSchemaAsset, "/*", model::AssetType{"TABLE"}, kAnalystsGroup);

// The node is written straight into the store, which lets the tests below make graphs with no root
// or too many. Root and grantees are read from the node's edges, so each test adds the ones it
// needs.
void add_default_policy_node(graph::AccessGraph& graph) {
  graph::build::GraphEditor(graph).store().add_node(
      model::DefaultPolicyAttributes{.name = kDefaultPolicy,
                                     .id = model::node_id_for(kDefaultPolicy),
                                     .privileges = {"SELECT"},
                                     .matching_path = "/*",
                                     .metadata = {},
                                     .target_type = model::AssetType{"TABLE"},
                                     .connectors = {"sf"}});
}

void add_schema_node(graph::AccessGraph& graph, const NodeName& schema) {
  graph::build::GraphEditor(graph).store().add_node(
      model::AssetAttributes{.name = schema,
                             .id = model::node_id_for(schema),
                             .asset_type = {"SCHEMA"},
                             .metadata = {},
                             .connectors = {"sf"}});
}

TEST(EnvPolicyStatesRoots, ADefaultPolicyNodeNeedsExactlyOneRoot) {
  using model::EdgeType;
  graph::AccessGraph graph;
  add_default_policy_node(graph);
  // The node's own name contains the schema, yet without an edge it counts as having no root. The
  // name is not used as a fallback.
  EXPECT_THAT(test::error_messages([&] { get_env_policy_states(graph); }),
              ElementsAre("a default policy should always have a root node"));

  // The graph is read again only after both schemas are linked, so it goes from no root to two. A
  // node with one root is covered by the next test.
  for (const NodeName& root : {kSchemaAsset, sf_asset({"DB", "S2"}, "SCHEMA")}) {
    add_schema_node(graph, root);
    ASSERT_TRUE(graph::build::GraphEditor(graph).store().add_edge(
        {kDefaultPolicy, root, EdgeType::ProvidedDefaultForChildren}));
  }
  // The node still has no grantee, so the number of roots is checked even when there would be no
  // state to give.
  EXPECT_THAT(test::error_messages([&] { get_env_policy_states(graph); }),
              ElementsAre("a default policy should never have more than one root node"));
}

// Two edges from a default policy to one root, or to one grantee, name it once.
TEST(EnvPolicyStatesRoots, EdgesRepeatedToOneNodeNameItOnce) {
  using model::EdgeType;
  graph::AccessGraph graph;
  add_default_policy_node(graph);
  add_schema_node(graph, kSchemaAsset);
  auto& store = graph::build::GraphEditor(graph).store();
  store.add_node(model::GroupAttributes{.name = kAnalystsGroup,
                                        .id = model::node_id_for(kAnalystsGroup),
                                        .metadata = {},
                                        .connectors = {"sf"}});
  // The second round adds the same two edges again, and the store answers true for these as well.
  // Counting edges instead of distinct nodes would take the one schema for two roots and end in
  // the error of the test above.
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(
        store.add_edge({kDefaultPolicy, kSchemaAsset, EdgeType::ProvidedDefaultForChildren}));
    ASSERT_TRUE(store.add_edge({kDefaultPolicy, kAnalystsGroup, EdgeType::GrantedTo}));
  }
  // One key is expected although each edge was added twice. The node was built without mentioning
  // any flag, so being connector-managed comes from the reading of the graph.
  EXPECT_EQ(get_env_policy_states(graph).default_policies,
            (std::map<DefaultPolicyKey, DefaultPolicyState>{
                {{kSchemaAsset, "/*", "TABLE", kAnalystsGroup},
                 {.privileges = {"SELECT"}, .metadata = {}, .connector_managed = true}}}));
}

}  // namespace
}  // namespace corbel::core::config::assets
