// The asset documents of a bootstrap: which policies and default policies each asset's document
// gets, their texts, and the round trip through the files back to the same policy states.

#include "core/config/assets/asset_docs.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/config/assets/asset_project.hpp"
#include "core/config/assets/config_policy_states.hpp"
#include "core/config/assets/default_policy_diff.hpp"
#include "core/config/assets/policy_diff.hpp"
#include "core/graph/build/graph_editor.hpp"
#include "core/project/paths.hpp"
#include "support/error_messages.hpp"

namespace corbel::core::config::assets {
namespace {

namespace stdfs = std::filesystem;
using namespace graph::fixtures;  // NOLINT: test fixture vocabulary
using files::YamlDefaultPolicy;
using files::YamlPolicy;
using fixtures::id_of;
using fixtures::index_of;
using fixtures::sf_asset;
using model::AssetType;
using model::NodeName;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Names = std::set<std::string>;

YamlPolicy policy(std::optional<Names> users, std::optional<Names> groups,
                  std::optional<Names> privileges) {
  return YamlPolicy{.description = std::nullopt,
                    .users = std::move(users),
                    .groups = std::move(groups),
                    .privileges = std::move(privileges),
                    .metadata = std::nullopt};
}

YamlDefaultPolicy default_policy(std::string path, std::string type, std::optional<Names> users,
                                 std::optional<Names> groups, std::optional<Names> privileges,
                                 std::optional<std::map<std::string, std::string>> metadata = {}) {
  return YamlDefaultPolicy{.path = std::move(path),
                           .target_type = std::move(type),
                           .connector_managed = true,
                           .description = std::nullopt,
                           .users = std::move(users),
                           .groups = std::move(groups),
                           .privileges = std::move(privileges),
                           .metadata = std::move(metadata)};
}

// The groups file a bootstrap writes from the graph: every group node under its display text.
users::GroupConfig groups_of(const graph::AccessGraph& graph) {
  users::GroupConfig out;
  for (const auto& [name, index] : graph.store().nodes.groups) {
    out.insert(files::GroupYaml{
        .name = name.display(), .description = std::nullopt, .identifiers = {}, .member_of = {}});
  }
  return out;
}

// Bootstrap, write, refresh, read back: the files describe the graph exactly.
void expect_round_trip(const project::Corbel& corbel, const graph::AccessGraph& graph) {
  write_asset_docs(bootstrap_asset_docs(graph), project::working_directory());
  update_asset_configs_from_graph(graph, corbel.project_dir, FetchCompleteness::Complete);
  const auto groups = groups_of(graph);
  const PolicyStates config = get_config_policy_states(corbel, graph, groups);
  const PolicyStates env = get_env_policy_states(graph);
  EXPECT_THAT(diff_policies(config, env), IsEmpty());
  EXPECT_THAT(diff_default_policies(config, env), IsEmpty());
  // A refresh right after changes nothing.
  EXPECT_EQ(update_asset_configs_from_graph(graph, corbel.project_dir, FetchCompleteness::Complete),
            RefreshSummary{});
}

TEST(FindPoliciesMatchingDefaults, MatchesEqualStatesAndAddsEmptyOnesForMissingKeys) {
  const NodeName t = sf_asset({"DB", "S", "T"}, "TABLE");
  const PolicyKey same{t, NodeName::user("same")};
  const PolicyKey other_privileges{t, NodeName::user("privileges")};
  const PolicyKey other_metadata{t, NodeName::user("metadata")};
  const PolicyKey missing{t, NodeName::user("missing")};
  std::map<PolicyKey, PolicyState> environment = {
      {same, {.privileges = {"SELECT"}, .metadata = {}}},
      {other_privileges, {.privileges = {"SELECT", "INSERT"}, .metadata = {}}},
      {other_metadata, {.privileges = {"SELECT"}, .metadata = {{"k", "v"}}}},
  };
  const PolicyState implied_state{.privileges = {"SELECT"}, .metadata = {}};
  const std::map<PolicyKey, PolicyState> implied = {{same, implied_state},
                                                    {other_privileges, implied_state},
                                                    {other_metadata, implied_state},
                                                    {missing, implied_state}};
  EXPECT_THAT(find_policies_matching_defaults(environment, implied), ElementsAre(same));
  ASSERT_EQ(environment.size(), 4u);
  EXPECT_EQ(environment.at(missing), (PolicyState{.privileges = {}, .metadata = {}}));
  EXPECT_EQ(environment.at(other_privileges).privileges, (Names{"INSERT", "SELECT"}));
}

class AssetDocs : public fixtures::AssetProject {
 protected:
  const graph::AccessGraph& graph() { return graph_; }
};

// The platform's own default (a future grant) implies nothing on the tables there already, so
// each table's own grants are written out and no empty entry cancels what the default would give.
TEST_F(AssetDocs, EveryGrantIsWrittenBesideThePlatformsDefaults) {
  const auto by_asset = bootstrap_policies_by_asset(graph_);
  const PoliciesByAsset expected = {
      // The default policy of the schema, granted to the group under its connector's name.
      {index_of(graph(), sf_asset({"DB", "S"}, "SCHEMA")),
       {.policies = {},
        .default_policies = {default_policy("/*", "TABLE", std::nullopt, Names{"sf::analysts"},
                                            Names{"SELECT"})}}},
      {index_of(graph(), sf_asset({"DB", "S", "T1"}, "TABLE")),
       {.policies = {policy(std::nullopt, Names{"sf::analysts"}, Names{"SELECT"})},
        .default_policies = {}}},
      {index_of(graph(), sf_asset({"DB", "S", "T2"}, "TABLE")),
       {.policies = {policy(Names{"bob"}, std::nullopt, Names{"INSERT"})}, .default_policies = {}}},
  };
  EXPECT_EQ(by_asset, expected);
}

TEST_F(AssetDocs, DocumentsAreKeyedByTheAssetsDirectoryWithTheirExactText) {
  const auto docs = bootstrap_asset_docs(graph_);
  std::vector<std::string> keys;
  for (const auto& [path, text] : docs) keys.push_back(path.string());
  EXPECT_THAT(keys,
              ElementsAre("sf/DB (DATABASE)/S (SCHEMA)", "sf/DB (DATABASE)/S (SCHEMA)/T1 (TABLE)",
                          "sf/DB (DATABASE)/S (SCHEMA)/T2 (TABLE)"));
  EXPECT_EQ(docs.at("sf/DB (DATABASE)/S (SCHEMA)"),
            "identifier:\n"
            "  name: DB/S\n"
            "  asset type: SCHEMA\n"
            "  connector: sf\n"
            "  id: " +
                id_of(sf_asset({"DB", "S"}, "SCHEMA")) +
                "\n"
                "default policies:\n"
                "  - path: /*\n"
                "    target type: TABLE\n"
                "    connector-managed: true\n"
                "    groups:\n"
                "      - sf::analysts\n"
                "    privileges:\n"
                "      - SELECT\n");
  EXPECT_EQ(docs.at("sf/DB (DATABASE)/S (SCHEMA)/T2 (TABLE)"),
            "identifier:\n"
            "  name: DB/S/T2\n"
            "  asset type: TABLE\n"
            "  connector: sf\n"
            "  id: " +
                id_of(sf_asset({"DB", "S", "T2"}, "TABLE")) +
                "\n"
                "policies:\n"
                "  - users:\n"
                "      - bob\n"
                "    privileges:\n"
                "      - INSERT\n");
}

TEST_F(AssetDocs, BootstrapWrittenAndReadBackGivesNoDiff) {
  // Without the two tables whose segments join to one name, which no asset file can tell apart.
  ConnectorData sf = fixtures::sf_data();
  std::erase_if(sf.assets, [](const RawAsset& a) { return a.name == "X" || a.name == "S%2FX"; });
  graph::FetchedConnectorData fetched = {{sf, "sf"}, {fixtures::tab_data(), "tab"}};
  graph_ = build(std::move(fetched));
  expect_round_trip(corbel_, graph_);
  // Every asset has its file: the two documents and identifier-only files for the rest.
  std::size_t files = 0;
  for (const auto& entry : stdfs::recursive_directory_iterator("assets")) {
    files += entry.is_regular_file() ? 1 : 0;
  }
  EXPECT_EQ(files, 8u);
}

TEST_F(AssetDocs, APolicyMapEntryOfAnotherKindIsReported) {
  auto& store = graph::build::GraphEditor(graph_).store();
  const auto asset = store.untyped_index_from_name(sf_asset({"DB"}, "DATABASE"));
  store.nodes.policies.emplace(NodeName::policy("bogus", "sf"), *asset);
  EXPECT_THAT(test::error_messages([&] { bootstrap_asset_docs(graph_); }),
              ElementsAre("not a policy node"));
  store.nodes.policies.erase(NodeName::policy("bogus", "sf"));
  store.nodes.default_policies.emplace(NodeName::policy("bogus", "sf"), *asset);
  EXPECT_THAT(test::error_messages([&] { bootstrap_asset_docs(graph_); }),
              ElementsAre("not a policy node"));
}

TEST_F(AssetDocs, RenderingAnIndexThatIsNoAssetFails) {
  const AssetLayout layout(graph());
  const auto bob = graph().store().untyped_index_from_name(NodeName::user("bob"));
  EXPECT_THAT(
      test::error_messages([&] { render_asset_doc(graph(), layout, AssetIndex{*bob}, {}); }),
      ElementsAre("not an asset node"));
}

// One schema S with tables T and U: policies on T for three grantees with one set of privileges,
// one grantee with another, one policy granted to nobody; default policies of S on views (there
// are none, so they imply nothing) for two grantees with one set of privileges and one with
// another path, privileges and metadata; and default policies of the database and of the schema
// on tables with different privileges, to see which coverage counts.
class SharedEntries : public ProjectFixture {
 protected:
  static ConnectorData data() {
    ConnectorData data = connector_data("acct");
    data.users = {raw_user("u1"), raw_user("u2"), raw_user("u3")};
    data.groups = {RawGroup("g", {}, {}, {}, {}, {}), RawGroup("h", {}, {}, {}, {}, {})};
    RawAsset db = raw_asset("acct", {"DB"}, "DATABASE");
    RawAsset s = raw_asset("acct", {"DB", "S"}, "SCHEMA");
    s.child_of = {cual_value("acct", {"DB"}, "DATABASE")};
    RawAsset t = raw_asset("acct", {"DB", "S", "T"}, "TABLE");
    t.child_of = {cual_value("acct", {"DB", "S"}, "SCHEMA")};
    RawAsset u = raw_asset("acct", {"DB", "S", "U"}, "TABLE");
    u.child_of = {cual_value("acct", {"DB", "S"}, "SCHEMA")};
    db.parent_of = {cual_value("acct", {"DB", "S"}, "SCHEMA")};
    s.parent_of = {cual_value("acct", {"DB", "S", "T"}, "TABLE"),
                   cual_value("acct", {"DB", "S", "U"}, "TABLE")};
    data.assets = {db, s, t, u};
    const auto table = cual_value("acct", {"DB", "S", "T"}, "TABLE");
    data.policies = {
        RawPolicy("shared", {"SELECT"}, {table}, {}, {"g"}, {"u1", "u2"}, false, false),
        RawPolicy("own", {"INSERT"}, {table}, {}, {}, {"u3"}, false, false),
        RawPolicy("nobody", {"UPDATE"}, {table}, {}, {}, {}, false, false),
        // What the database's less specific default policy implies for h on T.
        RawPolicy("implied_by_db", {"SELECT"}, {table}, {}, {"h"}, {}, false, false),
    };
    auto dp = [](std::vector<std::string> root, const char* root_type, const char* path,
                 const char* type, RawDefaultPolicyGrantee grantee,
                 std::set<std::string> privileges, model::Metadata metadata = {}) {
      RawDefaultPolicy p;
      p.root_asset = Cual(cual_value("acct", root, root_type));
      p.matching_path = path;
      p.target_type = AssetType{type};
      p.grantee = std::move(grantee);
      p.privileges = std::move(privileges);
      p.metadata = std::move(metadata);
      return p;
    };
    data.default_policies = {
        dp({"DB", "S"}, "SCHEMA", "/*", "VIEW", RawDefaultPolicyGrantee::group("g"), {"SELECT"}),
        dp({"DB", "S"}, "SCHEMA", "/*", "VIEW", RawDefaultPolicyGrantee::user("u1"), {"SELECT"}),
        dp({"DB", "S"}, "SCHEMA", "/**", "VIEW", RawDefaultPolicyGrantee::user("u2"),
           {"SELECT", "INSERT"}, {{"k", "v"}}),
        dp({"DB"}, "DATABASE", "/*/*", "TABLE", RawDefaultPolicyGrantee::group("h"), {"SELECT"}),
        dp({"DB", "S"}, "SCHEMA", "/*", "TABLE", RawDefaultPolicyGrantee::group("h"), {"INSERT"}),
    };
    return data;
  }

  void SetUp() override {
    graph::FetchedConnectorData fetched = {{data(), "sf"}};
    corbel_ = open_project(fetched);
    auto capabilities = test::FakeConnector::nested_groups_capabilities();
    capabilities.asset_privileges = {{"TABLE", {"SELECT", "INSERT", "UPDATE"}},
                                     {"VIEW", {"SELECT", "INSERT"}},
                                     {"SCHEMA", {"USAGE"}},
                                     {"DATABASE", {"USAGE"}}};
    dynamic_cast<test::FakeConnector&>(*corbel_.connectors.at("sf")).capabilities = capabilities;
    graph_ = build(std::move(fetched));
  }

  project::Corbel corbel_;
  graph::AccessGraph graph_;
};

TEST_F(SharedEntries, GranteesWithEqualPrivilegesShareOneEntry) {
  const auto& graph = graph_;
  const auto by_asset = bootstrap_policies_by_asset(graph_);
  const auto schema = by_asset.at(index_of(graph, sf_asset({"DB", "S"}, "SCHEMA")));
  EXPECT_THAT(schema.policies, IsEmpty());
  EXPECT_THAT(
      schema.default_policies,
      ElementsAre(
          default_policy("/*", "TABLE", std::nullopt, Names{"sf::h"}, Names{"INSERT"}),
          default_policy("/*", "VIEW", Names{"u1"}, Names{"sf::g"}, Names{"SELECT"}),
          default_policy("/**", "VIEW", Names{"u2"}, std::nullopt, Names{"INSERT", "SELECT"},
                         std::map<std::string, std::string>{{"k", "v"}})));
  const auto db = by_asset.at(index_of(graph, sf_asset({"DB"}, "DATABASE")));
  EXPECT_THAT(db.default_policies, ElementsAre(default_policy("/*/*", "TABLE", std::nullopt,
                                                              Names{"sf::h"}, Names{"SELECT"})));

  // On T: the platform's defaults imply nothing there, so h's SELECT is written with the others
  // holding SELECT; the policy granted to nobody is gone.
  const auto t = by_asset.at(index_of(graph, sf_asset({"DB", "S", "T"}, "TABLE")));
  EXPECT_THAT(t.policies,
              ElementsAre(policy(Names{"u1", "u2"}, Names{"sf::g", "sf::h"}, Names{"SELECT"}),
                          policy(Names{"u3"}, std::nullopt, Names{"INSERT"})));
  EXPECT_THAT(t.default_policies, IsEmpty());
  // On U nobody holds anything: it has no entry.
  EXPECT_FALSE(by_asset.contains(index_of(graph, sf_asset({"DB", "S", "U"}, "TABLE"))));
}

TEST_F(SharedEntries, TheSameGraphGivesTheSameDocumentsEveryTime) {
  const auto first = bootstrap_asset_docs(graph_);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(bootstrap_asset_docs(graph_), first);
}

TEST_F(SharedEntries, TwoPolicyNodesForOneGranteeAndAssetAreUnitedWhateverTheirOrder) {
  ConnectorData changed = data();
  changed.policies.push_back(RawPolicy("second", {"UPDATE"},
                                       {cual_value("acct", {"DB", "S", "T"}, "TABLE")}, {}, {},
                                       {"u3"}, false, false));
  // The same policies listed the other way round give the same documents.
  ConnectorData reversed = changed;
  std::reverse(reversed.policies.begin(), reversed.policies.end());
  std::vector<std::map<stdfs::path, std::string>> docs;
  for (const auto& variant : {changed, reversed}) {
    graph::FetchedConnectorData fetched = {{variant, "sf"}};
    graph_ = build(std::move(fetched));
    const auto& graph = graph_;
    const auto t = bootstrap_policies_by_asset(graph_).at(
        index_of(graph, sf_asset({"DB", "S", "T"}, "TABLE")));
    EXPECT_THAT(t.policies,
                ElementsAre(policy(Names{"u1", "u2"}, Names{"sf::g", "sf::h"}, Names{"SELECT"}),
                            policy(Names{"u3"}, std::nullopt, Names{"INSERT", "UPDATE"})));
    docs.push_back(bootstrap_asset_docs(graph_));
  }
  EXPECT_EQ(docs[0], docs[1]);
}

TEST_F(SharedEntries, RoundTripGivesNoDiff) { expect_round_trip(corbel_, graph_); }

TEST_F(SharedEntries, RoundTripWithoutTheCoverageQuirkGivesNoDiff) {
  // Without h's policy that only the less specific default policy explains, the files read back
  // to exactly the graph's states.
  ConnectorData changed = data();
  std::erase_if(changed.policies, [](const RawPolicy& p) { return p.name == "implied_by_db"; });
  graph::FetchedConnectorData fetched = {{changed, "sf"}};
  graph_ = build(std::move(fetched));
  expect_round_trip(corbel_, graph_);
}

}  // namespace
}  // namespace corbel::core::config::assets
