/*
 * Feeds hand-built grant rows to get_policies and future-grant rows to get_default_policies, then
 * checks the name, asset, privileges, grantee and order of the policies that come back. Rows
 * travel in a FetchedRows made from settings that also carry the include filter, so grouping and
 * filtering are exercised together. Two fixtures wrap that setup for rows that stand alone; tests
 * that need fetched databases and schemas fill a FetchedRows themselves. Warnings about skipped
 * future grants are checked through a recording sink.
 */
#include "snowflake/model/grant_policies.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "snowflake/events.hpp"
#include "snowflake/model/model_test_support.hpp"
#include "snowflake/model/names.hpp"
#include "support/recording_sink.hpp"

namespace corbel::snowflake::model {
namespace {

using core::connectors::RawDefaultPolicy;
using core::connectors::RawDefaultPolicyGrantee;
using core::connectors::RawPolicy;
using fixtures::database_cual;
using fixtures::make_settings;
using fixtures::schema_cual;
using fixtures::table_cual;

// Takes its arguments from the granted-on kind inwards, which is not the order of the struct's
// members. A database or schema passes its own name as `name` and leaves `schema` empty.
// GRANTED_TO keeps its default, which get_policies treats as a role; tests for other grantees set
// it afterwards.
StandardGrant grant(std::string on, std::string db, std::string schema, std::string name,
                    std::string privilege, std::string grantee) {
  // The members are filled by position and are all given strings, so reordering them in
  // StandardGrant would still compile and would silently swap values here.
  return {std::move(name),      std::move(db), std::move(schema),
          std::move(privilege), std::move(on), std::move(grantee)};
}

// Returns a pointer into `policies`, valid while that vector lives unchanged, or nullptr when no
// policy has the name. Callers assert on it before reading through it.
const RawPolicy* named(const std::vector<RawPolicy>& policies, const std::string& name) {
  const auto it = std::find_if(policies.begin(), policies.end(),
                               [&](const RawPolicy& p) { return p.name == name; });
  return it == policies.end() ? nullptr : &*it;
}

// The granted-on kind decides which columns form the path: three for a table or view, two for a
// schema, one for a database.
TEST(GrantAssetPath, ByGrantedOnKind) {
  EXPECT_EQ(asset_path(grant("TABLE", "D", "S", "T", "SELECT", "R")), "D.S.T");
  EXPECT_EQ(asset_path(grant("VIEW", "D", "S", "V", "SELECT", "R")), "D.S.V");
  // The schema's name is read from the name column; the schema column is empty on such a row.
  EXPECT_EQ(asset_path(grant("SCHEMA", "D", "", "S", "USAGE", "R")), "D.S");
  EXPECT_EQ(asset_path(grant("DATABASE", "D", "", "D", "USAGE", "R")), "D");
  // A database is named by NAME, whatever TABLE_CATALOG holds.
  EXPECT_EQ(asset_path(grant("DATABASE", "", "", "D", "USAGE", "R")), "D");
  // A name that holds a dot is quoted, so that paths stay apart.
  EXPECT_EQ(asset_path(grant("SCHEMA", "a.b", "", "c", "USAGE", "R")), "\"a.b\".c");
  // Without quotes this path and the one above would both read a.b.c, though they are different
  // schemas in different databases.
  EXPECT_EQ(asset_path(grant("SCHEMA", "a", "", "b.c", "USAGE", "R")), "a.\"b.c\"");
  // A double quote inside a name is doubled and the name is then wrapped in quotes: the two
  // characters "q become """q".
  EXPECT_EQ(asset_path(grant("TABLE", "\"q", "S", "T", "SELECT", "R")), "\"\"\"q\".S.T");
  // A kind without an asset path gives no value. The kind is compared case-sensitively, so "table"
  // is refused just as STAGE is.
  EXPECT_FALSE(grant_asset_path(grant("STAGE", "D", "S", "X", "READ", "R")));
  EXPECT_FALSE(grant_asset_path(grant("table", "D", "S", "X", "SELECT", "R")));
}

// With the database column empty, grouping has to take the database from the name. Grouping by the
// column would put SALES and HR under one empty key and merge three rows into one policy instead
// of two.
TEST(GrantPoliciesWithoutCatalog, DatabaseGrantsOfOneGranteeStayOnePolicyPerDatabase) {
  FetchedRows fetched(make_settings({}));
  fetched.standard_grants = {grant("DATABASE", "", "", "SALES", "USAGE", "R"),
                             grant("DATABASE", "", "", "HR", "USAGE", "R"),
                             grant("DATABASE", "", "", "HR", "MONITOR", "R")};
  const auto result = get_policies(fetched);
  ASSERT_EQ(result.size(), 2u);
  // Policies keep the order in which their first row appears: SALES stays ahead of HR, which would
  // come first if sorted.
  EXPECT_EQ(result[0].name, "snowflake.R.SALES");
  EXPECT_EQ(result[0].governs_assets, std::set<std::string>{database_cual("SALES")});
  EXPECT_EQ(result[0].privileges, (std::set<std::string>{"USAGE"}));
  EXPECT_EQ(result[1].name, "snowflake.R.HR");
  EXPECT_EQ(result[1].governs_assets, std::set<std::string>{database_cual("HR")});
  EXPECT_EQ(result[1].privileges, (std::set<std::string>{"MONITOR", "USAGE"}));
}

// The scope ends before the bracket, and a whole run of dots there is dropped, so "D...<TABLE>"
// gives "D".
TEST(FutureGrantScope, TextBeforeTheBracketWithoutTrailingDots) {
  EXPECT_EQ(future_grant_scope("D.S.<TABLE>"), "D.S");
  EXPECT_EQ(future_grant_scope("D.<SCHEMA>"), "D");
  EXPECT_EQ(future_grant_scope("D...<TABLE>"), "D");
  // An empty scope is still a value, unlike the missing one below for a name without a bracket.
  // get_default_policies reports both as malformed.
  EXPECT_EQ(future_grant_scope("<TABLE>"), "");
  EXPECT_FALSE(future_grant_scope("D.S.TABLE"));
}

// Runs get_policies over the given grants with a new FetchedRows on each call, so calls within one
// test don't affect each other.
class GrantPolicies : public ::testing::Test {
 protected:
  // Leaving `include` out means no filter, while an empty list is a filter that lets nothing
  // through.
  std::vector<RawPolicy> policies(const std::vector<StandardGrant>& grants,
                                  std::optional<std::vector<std::string>> include = {}) {
    FetchedRows fetched(make_settings(std::move(include)));
    fetched.standard_grants = grants;
    return get_policies(fetched);
  }
};

// Seven rows make four policies: ANALYST's three ORDERS rows merge into one, the database, the
// schema and OTHER's row give one each, and the STAGE row gives none. The repeated INSERT
// collapses because privileges are a set.
TEST_F(GrantPolicies, OnePolicyPerGranteeAndAsset) {
  const auto result = policies({
      grant("TABLE", "SALES", "PUBLIC", "ORDERS", "SELECT", "ANALYST"),
      grant("TABLE", "SALES", "PUBLIC", "ORDERS", "INSERT", "ANALYST"),
      grant("TABLE", "SALES", "PUBLIC", "ORDERS", "INSERT", "ANALYST"),
      grant("DATABASE", "SALES", "", "SALES", "USAGE", "ANALYST"),
      grant("SCHEMA", "SALES", "", "PUBLIC", "USAGE", "ANALYST"),
      grant("TABLE", "SALES", "PUBLIC", "ORDERS", "SELECT", "OTHER"),
      grant("STAGE", "SALES", "PUBLIC", "ST", "READ", "ANALYST"),
  });
  ASSERT_EQ(result.size(), 4u);
  // A role's policy name is "snowflake.", the grantee, then the asset path, so it is unique per
  // grantee and asset.
  const auto* orders = named(result, "snowflake.ANALYST.SALES.PUBLIC.ORDERS");
  ASSERT_NE(orders, nullptr);
  EXPECT_EQ(orders->privileges, (std::set<std::string>{"SELECT", "INSERT"}));
  EXPECT_EQ(orders->governs_assets,
            (std::set<std::string>{table_cual("SALES", "PUBLIC", "ORDERS")}));
  // A Snowflake role is written as a group, so the user set stays empty.
  EXPECT_EQ(orders->granted_to_groups, (std::set<std::string>{"ANALYST"}));
  EXPECT_TRUE(orders->granted_to_users.empty());
  EXPECT_TRUE(orders->governs_tags.empty());
  EXPECT_FALSE(orders->pass_through_hierarchy);
  EXPECT_FALSE(orders->pass_through_lineage);

  const auto* database = named(result, "snowflake.ANALYST.SALES");
  ASSERT_NE(database, nullptr);
  EXPECT_EQ(database->governs_assets, (std::set<std::string>{database_cual("SALES")}));
  const auto* schema = named(result, "snowflake.ANALYST.SALES.PUBLIC");
  ASSERT_NE(schema, nullptr);
  EXPECT_EQ(schema->governs_assets, (std::set<std::string>{schema_cual("SALES", "PUBLIC")}));
  const auto* other = named(result, "snowflake.OTHER.SALES.PUBLIC.ORDERS");
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(other->granted_to_groups, (std::set<std::string>{"OTHER"}));
}

// A grant to a user is that user's policy; a role of the same name is another grantee. Account
// roles' rows may be written "ROLE" or "ACCOUNT ROLE".
TEST_F(GrantPolicies, GrantsToUsersArePoliciesOfTheUser) {
  // The rows share grantee name and table and differ in grantee kind and privilege, so each
  // privilege found in a policy shows which row went into it.
  auto to = [](const char* granted_to, const char* privilege) {
    auto g = grant("TABLE", "SALES", "PUBLIC", "ORDERS", privilege, "BOB");
    g.GRANTED_TO = granted_to;
    return g;
  };
  const auto result = policies({to("USER", "SELECT"), to("ACCOUNT ROLE", "INSERT"),
                                to("ROLE", "DELETE"), to("DATABASE_ROLE", "UPDATE")});
  // Four rows give two policies: SELECT goes to the user, INSERT and DELETE merge under the role,
  // and UPDATE, granted to a database role, is left out.
  ASSERT_EQ(result.size(), 2u);
  // The extra "user." part keeps this name apart from that of the role BOB on the same table.
  const auto* user = named(result, "snowflake.user.BOB.SALES.PUBLIC.ORDERS");
  ASSERT_NE(user, nullptr);
  EXPECT_EQ(user->privileges, std::set<std::string>{"SELECT"});
  EXPECT_EQ(user->granted_to_users, std::set<std::string>{"BOB"});
  EXPECT_TRUE(user->granted_to_groups.empty());
  const auto* role = named(result, "snowflake.BOB.SALES.PUBLIC.ORDERS");
  ASSERT_NE(role, nullptr);
  EXPECT_EQ(role->privileges, (std::set<std::string>{"INSERT", "DELETE"}));
  EXPECT_EQ(role->granted_to_groups, std::set<std::string>{"BOB"});
  EXPECT_TRUE(role->granted_to_users.empty());
}

// The space becomes an underscore before the privilege joins the set; both rows concern one
// grantee and one database, so they share a policy.
TEST_F(GrantPolicies, ReferenceUsageIsRenamed) {
  const auto result = policies({grant("DATABASE", "D", "", "D", "REFERENCE USAGE", "R"),
                                grant("DATABASE", "D", "", "D", "USAGE", "R")});
  ASSERT_EQ(result.size(), 1u);
  EXPECT_EQ(result[0].privileges, (std::set<std::string>{"REFERENCE_USAGE", "USAGE"}));
}

TEST_F(GrantPolicies, IncludeFilterTestsTheAssetPath) {
  // The connector's include set also holds each entry's leading parts: SALES and SALES.PUBLIC.
  const auto result = policies({grant("DATABASE", "SALES", "", "SALES", "USAGE", "R"),
                                grant("SCHEMA", "SALES", "", "PUBLIC", "USAGE", "R"),
                                grant("SCHEMA", "SALES", "", "OTHER", "USAGE", "R"),
                                grant("TABLE", "SALES", "PUBLIC", "T", "SELECT", "R"),
                                grant("TABLE", "HR", "PUBLIC", "T", "SELECT", "R")},
                               std::vector<std::string>{"SALES.PUBLIC"});
  // The database passes as a leading part and the schema as the entry itself. Table SALES.PUBLIC.T
  // is dropped although its schema is included: an entry without a wildcard doesn't cover what
  // lies below it.
  ASSERT_EQ(result.size(), 2u);
  EXPECT_NE(named(result, "snowflake.R.SALES"), nullptr);
  EXPECT_NE(named(result, "snowflake.R.SALES.PUBLIC"), nullptr);
  // The wildcard reaches across dots: "SALES.*" matches the two remaining parts of SALES.PUBLIC.T.
  EXPECT_EQ(policies({grant("TABLE", "SALES", "PUBLIC", "T", "SELECT", "R")},
                     std::vector<std::string>{"SALES.*"})
                .size(),
            1u);
  EXPECT_TRUE(
      policies({grant("DATABASE", "SALES", "", "SALES", "USAGE", "R")}, std::vector<std::string>{})
          .empty());
  EXPECT_TRUE(policies({}).empty());
}

// One grantee's grants on schema c of database a.b and on schema b.c of database a are two
// policies, each on its own schema.
TEST(GrantPoliciesOfDottedNames, EachAssetIsItsOwnPolicy) {
  FetchedRows fetched(make_settings());
  // Joined without quotes, the first two rows would both be a.b.c and the last two both a.b,
  // leaving two policies where there must be four.
  fetched.standard_grants = {grant("SCHEMA", "a.b", "", "c", "USAGE", "R"),
                             grant("SCHEMA", "a", "", "b.c", "MONITOR", "R"),
                             grant("DATABASE", "a.b", "", "a.b", "USAGE", "R"),
                             grant("SCHEMA", "a", "", "b", "USAGE", "R")};
  const auto result = get_policies(fetched);
  // This has to stop the test on a mismatch, since the loop below indexes `expected` by the size
  // of `result`.
  ASSERT_EQ(result.size(), 4u);
  const std::string& account = fetched.settings.cual_account;
  // Listed in the order of the grants, because results are compared by position. The schema helper
  // takes the schema's name first and its database second, the reverse of the path.
  const struct {
    const char* name;
    std::string cual;
    const char* privilege;
  } expected[] = {
      {"snowflake.R.\"a.b\".c", cual_text_for_schema(account, {"c", "a.b"}), "USAGE"},
      {"snowflake.R.a.\"b.c\"", cual_text_for_schema(account, {"b.c", "a"}), "MONITOR"},
      {"snowflake.R.\"a.b\"", cual_text_for_database(account, {"a.b"}), "USAGE"},
      {"snowflake.R.a.b", cual_text_for_schema(account, {"b", "a"}), "USAGE"},
  };
  for (std::size_t i = 0; i < result.size(); ++i) {
    EXPECT_EQ(result[i].name, expected[i].name);
    EXPECT_EQ(result[i].governs_assets, std::set<std::string>{expected[i].cual}) << i;
    EXPECT_EQ(result[i].privileges, std::set<std::string>{expected[i].privilege}) << i;
  }
}

// Runs get_default_policies over future grants alone. No databases or schemas are fetched, so
// scopes are read as identifiers: unquoted parts are upper-cased and quoted ones kept.
class DefaultPolicies : public ::testing::Test {
 protected:
  std::vector<RawDefaultPolicy> defaults(const std::vector<FutureGrant>& grants,
                                         std::optional<std::vector<std::string>> include = {}) {
    FetchedRows fetched(make_settings(std::move(include)));
    fetched.future_grants = grants;
    return get_default_policies(fetched, sink);
  }

  // Collects events across all calls in one test. GoogleTest builds a new fixture for each test,
  // so nothing carries over to the next.
  test::RecordingSink sink;
};

TEST_F(DefaultPolicies, RootPathAndTargetTypeByScopeAndKind) {
  struct Case {
    FutureGrant grant;
    std::string root;
    std::string path;
    std::string type;
  };
  // In the case with schema "a<b.", the scope must end at the bracket outside the quotes; cutting
  // at the first "<" would split the schema's name.
  const std::vector<Case> cases = {
      {{"D.<SCHEMA>", "USAGE", "SCHEMA", "R"}, database_cual("D"), "/*", "SCHEMA"},
      {{"D.<TABLE>", "SELECT", "TABLE", "R"}, database_cual("D"), "/*/*", "TABLE"},
      {{"D.<VIEW>", "SELECT", "VIEW", "R"}, database_cual("D"), "/*/*", "VIEW"},
      {{"D.S.<TABLE>", "SELECT", "TABLE", "R"}, schema_cual("D", "S"), "/*", "TABLE"},
      {{"D.S.<VIEW>", "SELECT", "VIEW", "R"}, schema_cual("D", "S"), "/*", "VIEW"},
      // Unquoted parts are upper-cased, quoted ones keep their case and lose their quotes.
      {{"\"my db\".public.<TABLE>", "SELECT", "TABLE", "R"},
       schema_cual("my%20db", "PUBLIC"),
       "/*",
       "TABLE"},
      // A quoted part may hold dots, doubled double quotes and a "<".
      {{"\"dot.db\".<TABLE>", "SELECT", "TABLE", "R"},
       database_cual(cual_segment("dot.db")),
       "/*/*",
       "TABLE"},
      {{"\"Mixed db.\xC3\xBC\".\"my \"\"sch\"\"\".<TABLE>", "SELECT", "TABLE", "R"},
       schema_cual(cual_segment("Mixed db.\xC3\xBC"), cual_segment("my \"sch\"")),
       "/*",
       "TABLE"},
      {{"\"dot.db\".\"a<b.\".<VIEW>", "SELECT", "VIEW", "R"},
       schema_cual(cual_segment("dot.db"), cual_segment("a<b.")),
       "/*",
       "VIEW"},
      {{"\"dot.db\".<SCHEMA>", "USAGE", "SCHEMA", "R"},
       database_cual(cual_segment("dot.db")),
       "/*",
       "SCHEMA"},
  };
  // Each case runs on its own, so the single result belongs to it and the grant's name identifies
  // a failure.
  for (const auto& c : cases) {
    const auto result = defaults({c.grant});
    ASSERT_EQ(result.size(), 1u) << c.grant.name;
    EXPECT_EQ(result[0].root_asset.to_string(), c.root) << c.grant.name;
    EXPECT_EQ(result[0].matching_path, c.path) << c.grant.name;
    EXPECT_EQ(result[0].target_type.value, c.type) << c.grant.name;
    EXPECT_EQ(result[0].grantee, RawDefaultPolicyGrantee::group("R"));
    EXPECT_TRUE(result[0].metadata.empty());
  }
}

// Future grants to a database role are its own: they never become an account role's default
// policy, whatever its name.
TEST_F(DefaultPolicies, FutureGrantsToDatabaseRolesAreLeftOut) {
  FutureGrant database_role{"D.S.<TABLE>", "SELECT", "TABLE", "R"};
  database_role.grant_to = "DATABASE_ROLE";
  // Both rows share scope, kind and grantee name, so SELECT would show up in the result if the
  // database role's grant were merged into the account role's.
  const auto result = defaults({database_role, {"D.S.<TABLE>", "INSERT", "TABLE", "R"}});
  ASSERT_EQ(result.size(), 1u);
  EXPECT_EQ(result[0].privileges, std::set<std::string>{"INSERT"});
  EXPECT_TRUE(defaults({database_role}).empty());
}

TEST_F(DefaultPolicies, GroupsPerGranteeNameAndKind) {
  const auto result = defaults({{"D.S.<TABLE>", "SELECT", "TABLE", "R"},
                                {"D.S.<TABLE>", "INSERT", "TABLE", "R"},
                                {"D.S.<TABLE>", "INSERT", "TABLE", "R"},
                                {"D.S.<TABLE>", "REFERENCE USAGE", "TABLE", "R"},
                                {"D.S.<TABLE>", "SELECT", "TABLE", "R2"},
                                {"D.S.<STAGE>", "READ", "STAGE", "R"}});
  // Six rows give two policies: four rows for R merge into three distinct privileges, R2 has its
  // own, and the STAGE row gives none.
  ASSERT_EQ(result.size(), 2u);
  EXPECT_EQ(result[0].grantee.name, "R");
  // The future-grant privilege keeps its space.
  EXPECT_EQ(result[0].privileges, (std::set<std::string>{"SELECT", "INSERT", "REFERENCE USAGE"}));
  EXPECT_EQ(result[1].grantee.name, "R2");
  // Root and path are equal, so the grantee is what separates the two policies.
  EXPECT_EQ(result[1].root_asset, result[0].root_asset);
  EXPECT_EQ(result[1].matching_path, result[0].matching_path);
}

TEST_F(DefaultPolicies, IncludeFilterTestsTheScope) {
  const auto result = defaults({{"SALES.<TABLE>", "SELECT", "TABLE", "R"},
                                {"SALES.PUBLIC.<TABLE>", "SELECT", "TABLE", "R"},
                                {"SALES.OTHER.<TABLE>", "SELECT", "TABLE", "R"},
                                {"HR.<TABLE>", "SELECT", "TABLE", "R"}},
                               std::vector<std::string>{"SALES.PUBLIC"});
  // The filter sees the scope, not the tables that will be created in it. SALES passes as a
  // leading part of the entry and SALES.PUBLIC as the entry itself, while SALES.OTHER and HR match
  // nothing.
  ASSERT_EQ(result.size(), 2u);
  EXPECT_EQ(result[0].root_asset.to_string(), database_cual("SALES"));
  EXPECT_EQ(result[1].root_asset.to_string(), schema_cual("SALES", "PUBLIC"));
}

// Snowflake may list a future grant's scope as identifiers ("dot.db".PLAIN) or with its names bare
// (dot.db.PLAIN): both are read against the fetched databases and schemas.
TEST_F(DefaultPolicies, QuotedAndBareNamesAreReadAgainstTheFetchedContainers) {
  // Filled by hand because defaults() fetches no databases or schemas, and bare names can be
  // resolved only against those.
  FetchedRows fetched(make_settings());
  fetched.databases = {{"dot.db"}, {"SALES"}};
  fetched.schemas = {{"PLAIN", "dot.db"}, {"PUBLIC", "SALES"}, {"lower", "SALES"}};
  const std::string dot_db = database_cual(cual_segment("dot.db"));
  const std::string plain = schema_cual(cual_segment("dot.db"), "PLAIN");
  struct Case {
    const char* name;
    std::string root;
    const char* path;
  };
  // Split at its dots, dot.db.PLAIN has three parts and fits no schema; it resolves because the
  // fetched schema PLAIN of database dot.db, written bare, gives the same text.
  for (const Case& c : {
           Case{"\"dot.db\".PLAIN.<TABLE>", plain, "/*"},
           Case{"dot.db.PLAIN.<TABLE>", plain, "/*"},
           Case{"\"dot.db\".<TABLE>", dot_db, "/*/*"},
           Case{"dot.db.<TABLE>", dot_db, "/*/*"},
           Case{"SALES.PUBLIC.<TABLE>", schema_cual("SALES", "PUBLIC"), "/*"},
           // Bare, the names keep their case; read as identifiers, SALES.LOWER is no schema.
           Case{"SALES.lower.<TABLE>", schema_cual("SALES", "lower"), "/*"},
       }) {
    fetched.future_grants = {{c.name, "SELECT", "TABLE", "R"}};
    const auto result = get_default_policies(fetched, sink);
    ASSERT_EQ(result.size(), 1u) << c.name;
    EXPECT_EQ(result[0].root_asset.to_string(), c.root) << c.name;
    EXPECT_EQ(result[0].matching_path, c.path) << c.name;
  }
  // Each name had exactly one reading, so no warning was raised.
  EXPECT_TRUE(sink.events_of<events::Event>().empty());

  // The scope listed both ways is one default policy.
  fetched.future_grants = {{"\"dot.db\".PLAIN.<TABLE>", "SELECT", "TABLE", "R"},
                           {"dot.db.PLAIN.<TABLE>", "INSERT", "TABLE", "R"}};
  // Both spellings resolve to the same schema before grouping, so their privileges end up in one
  // policy.
  const auto both = get_default_policies(fetched, sink);
  ASSERT_EQ(both.size(), 1u);
  EXPECT_EQ(both[0].root_asset.to_string(), plain);
  EXPECT_EQ(both[0].privileges, (std::set<std::string>{"INSERT", "SELECT"}));

  // The include filter tests the names the scope was read as.
  FetchedRows filtered(make_settings(std::vector<std::string>{"\"dot.db\".PLAIN"}));
  // The bare row can match the quoted filter entry because these containers let it be read as
  // schema PLAIN of dot.db. Comparing the raw text would drop it.
  filtered.databases = fetched.databases;
  filtered.schemas = fetched.schemas;
  filtered.future_grants = {{"dot.db.PLAIN.<TABLE>", "SELECT", "TABLE", "R"},
                            {"SALES.PUBLIC.<TABLE>", "SELECT", "TABLE", "R"}};
  const auto kept = get_default_policies(filtered, sink);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].root_asset.to_string(), plain);
}

// Bare, a.b.c fits both schema c of database a.b and schema b.c of database a. Choosing one could
// put the policy on the wrong schema, so the row is skipped and reported.
TEST_F(DefaultPolicies, ABareNameOfTwoFetchedSchemasIsSkippedWithAWarning) {
  FetchedRows fetched(make_settings());
  fetched.databases = {{"a.b"}, {"a"}};
  fetched.schemas = {{"c", "a.b"}, {"b.c", "a"}};
  fetched.future_grants = {{"a.b.c.<TABLE>", "SELECT", "TABLE", "R"},
                           {"a.b.<VIEW>", "SELECT", "VIEW", "R"},
                           {"\"a.b\".\"c\".<TABLE>", "INSERT", "TABLE", "R"}};
  // The VIEW row stays unambiguous because database a has no fetched schema b; adding one would
  // give a.b a second reading.
  const auto result = get_default_policies(fetched, sink);
  // Database a.b alone reads "a.b"; the quoted chain names one schema.
  ASSERT_EQ(result.size(), 2u);
  EXPECT_EQ(result[0].root_asset.to_string(), database_cual(cual_segment("a.b")));
  EXPECT_EQ(result[1].root_asset.to_string(), schema_cual(cual_segment("a.b"), cual_segment("c")));
  EXPECT_EQ(result[1].privileges, std::set<std::string>{"INSERT"});
  // One event, for the skipped row. Its readings are quoted because bare they would be the same
  // text.
  EXPECT_EQ(sink.events_of<events::Event>(),
            (std::vector<events::Event>{
                events::AmbiguousFutureGrantName{.privilege = "SELECT",
                                                 .grantee = "R",
                                                 .name = "a.b.c.<TABLE>",
                                                 .readings = {"\"a\".\"b.c\"", "\"a.b\".\"c\""}}}));
}

// One name has no bracket and the other has nothing before it. Neither stops the valid row after
// them from becoming a policy.
TEST_F(DefaultPolicies, MalformedNamesAreSkippedWithAWarning) {
  const auto result = defaults({{"D.S.TABLE", "SELECT", "TABLE", "R"},
                                {"<TABLE>", "SELECT", "TABLE", "R"},
                                {"D.S.<TABLE>", "SELECT", "TABLE", "R"}});
  ASSERT_EQ(result.size(), 1u);
  EXPECT_EQ(result[0].root_asset.to_string(), schema_cual("D", "S"));
  // Events are compared as a vector, so they must arrive in the order of the rows.
  EXPECT_EQ(sink.events_of<events::Event>(),
            (std::vector<events::Event>{
                events::MalformedFutureGrantName{
                    .privilege = "SELECT", .grantee = "R", .name = "D.S.TABLE"},
                events::MalformedFutureGrantName{
                    .privilege = "SELECT", .grantee = "R", .name = "<TABLE>"},
            }));
  EXPECT_TRUE(defaults({}).empty());
}

}  // namespace
}  // namespace corbel::snowflake::model
