/*
 * Checks how fetched rows become connector data, and above all how default policies are turned
 * into policies on assets that already exist. The fixture tests make assets from rows, set default
 * policies by hand and call assemble_data, which changes the data in place. The later tests start
 * from FetchedRows and run the whole chain through build_connector_data, so grants, roles, future
 * grants and effective permissions are checked together. What a step leaves out is read back from
 * a recording sink, where the order of events counts.
 */
#include "snowflake/model/connector_data_assembly.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "snowflake/events.hpp"
#include "snowflake/model/model_test_support.hpp"
#include "snowflake/model/names.hpp"
#include "snowflake/model/raw_nodes.hpp"
#include "support/recording_sink.hpp"

namespace corbel::snowflake::model {
namespace {

using core::connectors::ConnectorData;
using core::connectors::RawDefaultPolicy;
using core::connectors::RawDefaultPolicyGrantee;
using core::connectors::RawPolicy;
using core::model::cual::Cual;
using fixtures::database_cual;
using fixtures::make_settings;
using fixtures::schema_cual;
using fixtures::table_cual;

RawDefaultPolicy default_policy(const std::string& root, std::string path, std::string type,
                                RawDefaultPolicyGrantee grantee) {
  RawDefaultPolicy p;
  p.root_asset = Cual(root);
  p.matching_path = std::move(path);
  p.target_type = core::model::AssetType{std::move(type)};
  p.grantee = std::move(grantee);
  p.privileges = {"SELECT"};
  return p;
}

// The (governed asset, grantee) pairs of the policies the final step added.
std::set<std::pair<std::string, std::string>> added_pairs(const ConnectorData& data,
                                                          std::size_t before) {
  // The step appends its policies, so those from index `before` on are the new ones; pass 0 when
  // the data held none.
  std::set<std::pair<std::string, std::string>> pairs;
  for (std::size_t i = before; i < data.policies.size(); ++i) {
    const auto& p = data.policies[i];
    EXPECT_EQ(p.governs_assets.size(), 1u);
    EXPECT_EQ(p.granted_to_groups.size(), 1u);
    // The default policy carries SELECT, but the policy made from it has no privileges: it ties
    // one asset to one group and nothing more.
    EXPECT_TRUE(p.privileges.empty());
    EXPECT_TRUE(p.granted_to_users.empty());
    EXPECT_EQ(p.name, *p.governs_assets.begin() + "-" + *p.granted_to_groups.begin());
    pairs.emplace(*p.governs_assets.begin(), *p.granted_to_groups.begin());
  }
  return pairs;
}

// Schema S exists in both D and E, so a match by bare schema name would wrongly take in E's T3.
// EMPTY gives a root that exists but has no children.
class Assembly : public ::testing::Test {
 protected:
  Assembly() {
    // Tables are listed before their schemas.
    fetched.objects = {{"T1", "S", "D", ObjectKind::Table},
                       {"V1", "S", "D", ObjectKind::View},
                       {"T2", "S2", "D", ObjectKind::Table},
                       {"T3", "S", "E", ObjectKind::Table}};
    fetched.schemas = {{"S", "D"}, {"S2", "D"}, {"S", "E"}, {"EMPTY", "D"}};
    fetched.databases = {{"D"}, {"E"}};
    // Assets alone are filled in. Policies start empty, so whatever a test finds there came from
    // the default policies it set, or from a policy it added itself.
    data.assets = get_assets(fetched);
  }
  FetchedRows fetched{make_settings()};
  ConnectorData data;
};

TEST_F(Assembly, DefaultPoliciesReachTheirTargets) {
  struct Case {
    const char* label;
    RawDefaultPolicy policy;
    std::set<std::string> targets;
  };
  const auto R = RawDefaultPolicyGrantee::group("R");
  const std::vector<Case> cases = {
      {"tables of database",
       default_policy(database_cual("D"), "/*/*", "TABLE", R),
       {table_cual("D", "S", "T1"), table_cual("D", "S2", "T2")}},
      {"views of database",
       default_policy(database_cual("D"), "/*/*", "VIEW", R),
       {table_cual("D", "S", "V1", "VIEW")}},
      {"tables of schema",
       default_policy(schema_cual("D", "S"), "/*", "TABLE", R),
       {table_cual("D", "S", "T1")}},
      {"schemas of database",
       default_policy(database_cual("D"), "/*", "SCHEMA", R),
       {schema_cual("D", "S"), schema_cual("D", "S2"), schema_cual("D", "EMPTY")}},
      {"root without children", default_policy(schema_cual("D", "EMPTY"), "/*", "TABLE", R), {}},
      {"children of other types only", default_policy(database_cual("E"), "/*", "TABLE", R), {}},
  };
  for (const auto& c : cases) {
    // assemble_data appends to the data it is given, so each case needs its own copy, or the
    // policies of one case would be counted in the next.
    ConnectorData d = data;
    d.default_policies = {c.policy};
    assemble_data(d);
    std::set<std::string> targets;
    for (const auto& [asset, grantee] : added_pairs(d, 0)) {
      EXPECT_EQ(grantee, "R");
      targets.insert(asset);
    }
    EXPECT_EQ(targets, c.targets) << c.label;
    // A default policy stays in the list even when it reaches no asset, as in the last two cases.
    EXPECT_EQ(d.default_policies.size(), 1u) << c.label;
  }
}

// R's default policy adds nothing because R already holds T1. Q's adds T1, and the database-wide
// one adds T2 alone: with the held policy that makes three.
TEST_F(Assembly, ExistingPoliciesAreNotDuplicated) {
  RawPolicy held;
  // This name does not have the asset-and-group form of the added policies, so the held policy has
  // to be recognised by its asset and group, not by its name.
  held.name = "snowflake.R.D.S.T1";
  held.privileges = {"SELECT"};
  held.governs_assets = {table_cual("D", "S", "T1")};
  held.granted_to_groups = {"R"};
  data.policies = {held};
  data.default_policies = {
      default_policy(schema_cual("D", "S"), "/*", "TABLE", RawDefaultPolicyGrantee::group("R")),
      default_policy(schema_cual("D", "S"), "/*", "TABLE", RawDefaultPolicyGrantee::group("Q")),
      // The database's future grants of tables skip D.S, which has its own.
      default_policy(database_cual("D"), "/*/*", "TABLE", RawDefaultPolicyGrantee::group("Q")),
  };
  assemble_data(data);
  ASSERT_EQ(data.policies.size(), 3u);
  EXPECT_EQ(data.policies[0], held);
  // A multiset, because a set would hide a policy that was added twice.
  std::multiset<std::string> names;
  for (std::size_t i = 1; i < data.policies.size(); ++i) names.insert(data.policies[i].name);
  EXPECT_EQ(names.count(table_cual("D", "S", "T1") + "-Q"), 1u);
  EXPECT_EQ(names.count(table_cual("D", "S2", "T2") + "-Q"), 1u);
}

// A schema with future grants of a kind of its own takes none of its database's future grants of
// that kind (whoever they are granted to); other kinds still come from the database.
TEST_F(Assembly, SchemaFutureGrantsReplaceTheDatabasesOfTheirKind) {
  struct Case {
    const char* label;
    std::vector<RawDefaultPolicy> schema_level;
    std::set<std::pair<std::string, std::string>> from_database;
  };
  // R gets the database-level grant and Q the schema-level ones, so the grantee alone tells which
  // level a resulting policy came from.
  const auto R = RawDefaultPolicyGrantee::group("R");
  const auto Q = RawDefaultPolicyGrantee::group("Q");
  const std::vector<Case> cases = {
      {"no schema-level grants",
       {},
       {{table_cual("D", "S", "T1"), "R"}, {table_cual("D", "S2", "T2"), "R"}}},
      {"tables of D.S to another role",
       {default_policy(schema_cual("D", "S"), "/*", "TABLE", Q)},
       {{table_cual("D", "S2", "T2"), "R"}}},
      {"views of D.S only",
       {default_policy(schema_cual("D", "S"), "/*", "VIEW", Q)},
       {{table_cual("D", "S", "T1"), "R"}, {table_cual("D", "S2", "T2"), "R"}}},
      {"tables of D.S2, which holds T2",
       {default_policy(schema_cual("D", "S2"), "/*", "TABLE", Q)},
       {{table_cual("D", "S", "T1"), "R"}}},
  };
  for (const auto& c : cases) {
    ConnectorData d = data;
    d.default_policies = c.schema_level;
    d.default_policies.push_back(default_policy(database_cual("D"), "/*/*", "TABLE", R));
    assemble_data(d);
    std::set<std::pair<std::string, std::string>> from_database;
    for (const auto& pair : added_pairs(d, 0)) {
      // Policies of Q come from the schema level and are not what this test compares.
      if (pair.second == "R") from_database.insert(pair);
    }
    EXPECT_EQ(from_database, c.from_database) << c.label;
  }
}

// A user as grantee yields an event and no policy, since the policies this step adds go to groups.
// The valid policy comes last, to show that the two before it do not stop the step.
TEST_F(Assembly, UnplaceableDefaultPoliciesAreSkipped) {
  data.default_policies = {
      default_policy(database_cual("D"), "/*/*", "TABLE", RawDefaultPolicyGrantee::user("U")),
      default_policy(database_cual("MISSING"), "/*/*", "TABLE",
                     RawDefaultPolicyGrantee::group("R")),
      default_policy(schema_cual("D", "S"), "/*", "TABLE", RawDefaultPolicyGrantee::group("R")),
  };
  test::RecordingSink sink;
  assemble_data(data, sink);
  EXPECT_EQ(sink.events_of<events::Event>(),
            (std::vector<events::Event>{
                events::DefaultPolicyOfUser{.user = "U", .root = database_cual("D")},
                events::DefaultPolicyRootMissing{.grantee = "R", .root = database_cual("MISSING")},
            }));
  EXPECT_EQ(added_pairs(data, 0),
            (std::set<std::pair<std::string, std::string>>{{table_cual("D", "S", "T1"), "R"}}));
  // The policy with the missing root is gone; the others stay.
  ASSERT_EQ(data.default_policies.size(), 2u);
  // The user's default policy is kept although nothing was made from it.
  EXPECT_EQ(data.default_policies[0].grantee, RawDefaultPolicyGrantee::user("U"));
  EXPECT_EQ(data.default_policies[1].root_asset.to_string(), schema_cual("D", "S"));
}

// The copied asset names itself as its parent, so a walk down from it comes back to it. The path
// has two levels, so the walk goes from E to E and to E again, and must end there with a single
// policy.
TEST_F(Assembly, SelfReferencingParentsDoNotLoop) {
  core::connectors::RawAsset loop = data.assets.back();
  loop.child_of = {loop.cual.to_string()};
  data.assets.push_back(loop);
  data.default_policies = {
      default_policy(database_cual("E"), "/*/*", "DATABASE", RawDefaultPolicyGrantee::group("R"))};
  assemble_data(data);
  EXPECT_EQ(added_pairs(data, 0),
            (std::set<std::pair<std::string, std::string>>{{database_cual("E"), "R"}}));
}

TEST(CualPrefix, SchemeAndAccount) {
  EXPECT_EQ(get_cual_prefix(make_settings()), fixtures::kPrefix);
}

// U holds A and A holds B, while every grant goes to B, so the permissions seen for U have passed
// through both role grants. T2 has no grant of its own, which leaves it to the future grant.
TEST(ConnectorDataBuild, RunsEveryStepOnTheRows) {
  FetchedRows fetched(make_settings());
  fetched.databases = {{"D"}};
  fetched.schemas = {{"S", "D"}};
  fetched.objects = {{"T", "S", "D", ObjectKind::Table}, {"T2", "S", "D", ObjectKind::Table}};
  fetched.users = {fixtures::user("U")};
  fetched.roles = {{"A"}, {"B"}};
  fetched.role_grants = {{"A", "USER", "U"}, {"B", "ROLE", "A"}};
  // Grant rows put the database before the schema, unlike object rows, which put the schema first.
  // A database's own row repeats its name in both of the first two fields.
  fetched.standard_grants = {
      {"D", "D", "", "USAGE", "DATABASE", "B"},
      {"S", "D", "", "USAGE", "SCHEMA", "B"},
      {"T", "D", "S", "SELECT", "TABLE", "B"},
  };
  fetched.future_grants = {{"D.S.<TABLE>", "SELECT", "TABLE", "B"}};

  const auto data = build_connector_data(fetched);
  EXPECT_EQ(data.groups.size(), 2u);
  EXPECT_EQ(data.groups[0].member_of, (std::set<std::string>{"B"}));  // B is granted to A
  EXPECT_EQ(data.users.size(), 1u);
  EXPECT_EQ(data.assets.size(), 4u);
  EXPECT_EQ(data.default_policies.size(), 1u);
  EXPECT_EQ(data.cual_prefix, std::optional<std::string>(fixtures::kPrefix));
  EXPECT_TRUE(data.tags.empty());
  EXPECT_TRUE(data.asset_references.empty());
  // Three grant policies, then the default policy's policy on T2 (B already holds one on T).
  ASSERT_EQ(data.policies.size(), 4u);
  EXPECT_EQ(data.policies[3].name, table_cual("D", "S", "T2") + "-B");
  const auto& row = data.effective_permissions.at("U");
  // One cell for each asset: D, S, T and T2.
  EXPECT_EQ(row.size(), 4u);
  EXPECT_TRUE(row.at(Cual(table_cual("D", "S", "T"))).contains("SELECT"));
  // The policy added on T2 gives no privilege. The cell is empty rather than a list of denials
  // because U has usage on both D and S.
  EXPECT_TRUE(row.at(Cual(table_cual("D", "S", "T2"))).empty());
}

// What the steps leave out is said to the build's sink, in the order of the steps: the future
// grants first, then the default policies the final step cannot place.
TEST(ConnectorDataBuild, TheStepsSayWhatTheyLeaveOutToTheSink) {
  FetchedRows fetched(make_settings());
  fetched.databases = {{"D"}};
  fetched.roles = {{"B"}};
  // The first name has no database before the kind, so no root can be made from it. The second is
  // well formed, but GONE is not among the databases, which shows only once the final step looks
  // for the root.
  fetched.future_grants = {{"<TABLE>", "SELECT", "TABLE", "B"},
                           {"GONE.<TABLE>", "SELECT", "TABLE", "B"}};
  test::RecordingSink sink;
  const auto data = build_connector_data(fetched, sink);
  // Empty for two reasons: the malformed name never became a default policy, and the one rooted at
  // GONE was removed by the final step.
  EXPECT_TRUE(data.default_policies.empty());
  EXPECT_EQ(sink.events_of<events::Event>(),
            (std::vector<events::Event>{
                events::MalformedFutureGrantName{
                    .privilege = "SELECT", .grantee = "B", .name = "<TABLE>"},
                events::DefaultPolicyRootMissing{.grantee = "B", .root = database_cual("GONE")},
            }));
}

// A privilege the table does not hold for its object's kind (one a later release adds) is left
// out of everything the build makes, with one warning per kind; current ones are read.
TEST(ConnectorDataBuild, LeavesOutPrivilegesTheTableDoesNotHoldWithOneWarningPerKind) {
  FetchedRows fetched(make_settings());
  fetched.databases = {{"D"}};
  fetched.schemas = {{"S", "D"}};
  fetched.objects = {{"T", "S", "D", ObjectKind::Table}};
  fetched.users = {fixtures::user("U")};
  fetched.roles = {{"B"}};
  fetched.role_grants = {{"B", "USER", "U"}};
  // Known and unknown privileges are mixed within the same kind, so the test shows that an unknown
  // one is dropped by itself and does not take the rest of the grants on its object with it.
  fetched.standard_grants = {
      {"D", "D", "", "USAGE", "DATABASE", "B"},
      {"D", "D", "", "APPLYBUDGET", "DATABASE", "B"},
      {"D", "D", "", "REFERENCE USAGE", "DATABASE", "B"},
      {"S", "D", "", "USAGE", "SCHEMA", "B"},
      {"S", "D", "", "CREATE DYNAMIC TABLE", "SCHEMA", "B"},
      {"T", "D", "S", "SELECT", "TABLE", "B"},
      {"T", "D", "S", "EVOLVE SCHEMA", "TABLE", "B"},
      {"T", "D", "S", "TELEPORT", "TABLE", "B"},
      {"T", "D", "S", "FLY", "TABLE", "B"},
      {"S", "D", "", "CREATE WORMHOLE", "SCHEMA", "B"},
  };
  fetched.future_grants = {{"D.S.<TABLE>", "SELECT", "TABLE", "B"},
                           {"D.S.<TABLE>", "TELEPORT", "TABLE", "B"}};
  test::RecordingSink sink;
  const auto data = build_connector_data(fetched, sink);

  std::map<std::string, std::set<std::string>> granted;
  for (const auto& policy : data.policies) {
    // Policies made from default policies have no privileges and would overwrite the entry of a
    // real grant. One entry per asset is enough here because B is the only role.
    if (!policy.privileges.empty()) granted[*policy.governs_assets.begin()] = policy.privileges;
  }
  // REFERENCE USAGE comes out with an underscore, while the privileges of schemas and tables below
  // keep their spaces.
  EXPECT_EQ(granted.at(database_cual("D")),
            (std::set<std::string>{"APPLYBUDGET", "REFERENCE_USAGE", "USAGE"}));
  EXPECT_EQ(granted.at(schema_cual("D", "S")),
            (std::set<std::string>{"CREATE DYNAMIC TABLE", "USAGE"}));
  EXPECT_EQ(granted.at(table_cual("D", "S", "T")),
            (std::set<std::string>{"EVOLVE SCHEMA", "SELECT"}));
  // Both future grants have the same root and kind; SELECT remains and TELEPORT leaves no trace.
  ASSERT_EQ(data.default_policies.size(), 1u);
  EXPECT_EQ(data.default_policies[0].privileges, (std::set<std::string>{"SELECT"}));
  const auto& cells = data.effective_permissions.at("U").at(Cual(table_cual("D", "S", "T")));
  EXPECT_TRUE(cells.contains("EVOLVE SCHEMA"));
  EXPECT_FALSE(cells.contains("TELEPORT"));
  // The count is of rows, not of distinct names: TELEPORT, FLY and the future TELEPORT make 3 for
  // tables. Schemas are reported first although their unknown row comes after those of the tables.
  EXPECT_EQ(
      sink.events_of<events::Event>(),
      (std::vector<events::Event>{
          events::UnknownPrivilegesSkipped{
              .kind = "schemas", .count = 1, .example = "CREATE WORMHOLE"},
          events::UnknownPrivilegesSkipped{.kind = "tables", .count = 3, .example = "TELEPORT"},
      }));
}

TEST(ConnectorDataBuild, EveryCualNamesTheAccountOfTheSettings) {
  // The same rows read for two accounts: each build names only its own account's host.
  auto build = [](const std::string& account) {
    Settings settings = make_settings();
    // The account has to be set before the rows are made from the settings, as the cuals of the
    // build are derived from the settings the rows hold.
    settings.cual_account = cual_account(account);
    FetchedRows fetched(settings);
    fetched.databases = {{"D"}};
    fetched.schemas = {{"S", "D"}};
    fetched.objects = {{"T", "S", "D", ObjectKind::Table}};
    fetched.users = {fixtures::user("U")};
    fetched.roles = {{"A"}};
    fetched.role_grants = {{"A", "USER", "U"}};
    fetched.standard_grants = {{"T", "D", "S", "SELECT", "TABLE", "A"}};
    // A future grant of schemas, rooted at database D, so that the build also has a default policy
    // whose root can be checked.
    fetched.future_grants = {{"D.<SCHEMA>", "USAGE", "SCHEMA", "A"}};
    return build_connector_data(fetched);
  };
  for (const char* account : {"FIRST", "second.eu-west-1"}) {
    const std::string prefix = "snowflake://" + cual_account(account);
    const auto data = build(account);
    EXPECT_EQ(data.cual_prefix, std::optional<std::string>(prefix));
    ASSERT_EQ(data.assets.size(), 3u);
    for (const auto& asset : data.assets) {
      EXPECT_EQ(asset.cual.prefix(), prefix) << asset.cual.to_string();
      // The slash after the prefix makes sure that the host ends there.
      for (const auto& parent : asset.child_of) EXPECT_TRUE(parent.starts_with(prefix + "/"));
    }
    // Without this check, and the fixed sizes around it, the loops could pass by having nothing to
    // look at.
    ASSERT_FALSE(data.policies.empty());
    for (const auto& policy : data.policies) {
      for (const auto& governed : policy.governs_assets) {
        EXPECT_TRUE(governed.starts_with(prefix + "/")) << governed;
      }
    }
    ASSERT_EQ(data.default_policies.size(), 1u);
    EXPECT_EQ(data.default_policies[0].root_asset.prefix(), prefix);
    // A has no usage on D or S, so the table's cell holds denials. That does not matter here,
    // where just the cual of each cell is checked.
    for (const auto& [cual, permissions] : data.effective_permissions.at("U")) {
      EXPECT_EQ(cual.prefix(), prefix) << cual.to_string();
    }
  }
  // Pins the literal form once, since the expected prefixes above are computed with the same
  // function that the settings use.
  EXPECT_EQ(cual_account("FIRST"), "first.snowflakecomputing.com");
}

}  // namespace
}  // namespace corbel::snowflake::model
