// A change set applied through the real statement generator and apply path to the loopback fake,
// then fetched again through the real connector: the connector data shows exactly the change.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>

#include "fakes/snowflake_fake.hpp"
#include "snowflake/model/names.hpp"
#include "snowflake/snowflake_test_env.hpp"
#include "snowflake/write/apply.hpp"
#include "snowflake/write/change_statements.hpp"

namespace corbel::snowflake {
namespace {

using core::connectors::ConnectorData;
using core::connectors::DefaultPolicyDiffDetails;
using core::connectors::DefaultPolicyState;
using core::connectors::LocalConnectorDiffs;
using core::connectors::LocalDefaultPolicyDiff;
using core::connectors::LocalGroupDiffDetails;
using core::connectors::LocalPolicyDiff;
using core::connectors::PolicyDiffDetails;
using core::connectors::PolicyState;
using core::connectors::RawDefaultPolicyGrantee;
using model::cual_account;
using model::cual_text_for_database;
using model::cual_text_for_object;
using model::cual_text_for_schema;
using model::ObjectKind;
using model::SnowflakeDatabase;
using model::SnowflakeObject;
using model::SnowflakeSchema;
using write::PrioritizedQueries;
using Privileges = std::set<std::string>;

// Members run from the innermost name outwards: object, schema, database. These constants must
// name the same objects as `small_account`, since the tests build asset identifiers from them.
const SnowflakeObject kOrders{"ORDERS", "PUBLIC", "SALES", ObjectKind::Table};
const SnowflakeObject kItems{"ITEMS", "PUBLIC", "SALES", ObjectKind::Table};
const SnowflakeObject kSummary{"SUMMARY", "PUBLIC", "SALES", ObjectKind::View};
const SnowflakeSchema kPublic{"PUBLIC", "SALES"};
const SnowflakeDatabase kSales{"SALES"};
// The cual account of the test connector.
const std::string kAccountHost = cual_account(fixtures::kAccount);

// The starting state the expectations rest on. ALICE holds ANALYST, which holds READER, so
// READER's grants reach her through two steps. BOB holds no role, and LOADER is held by nobody.
test::FakeAccount small_account() {
  test::FakeAccount a;
  a.users = {{"ALICE", "Alice", "Doe", "alice@example.com", "ALICE", "Alice", false},
             {"BOB", "Bob", "Roe", "bob@example.com", "BOB", "Bob", false}};
  a.roles = {"CORBEL_ADMIN", "ANALYST", "READER", "LOADER"};
  // Each entry reads: role granted, kind of grantee, grantee.
  a.role_grants = {{"ANALYST", "USER", "ALICE"}, {"READER", "ROLE", "ANALYST"}};
  a.databases = {"SALES"};
  a.schemas = {{"SALES", "PUBLIC"}};
  a.objects = {{"SALES", "PUBLIC", "ORDERS", "TABLE"},
               {"SALES", "PUBLIC", "ITEMS", "TABLE"},
               {"SALES", "PUBLIC", "SUMMARY", "VIEW"}};
  // READER has USAGE on the database and the schema as well as SELECT on ORDERS. The usage grants
  // matter later, when a grant on ITEMS becomes effective for users who reach READER.
  a.grants = {{"USAGE", "DATABASE", "SALES", "", "SALES", "READER"},
              {"USAGE", "SCHEMA", "SALES", "PUBLIC", "PUBLIC", "READER"},
              {"SELECT", "TABLE", "SALES", "PUBLIC", "ORDERS", "READER"},
              {"INSERT", "TABLE", "SALES", "PUBLIC", "ITEMS", "LOADER"}};
  // The empty second member means no schema, so this future grant belongs to the database. It is
  // fetched as a default policy rooted at SALES with target type SCHEMA.
  a.future_grants = {{"SALES", "", "USAGE", "SCHEMA", "READER"}};
  return a;
}

PolicyDiffDetails add_policy(Privileges privileges) {
  return PolicyDiffDetails::Add{PolicyState{std::move(privileges), {}}};
}
// Added privileges come first and removed ones second. Both are the same set type, so swapping the
// arguments still compiles and turns grants into revokes.
PolicyDiffDetails modify_policy(Privileges added, Privileges removed) {
  return PolicyDiffDetails::Modify{PolicyState{std::move(added), {}},
                                   PolicyState{std::move(removed), {}}};
}
// The state lists what is being taken away. SELECT matches READER's grant on ORDERS, the one place
// this is used.
PolicyDiffDetails remove_all() { return PolicyDiffDetails::Remove{PolicyState{{"SELECT"}, {}}}; }
DefaultPolicyDiffDetails add_default(Privileges privileges) {
  return DefaultPolicyDiffDetails::Add{DefaultPolicyState{std::move(privileges), {}, false}};
}
// USAGE matches the future grant on schemas that `small_account` gives to READER.
DefaultPolicyDiffDetails remove_default() {
  return DefaultPolicyDiffDetails::Remove{DefaultPolicyState{{"USAGE"}, {}, false}};
}

// Policy name -> privileges, for every policy of the data.
std::map<std::string, Privileges> policies_of(const ConnectorData& data) {
  std::map<std::string, Privileges> out;
  // Keyed by name, so two policies sharing a name would collapse into the later one.
  for (const auto& policy : data.policies) out[policy.name] = policy.privileges;
  return out;
}

// (root, path, target type, grantee) -> privileges, for every default policy of the data.
std::map<std::string, Privileges> default_policies_of(const ConnectorData& data) {
  std::map<std::string, Privileges> out;
  for (const auto& d : data.default_policies) {
    // The prefix keeps a user and a group of the same name apart.
    const std::string grantee =
        (d.grantee.kind == RawDefaultPolicyGrantee::Kind::User ? "user " : "group ") +
        d.grantee.name;
    out[d.root_asset.to_string() + " " + d.matching_path + " " + d.target_type.value + " " +
        grantee] = d.privileges;
  }
  return out;
}

std::map<std::string, Privileges> member_of(const ConnectorData& data) {
  std::map<std::string, Privileges> out;
  // Groups and users share one map, so a single comparison covers both; the prefixes stop equal
  // names from overwriting each other.
  for (const auto& g : data.groups) out["group " + g.name] = g.member_of;
  for (const auto& u : data.users) out["user " + u.name] = u.member_of;
  return out;
}

// The privileges the user effectively holds (mode Allow) on the asset.
Privileges allowed_privileges(const ConnectorData& data, const std::string& user,
                              const std::string& cual) {
  // An unknown user, an asset with no entry and an entry without Allow permissions all give the
  // empty set. Permissions in another mode are left out.
  Privileges out;
  const auto row = data.effective_permissions.find(user);
  if (row == data.effective_permissions.end()) return out;
  const auto cell = row->second.find(core::model::cual::Cual(cual));
  if (cell == row->second.end()) return out;
  for (const auto& permission : cell->second) {
    if (permission.mode == core::model::PermissionMode::allow()) {
      out.insert(permission.privilege);
    }
  }
  return out;
}

// Gives each test its own fake account and a real connector talking to it. `fetch` and `apply`
// both go through that connector, while the fake's records show which statements arrived and what
// became of them.
class ApplyThenFetch : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fake is filled before the connector is created. A test may still replace the account
    // later, because the connector reads it at each fetch.
    fake.set_account(small_account());
    fake.set_strict_statements(true);
    connector = fixtures::connector_for(fake, {}, {}, hooks.hooks());
  }

  ConnectorData fetch() {
    auto data = connector->get_data();
    // Without this check a partly failed read could pass for a removed policy or membership.
    EXPECT_EQ(data.failed_reads, 0u);
    return data;
  }

  // The apply's summary; whether statements failed must match `expect_failure`.
  std::string apply(const LocalConnectorDiffs& diffs, bool expect_failure) {
    // Clears the fake's records, so the statements and refusals read after a call belong to that
    // apply alone. Read them before applying again.
    fake.reset_records();
    core::connectors::ApplyProgress progress;
    const auto result = connector->apply_changes(diffs, progress);
    // Checks the failure count in both directions, so a refused statement hidden behind a success
    // report also fails the test.
    if (expect_failure) {
      EXPECT_GT(result.failed, 0u) << "a failed apply was reported as success: " << result.summary;
    } else {
      EXPECT_EQ(result.failed, 0u) << result.summary;
    }
    return result.summary;
  }

  test::SnowflakeFake fake;
  fixtures::RecordingHooks hooks;
  // Declared last and therefore destroyed first, while the fake and the hooks it was built with
  // still exist.
  std::unique_ptr<Connector> connector;
};

TEST_F(ApplyThenFetch, TheRefetchShowsExactlyTheAppliedChange) {
  const ConnectorData before = fetch();
  const std::string orders = cual_text_for_object(kAccountHost, kOrders);
  const std::string items = cual_text_for_object(kAccountHost, kItems);
  const std::string schema = cual_text_for_schema(kAccountHost, kPublic);
  const std::string database = cual_text_for_database(kAccountHost, kSales);
  // Asserted, not just expected: the later expectations are edits of this state, so going on from
  // a different one would only produce misleading mismatches.
  ASSERT_EQ(policies_of(before), (std::map<std::string, Privileges>{
                                     {"snowflake.READER.SALES", {"USAGE"}},
                                     {"snowflake.READER.SALES.PUBLIC", {"USAGE"}},
                                     {"snowflake.READER.SALES.PUBLIC.ORDERS", {"SELECT"}},
                                     {"snowflake.LOADER.SALES.PUBLIC.ITEMS", {"INSERT"}},
                                 }));
  ASSERT_EQ(default_policies_of(before),
            (std::map<std::string, Privileges>{{database + " /* SCHEMA group READER", {"USAGE"}}}));
  // ALICE gets SELECT through ANALYST and READER. Checking that BOB has nothing on ITEMS makes his
  // later privileges attributable to the change.
  ASSERT_EQ(allowed_privileges(before, "ALICE", orders), Privileges{"SELECT"});
  ASSERT_TRUE(allowed_privileges(before, "BOB", items).empty());

  LocalConnectorDiffs diffs;
  // AUDITOR is a new role that is to hold READER. LOADER exists already and gains READER; the
  // second, empty set holds the memberships to remove.
  diffs.groups = {{"AUDITOR", LocalGroupDiffDetails::Add{{"READER"}}},
                  {"LOADER", LocalGroupDiffDetails::Modify{{"READER"}, {}}}};
  diffs.users = {{"BOB", {"ANALYST"}, {}}};
  // After the asset come the changes for users and then those for groups. LOADER's entry both
  // grants and revokes on ITEMS, so one diff yields statements in both directions.
  diffs.policies = {
      {core::model::cual::Cual(items),
       {},
       {{"ANALYST", add_policy({"SELECT", "UPDATE"})},
        {"LOADER", modify_policy({"DELETE"}, {"INSERT"})}}},
      {core::model::cual::Cual(orders), {}, {{"READER", remove_all()}}},
  };
  // One default policy is added on the schema for tables and another is removed from the database
  // for schemas, so both levels of future grant are covered.
  diffs.default_policies = {
      {core::model::cual::Cual(schema),
       "/*",
       {"TABLE"},
       {},
       {{"ANALYST", add_default({"SELECT"})}}},
      {core::model::cual::Cual(database), "/*", {"SCHEMA"}, {}, {{"READER", remove_default()}}},
  };
  // Planned separately so that the apply can be compared with it, both in its count and in the
  // exact statement texts.
  const auto planned = connector->plan_changes(diffs);
  EXPECT_EQ(apply(diffs, false),
            std::to_string(planned.size()) + " successful queries\n0 failed queries");
  // The role is created before anything is granted to it; the rest of list 2 may interleave.
  const auto sent = fake.statements();
  ASSERT_EQ(sent.size(), planned.size());
  EXPECT_EQ(sent.front(), "CREATE ROLE \"AUDITOR\";");
  // Multisets ignore the order of arrival but still notice a statement that was sent twice or left
  // out.
  EXPECT_EQ(std::multiset<std::string>(sent.begin(), sent.end()),
            std::multiset<std::string>(planned.begin(), planned.end()));
  // Nothing refused is not enough: a statement could be accepted and yet have no effect in the
  // fake, which the second check rules out.
  EXPECT_TRUE(fake.rejected_statements().empty());
  EXPECT_TRUE(fake.unapplied_statements().empty());

  const ConnectorData after = fetch();
  // Starting from the earlier state and editing it means that an unintended change to another
  // policy also fails the comparison.
  auto expected = policies_of(before);
  expected.erase("snowflake.READER.SALES.PUBLIC.ORDERS");
  expected["snowflake.ANALYST.SALES.PUBLIC.ITEMS"] = {"SELECT", "UPDATE"};
  // DELETE alone: the INSERT held before was revoked by the same modification.
  expected["snowflake.LOADER.SALES.PUBLIC.ITEMS"] = {"DELETE"};
  // The new future grant of ANALYST reaches ORDERS, where ANALYST holds no policy.
  expected[orders + "-ANALYST"] = {};
  EXPECT_EQ(policies_of(after), expected);

  // The complete map is compared, so this also proves that READER's default policy on the database
  // is gone.
  EXPECT_EQ(default_policies_of(after),
            (std::map<std::string, Privileges>{{schema + " /* TABLE group ANALYST", {"SELECT"}}}));

  // ALICE and the other roles are carried over unedited, so their memberships must have stayed as
  // they were.
  auto memberships = member_of(before);
  memberships["group AUDITOR"] = {"READER"};
  memberships["group LOADER"] = {"READER"};
  memberships["user BOB"] = {"ANALYST"};
  EXPECT_EQ(member_of(after), memberships);

  // BOB reaches READER's usage through ANALYST, so ANALYST's new grant on ITEMS takes effect;
  // ALICE lost SELECT on ORDERS with READER's grant.
  EXPECT_EQ(allowed_privileges(after, "BOB", items), (Privileges{"SELECT", "UPDATE"}));
  // ALICE already held ANALYST, so she gains the same privileges without any change to her own
  // memberships.
  EXPECT_EQ(allowed_privileges(after, "ALICE", items), (Privileges{"SELECT", "UPDATE"}));
  EXPECT_TRUE(allowed_privileges(after, "ALICE", orders).empty());

  // Applying the same change again changes nothing; only the role creation is refused, since
  // the role now exists.
  EXPECT_EQ(apply(diffs, true),
            std::to_string(planned.size() - 1) + " successful queries\n1 failed queries");
  // Repeated grants, and revokes of privileges already gone, count as successes. That leaves one
  // refusal out of the planned statements.
  ASSERT_EQ(fake.rejected_statements().size(), 1u);
  EXPECT_EQ(fake.rejected_statements()[0].statement, "CREATE ROLE \"AUDITOR\";");
  EXPECT_EQ(fake.rejected_statements()[0].message,
            "SQL compilation error:\nObject 'AUDITOR' already exists.");
  // The partly failed second run must leave the state where the first one put it.
  const ConnectorData again = fetch();
  EXPECT_EQ(policies_of(again), policies_of(after));
  EXPECT_EQ(default_policies_of(again), default_policies_of(after));
  EXPECT_EQ(member_of(again), member_of(after));
}

TEST_F(ApplyThenFetch, RefusedStatementsAreReportedAndTheOthersStillApply) {
  // Five statements are expected: one role grant, three SELECT grants and one ownership revoke.
  // The role grant and the revoke are refused, which gives the summary of 3 and 2.
  const std::string items = cual_text_for_object(kAccountHost, kItems);
  const std::string summary = cual_text_for_object(kAccountHost, kSummary);
  LocalConnectorDiffs diffs;
  diffs.groups = {{"OLD_TEAM", LocalGroupDiffDetails::Modify{{"READER"}, {}}}};  // no such role
  diffs.policies = {
      {core::model::cual::Cual(items),
       {{"BOB", add_policy({"SELECT"})}},  // a user's own grant
       {{"ANALYST", add_policy({"SELECT"})}, {"LOADER", modify_policy({}, {"OWNERSHIP"})}}},
      {core::model::cual::Cual(summary), {}, {{"ANALYST", add_policy({"SELECT"})}}},
  };
  EXPECT_EQ(apply(diffs, true), "3 successful queries\n2 failed queries");
  EXPECT_EQ(fake.statements().size(), 5u);

  // Keyed by statement text, so the check does not depend on the order in which refusals were
  // recorded. The text must match exactly, including the semicolon that ends the role grant but
  // not the revoke.
  std::map<std::string, std::string> refused;
  for (const auto& r : fake.rejected_statements()) refused[r.statement] = r.message;
  EXPECT_EQ(refused,
            (std::map<std::string, std::string>{
                {"GRANT ROLE \"READER\" TO ROLE \"OLD_TEAM\";",
                 "SQL compilation error:\nRole 'OLD_TEAM' does not exist or not authorized."},
                {"REVOKE OWNERSHIP ON TABLE \"SALES\".\"PUBLIC\".\"ITEMS\" FROM ROLE \"LOADER\"",
                 "SQL compilation error:\nOWNERSHIP cannot be revoked; transfer it with GRANT "
                 "OWNERSHIP."},
            }));

  const auto policies = policies_of(fetch());
  // `at` throws when a policy is absent, so a grant that did not take effect fails the test
  // instead of comparing with an empty set.
  EXPECT_EQ(policies.at("snowflake.ANALYST.SALES.PUBLIC.ITEMS"), Privileges{"SELECT"});
  EXPECT_EQ(policies.at("snowflake.ANALYST.SALES.PUBLIC.SUMMARY"), Privileges{"SELECT"});
  // LOADER keeps its original INSERT, since the refused revoke concerned OWNERSHIP alone.
  EXPECT_EQ(policies.at("snowflake.LOADER.SALES.PUBLIC.ITEMS"), Privileges{"INSERT"});
  // The user's grant is read back as the user's policy.
  EXPECT_EQ(policies.at("snowflake.user.BOB.SALES.PUBLIC.ITEMS"), Privileges{"SELECT"});
}

TEST_F(ApplyThenFetch, NamesThatNeedQuotingRoundTrip) {
  // Extends the standard account with names containing mixed case, spaces and double quotes, which
  // would be misread if written bare in SQL.
  auto account = small_account();
  account.roles.push_back("Mixed Case");
  account.databases.push_back("lower db");
  account.schemas.push_back({"lower db", "s"});
  account.objects.push_back({"lower db", "s", "my \"x\" table", "TABLE"});
  fake.set_account(account);
  const SnowflakeObject table{"my \"x\" table", "s", "lower db", ObjectKind::Table};
  const SnowflakeSchema schema{"s", "lower db"};
  LocalConnectorDiffs diffs;
  diffs.policies = {{core::model::cual::Cual(cual_text_for_object(kAccountHost, table)),
                     {},
                     {{"Mixed Case", add_policy({"SELECT"})}}}};
  // The future grant goes through the same quoting with a schema instead of an object, and uses
  // INSERT so that it cannot be confused with the direct SELECT grant.
  diffs.default_policies = {{core::model::cual::Cual(cual_text_for_schema(kAccountHost, schema)),
                             "/*",
                             {"TABLE"},
                             {},
                             {{"Mixed Case", add_default({"INSERT"})}}}};
  EXPECT_EQ(apply(diffs, false), "2 successful queries\n0 failed queries");
  const auto sent = fake.statements();
  // Each part is quoted separately and an inner quote is doubled, so my "x" table is sent as "my
  // ""x"" table". The statement is searched for because its position among those sent is not what
  // matters here.
  EXPECT_NE(std::find(sent.begin(), sent.end(),
                      "GRANT SELECT ON TABLE \"lower db\".\"s\".\"my \"\"x\"\" table\" TO ROLE "
                      "\"Mixed Case\""),
            sent.end());

  const ConnectorData after = fetch();
  const auto policies = policies_of(after);
  // The fetched policy name carries the plain names, with the doubled quotes reduced to single
  // ones again.
  EXPECT_EQ(policies.at("snowflake.Mixed Case.lower db.s.my \"x\" table"), Privileges{"SELECT"});
  EXPECT_EQ(default_policies_of(after).at(cual_text_for_schema(kAccountHost, schema) +
                                          " /* TABLE group Mixed Case"),
            Privileges{"INSERT"});
}

TEST_F(ApplyThenFetch, AStatementTheFakeCannotReadFailsTheApply) {
  // The statements are handed straight to the apply path, because the planner is not the source of
  // malformed text like this.
  PrioritizedQueries queries;
  // One valid grant, one with the ON keyword and object type left out, and one text holding two
  // statements. The valid one must still succeed beside the other two.
  queries.grants = {"GRANT SELECT ON TABLE \"SALES\".\"PUBLIC\".\"ITEMS\" TO ROLE \"ANALYST\"",
                    "GRANT SELECT ORDERS TO ANALYST",
                    "GRANT ROLE \"READER\" TO ROLE \"LOADER\"; DROP ROLE \"READER\""};
  const auto outcome = write::apply_queries(connector->client(), queries);
  EXPECT_EQ(outcome.summary, "1 successful queries\n2 failed queries");
  const auto refused = fake.rejected_statements();
  ASSERT_EQ(refused.size(), 2u);
  // Looked up by text again, with code and message joined so that one comparison covers both.
  std::map<std::string, std::string> codes;
  for (const auto& r : refused) codes[r.statement] = r.code + " " + r.message;
  // The position counts from zero: "GRANT " takes 6 characters, "SELECT " 7 and "ORDERS " 7, so TO
  // starts at 20.
  EXPECT_EQ(codes.at(queries.grants[1]),
            "001003 SQL compilation error:\nsyntax error line 1 at position 20 unexpected 'TO'.");
  EXPECT_EQ(codes.at(queries.grants[2]),
            "000008 Actual statement count 2 did not match the desired statement count 1.");
  // Refused statements are recorded as rejected and do not show up here as well.
  EXPECT_TRUE(fake.unapplied_statements().empty());
  const auto account = fake.account();
  // The first half of the pair is valid alone, so an unchanged list shows that the text was
  // refused as a whole and not run up to the semicolon. The roles are compared next because the
  // second half would have dropped READER.
  EXPECT_EQ(account.role_grants, small_account().role_grants) << "nothing of the pair ran";
  EXPECT_EQ(account.roles, small_account().roles);
}

}  // namespace
}  // namespace corbel::snowflake
