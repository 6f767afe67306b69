// The Snowflake fake's reading of change statements and their effect on its account: what the
// apply tests rely on when they read the account back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes/snowflake_fake.hpp"
#include "fakes/snowflake_fake_sql.hpp"
#include "snowflake/snowflake_test_env.hpp"
#include "snowflake/write/apply.hpp"

namespace corbel::test {
namespace {

using fake_sql::SqlError;

FakeAccount base_account() {
  FakeAccount a;
  a.users = {{"ALICE", "", "", "", "ALICE", "ALICE", false}};
  a.roles = {"ADMIN", "R", "my \"odd\" role", "PARENT", "CHILD"};
  a.role_grants = {{"PARENT", "ROLE", "CHILD"}};
  a.databases = {"D", "lower db"};
  a.schemas = {{"D", "S"}, {"lower db", "s"}};
  a.objects = {{"D", "S", "T", "TABLE"}, {"D", "S", "V", "VIEW"}, {"lower db", "s", "t", "TABLE"}};
  a.grants = {{"SELECT", "TABLE", "D", "S", "T", "R"},
              {"OWNERSHIP", "TABLE", "D", "S", "T", "ADMIN"},
              {"USAGE", "DATABASE", "", "", "D", "R"}};
  return a;
}

// Parses and applies one statement as the role ADMIN, checking users.
std::optional<SqlError> run(FakeAccount& account, const std::string& sql) {
  auto parsed = fake_sql::parse_change_statement(sql);
  if (auto* error = std::get_if<SqlError>(&parsed)) return *error;
  return fake_sql::apply_change(account, std::get<fake_sql::ChangeStatement>(parsed),
                                {"ADMIN", true});
}

std::vector<FakeAccount::Grant> grants_to(const FakeAccount& a, const std::string& grantee) {
  std::vector<FakeAccount::Grant> out;
  for (const auto& g : a.grants) {
    if (g.grantee == grantee) out.push_back(g);
  }
  return out;
}

TEST(FakeChangeStatements, RefusedStatementsGiveThePlatformErrorAndChangeNothing) {
  struct Case {
    std::string sql;
    std::string code;
    std::string message;  // after "SQL compilation error:\n" unless it is the statement count
  };
  const std::vector<Case> cases = {
      {"GRANT SELECT ON TABLE \"D\".\"S\".\"T\" TO ROLE \"NOBODY\"", "002003",
       "Role 'NOBODY' does not exist or not authorized."},
      {"GRANT SELECT ON TABLE \"D\".\"S\".\"V\" TO ROLE \"R\"", "002003",
       "Table 'D.S.V' does not exist or not authorized."},
      {"GRANT USAGE ON SCHEMA \"D\".\"s\" TO ROLE \"R\"", "002003",
       "Schema 'D.\"s\"' does not exist or not authorized."},
      {"GRANT INSERT ON VIEW \"D\".\"S\".\"V\" TO ROLE \"R\"", "003011",
       "Invalid privilege INSERT on VIEW."},
      {"GRANT OWNERSHIP, SELECT ON TABLE \"D\".\"S\".\"T\" TO ROLE \"R\"", "001003",
       "OWNERSHIP cannot be granted or revoked together with other privileges."},
      {"REVOKE OWNERSHIP ON TABLE \"D\".\"S\".\"T\" FROM ROLE \"ADMIN\"", "003011",
       "OWNERSHIP cannot be revoked; transfer it with GRANT OWNERSHIP."},
      {"GRANT SELECT ON TABLE \"D\".\"S\".\"T\" TO USER \"NOBODY\"", "002003",
       "User 'NOBODY' does not exist or not authorized."},
      {"GRANT OWNERSHIP ON TABLE \"D\".\"S\".\"T\" TO USER \"ALICE\"", "001003",
       "syntax error line 1 at position 40 unexpected 'USER'."},
      {"GRANT SELECT ON FUTURE TABLEs IN SCHEMA \"D\".\"S\" TO USER \"ALICE\"", "001003",
       "syntax error line 1 at position 51 unexpected 'USER'."},
      {"GRANT USAGE ON FUTURE DATABASEs IN DATABASE \"D\" TO ROLE \"R\"", "001003",
       "Future grants on DATABASES in a DATABASE are not supported."},
      {"GRANT USAGE ON FUTURE SCHEMAs IN SCHEMA \"D\".\"S\" TO ROLE \"R\"", "001003",
       "Future grants on SCHEMAS in a SCHEMA are not supported."},
      {"GRANT ROLE \"CHILD\" TO ROLE \"PARENT\";", "003013",
       "Granting role 'CHILD' to role 'PARENT' would create a cycle."},
      {"GRANT ROLE \"R\" TO ROLE \"R\";", "003013",
       "Granting role 'R' to role 'R' would create a cycle."},
      {"GRANT ROLE \"R\" TO USER \"NOBODY\";", "002003",
       "User 'NOBODY' does not exist or not authorized."},
      {"REVOKE ROLE \"NOBODY\" FROM ROLE \"R\";", "002003",
       "Role 'NOBODY' does not exist or not authorized."},
      {"CREATE ROLE \"R\";", "002002", "Object 'R' already exists."},
      {"DROP ROLE \"r\";", "002003", "Role '\"r\"' does not exist or not authorized."},
      {"GRANT USAGE ON ROLE \"R\" TO \"ADMIN\"", "003011",
       "Invalid privilege on ROLE; only OWNERSHIP can be granted."},
      {"GRANT SELECT ON TABLE \"D\".\"S\".\"T TO ROLE \"R\"", "001003",
       "syntax error line 1 at position 43 unexpected '<EOF>'."},
      {"GRANT SELECT ON TABLE \"D\".\"S\" TO ROLE \"R\"", "002003",
       "Table 'D.S' does not exist or not authorized."},
      {"GRANT SELECT TABLE \"D\".\"S\".\"T\" TO ROLE \"R\"", "001003",
       "syntax error line 1 at position 19 unexpected '\"D\"'."},
      {"GRANT FROB ON TABLE \"D\".\"S\".\"T\" TO ROLE \"R\"", "003011",
       "Invalid privilege FROB on TABLE."},
      {"ALTER ROLE \"R\" RENAME TO \"Q\"", "001003",
       "syntax error line 1 at position 0 unexpected 'ALTER'."},
      {"GRANT ROLE \"R\" TO ROLE \"ADMIN\"; DROP ROLE \"R\";", "000008", ""},
  };
  for (const auto& c : cases) {
    FakeAccount account = base_account();
    const auto error = run(account, c.sql);
    ASSERT_TRUE(error.has_value()) << c.sql;
    EXPECT_EQ(error->code, c.code) << c.sql;
    if (c.code == "000008") {
      EXPECT_EQ(error->message,
                "Actual statement count 2 did not match the desired statement count 1.");
    } else {
      EXPECT_EQ(error->message, "SQL compilation error:\n" + c.message) << c.sql;
    }
    const FakeAccount unchanged = base_account();
    EXPECT_EQ(account.roles, unchanged.roles) << c.sql;
    EXPECT_EQ(account.role_grants, unchanged.role_grants) << c.sql;
    EXPECT_EQ(account.grants, unchanged.grants) << c.sql;
    EXPECT_EQ(account.future_grants, unchanged.future_grants) << c.sql;
  }
}

TEST(FakeChangeStatements, NamesFollowTheIdentifierRules) {
  FakeAccount a = base_account();
  // Quoted names keep their case and undouble their quotes; unquoted ones are upper-cased;
  // keywords are case-insensitive; a closing ";" and comments are allowed.
  EXPECT_FALSE(run(a,
                   "grant select, insert on table \"lower db\".\"s\".\"t\" to "
                   "role \"my \"\"odd\"\" role\"; -- a comment"));
  EXPECT_FALSE(run(a, "GRANT /* inline */ USAGE ON DATABASE d TO r"));
  EXPECT_EQ(grants_to(a, "my \"odd\" role"),
            (std::vector<FakeAccount::Grant>{
                {"INSERT", "TABLE", "lower db", "s", "t", "my \"odd\" role"},
                {"SELECT", "TABLE", "lower db", "s", "t", "my \"odd\" role"}}));
  EXPECT_EQ(grants_to(a, "R").size(), 2u) << "USAGE on D was already granted";
  EXPECT_TRUE(run(a, "GRANT USAGE ON DATABASE \"d\" TO ROLE \"R\"")) << "\"d\" is not D";

  // Multi-word privileges and the listed form of REFERENCE_USAGE.
  EXPECT_TRUE(run(a, "GRANT CREATE  TABLE, REFERENCE_USAGE ON DATABASE \"D\" TO ROLE \"R\""))
      << "CREATE TABLE is a schema privilege";
  EXPECT_FALSE(run(a, "GRANT CREATE SCHEMA, REFERENCE_USAGE ON DATABASE \"D\" TO ROLE \"R\""));
  const auto r = grants_to(a, "R");
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r[2], (FakeAccount::Grant{"CREATE SCHEMA", "DATABASE", "D", "", "D", "R"}));
  EXPECT_EQ(r[3], (FakeAccount::Grant{"REFERENCE USAGE", "DATABASE", "D", "", "D", "R"}));
  EXPECT_FALSE(run(a, "REVOKE REFERENCE_USAGE ON DATABASE \"D\" FROM ROLE \"R\""));
  EXPECT_EQ(grants_to(a, "R").size(), 3u);

  EXPECT_EQ(fake_sql::display_identifier("SALES_2$"), "SALES_2$");
  EXPECT_EQ(fake_sql::display_identifier("my \"db\""), "\"my \"\"db\"\"\"");
  EXPECT_EQ(fake_sql::display_identifier("Sales"), "\"Sales\"");
  EXPECT_EQ(fake_sql::display_identifier("2X"), "\"2X\"");
}

TEST(FakeChangeStatements, GrantsAndRevokesBehaveAsOnThePlatform) {
  FakeAccount a = base_account();
  const std::string t = "TABLE \"D\".\"S\".\"T\"";
  // Repeated grants and revokes of what is not granted change nothing.
  EXPECT_FALSE(run(a, "GRANT SELECT ON " + t + " TO ROLE \"R\""));
  EXPECT_FALSE(run(a, "REVOKE DELETE ON " + t + " FROM ROLE \"R\""));
  EXPECT_EQ(a.grants, base_account().grants);
  // ALL grants every table privilege but OWNERSHIP, and REVOKE ALL leaves OWNERSHIP.
  EXPECT_FALSE(run(a, "GRANT ALL PRIVILEGES ON " + t + " TO ROLE \"ADMIN\""));
  EXPECT_EQ(grants_to(a, "ADMIN").size(), 10u);
  EXPECT_FALSE(run(a, "REVOKE ALL ON " + t + " FROM \"ADMIN\""));
  EXPECT_EQ(grants_to(a, "ADMIN"),
            (std::vector<FakeAccount::Grant>{{"OWNERSHIP", "TABLE", "D", "S", "T", "ADMIN"}}));
  // Ownership moves; the other grants stay with COPY CURRENT GRANTS and go with REVOKE.
  EXPECT_FALSE(run(a, "GRANT OWNERSHIP ON " + t + " TO ROLE \"R\" COPY CURRENT GRANTS"));
  EXPECT_TRUE(grants_to(a, "ADMIN").empty());
  EXPECT_EQ(grants_to(a, "R").size(), 3u);
  EXPECT_FALSE(run(a, "GRANT OWNERSHIP ON " + t + " TO ROLE \"ADMIN\" REVOKE CURRENT GRANTS"));
  EXPECT_EQ(grants_to(a, "R"),
            (std::vector<FakeAccount::Grant>{{"USAGE", "DATABASE", "", "", "D", "R"}}));
  EXPECT_EQ(grants_to(a, "ADMIN").size(), 1u);

  // Future grants: one owner per scope and kind; revoking what is not granted is fine.
  const std::string future = "ON FUTURE TABLEs IN SCHEMA \"D\".\"S\"";
  EXPECT_FALSE(run(a, "GRANT OWNERSHIP " + future + " TO ROLE \"R\""));
  EXPECT_FALSE(run(a,
                   "GRANT OWNERSHIP ON FUTURE TABLEs in SCHEMA \"D\".\"S\" TO ROLE \"ADMIN\" "
                   "COPY CURRENT GRANTS"));
  EXPECT_FALSE(run(a, "GRANT SELECT, INSERT " + future + " TO ROLE \"R\""));
  EXPECT_FALSE(run(a, "GRANT SELECT " + future + " TO ROLE \"R\""));
  EXPECT_FALSE(run(a, "GRANT USAGE ON FUTURE SCHEMAS IN DATABASE \"D\" TO ROLE \"R\""));
  EXPECT_FALSE(run(a, "REVOKE UPDATE " + future + " FROM ROLE \"R\""));
  EXPECT_EQ(a.future_grants,
            (std::vector<FakeAccount::FutureGrant>{{"D", "S", "OWNERSHIP", "TABLE", "ADMIN"},
                                                   {"D", "S", "INSERT", "TABLE", "R"},
                                                   {"D", "S", "SELECT", "TABLE", "R"},
                                                   {"D", "", "USAGE", "SCHEMA", "R"}}));
  EXPECT_FALSE(run(a, "REVOKE ALL " + future + " FROM ROLE \"R\""));
  EXPECT_FALSE(run(a, "REVOKE OWNERSHIP " + future + " FROM ROLE \"ADMIN\""));
  EXPECT_EQ(a.future_grants,
            (std::vector<FakeAccount::FutureGrant>{{"D", "", "USAGE", "SCHEMA", "R"}}));
}

TEST(FakeChangeStatements, RolesAreCreatedGrantedAndDropped) {
  FakeAccount a = base_account();
  EXPECT_FALSE(run(a, "CREATE ROLE \"NEW\";"));
  EXPECT_EQ(a.role_owners.at("NEW"), "ADMIN");
  EXPECT_FALSE(run(a, "GRANT ROLE \"NEW\" TO USER \"ALICE\";"));
  EXPECT_FALSE(run(a, "GRANT ROLE \"NEW\" TO USER \"ALICE\";"));
  EXPECT_FALSE(run(a, "GRANT ROLE \"PARENT\" TO ROLE \"NEW\";"));
  EXPECT_FALSE(run(a, "REVOKE ROLE \"R\" FROM USER \"ALICE\";"));
  EXPECT_EQ(a.role_grants,
            (std::vector<FakeAccount::RoleGrant>{
                {"PARENT", "ROLE", "CHILD"}, {"NEW", "USER", "ALICE"}, {"PARENT", "ROLE", "NEW"}}));
  EXPECT_FALSE(run(a,
                   "GRANT OWNERSHIP ON ROLE \"R\" TO \"NEW\"; --Only the owner of a role can "
                   "drop it"));
  EXPECT_EQ(a.role_owners.at("R"), "NEW");
  EXPECT_FALSE(run(a, "GRANT OWNERSHIP ON TABLE \"D\".\"S\".\"T\" TO ROLE \"NEW\""));
  EXPECT_FALSE(run(a, "GRANT SELECT ON FUTURE VIEWS IN DATABASE \"D\" TO ROLE \"NEW\""));

  // Dropping a role removes its memberships and grants; what it owned passes to the dropper.
  EXPECT_FALSE(run(a, "DROP ROLE \"NEW\";"));
  EXPECT_EQ(a.roles,
            (std::vector<std::string>{"ADMIN", "R", "my \"odd\" role", "PARENT", "CHILD"}));
  EXPECT_EQ(a.role_grants, (std::vector<FakeAccount::RoleGrant>{{"PARENT", "ROLE", "CHILD"}}));
  EXPECT_EQ(grants_to(a, "ADMIN"),
            (std::vector<FakeAccount::Grant>{{"OWNERSHIP", "TABLE", "D", "S", "T", "ADMIN"}}));
  EXPECT_TRUE(a.future_grants.empty());
  EXPECT_EQ(a.role_owners.at("R"), "ADMIN");
  EXPECT_FALSE(a.role_owners.contains("NEW"));
}

TEST(FakeChangeStatements, WithoutNameChecksUnknownNamesAreAppliedAsTheyAre) {
  FakeAccount a;
  const fake_sql::ApplyOptions unchecked{"ADMIN", false};
  auto run_unchecked = [&](const std::string& sql) {
    return fake_sql::apply_change(
        a, std::get<fake_sql::ChangeStatement>(fake_sql::parse_change_statement(sql)), unchecked);
  };
  EXPECT_FALSE(run_unchecked("GRANT ROLE \"A\" TO ROLE \"B\""));
  EXPECT_FALSE(run_unchecked("GRANT SELECT ON TABLE \"D\".\"S\".\"T\" TO ROLE \"B\""));
  EXPECT_FALSE(run_unchecked("DROP ROLE \"GONE\""));
  EXPECT_FALSE(run_unchecked("CREATE ROLE \"B\""));
  EXPECT_FALSE(run_unchecked("CREATE ROLE \"B\""));
  EXPECT_EQ(a.roles, std::vector<std::string>{"B"});
  EXPECT_EQ(a.role_grants, (std::vector<FakeAccount::RoleGrant>{{"A", "ROLE", "B"}}));
  EXPECT_EQ(a.grants, (std::vector<FakeAccount::Grant>{{"SELECT", "TABLE", "D", "S", "T", "B"}}));
  // What a statement says is still checked.
  EXPECT_TRUE(run_unchecked("GRANT SELECT ON TABLE \"D\".\"S\" TO ROLE \"B\""));
  EXPECT_TRUE(run_unchecked("GRANT OWNERSHIP ON TABLE \"D\".\"S\".\"T\" TO USER \"B\""));
  EXPECT_TRUE(run_unchecked("REVOKE OWNERSHIP ON TABLE \"D\".\"S\".\"T\" FROM ROLE \"B\""));
  EXPECT_TRUE(run_unchecked("GRANT ROLE \"B\" TO ROLE \"A\""));
}

// Privileges go to users as the platform takes them: rows granted to USER, apart from a role of
// the same name.
TEST(FakeChangeStatements, PrivilegesGrantedToUsersAreTheirOwnRows) {
  FakeAccount a = base_account();
  a.roles.push_back("ALICE");
  a.grants.push_back({"SELECT", "TABLE", "D", "S", "T", "ALICE"});
  EXPECT_FALSE(run(a, "GRANT SELECT, INSERT ON TABLE \"D\".\"S\".\"T\" TO USER \"ALICE\""));
  EXPECT_FALSE(run(a, "GRANT SELECT ON TABLE \"D\".\"S\".\"T\" TO USER \"ALICE\""));
  auto rows = [&] {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& g : grants_to(a, "ALICE")) out.emplace_back(g.privilege, g.granted_to);
    return out;
  };
  using Rows = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(rows(), (Rows{{"SELECT", "ROLE"}, {"INSERT", "USER"}, {"SELECT", "USER"}}));
  EXPECT_FALSE(run(a, "REVOKE SELECT ON TABLE \"D\".\"S\".\"T\" FROM USER \"ALICE\""));
  EXPECT_EQ(rows(), (Rows{{"SELECT", "ROLE"}, {"INSERT", "USER"}}));
  EXPECT_FALSE(run(a, "REVOKE ALL ON TABLE \"D\".\"S\".\"T\" FROM ROLE \"ALICE\""));
  EXPECT_EQ(rows(), (Rows{{"INSERT", "USER"}}));
}

// A database role's future grants are its own: statements about an account role of the same
// name leave them alone.
TEST(FakeChangeStatements, FutureGrantsOfDatabaseRolesAreLeftAlone) {
  FakeAccount a = base_account();
  a.future_grants = {{"D", "S", "SELECT", "TABLE", "R", "DATABASE_ROLE"}};
  EXPECT_FALSE(run(a, "REVOKE SELECT ON FUTURE TABLES IN SCHEMA \"D\".\"S\" FROM ROLE \"R\""));
  EXPECT_FALSE(run(a, "DROP ROLE \"R\""));
  EXPECT_EQ(
      a.future_grants,
      (std::vector<FakeAccount::FutureGrant>{{"D", "S", "SELECT", "TABLE", "R", "DATABASE_ROLE"}}));
}

TEST(FakeChangeStatements, ADroppedRoleIsGoneWithOrWithoutNameChecks) {
  for (const bool checked : {true, false}) {
    SCOPED_TRACE(checked ? "with name checks" : "without name checks");
    FakeAccount a = base_account();
    const fake_sql::ApplyOptions options{"ADMIN", checked};
    auto apply = [&](const std::string& sql) {
      return fake_sql::apply_change(
          a, std::get<fake_sql::ChangeStatement>(fake_sql::parse_change_statement(sql)), options);
    };
    ASSERT_FALSE(apply("DROP ROLE \"R\";"));
    for (const std::string sql : {
             "REVOKE ALL ON TABLE \"D\".\"S\".\"T\" FROM ROLE \"R\"",
             "GRANT SELECT ON TABLE \"D\".\"S\".\"T\" TO ROLE \"R\"",
             "REVOKE ALL ON FUTURE TABLEs IN SCHEMA \"D\".\"S\" FROM ROLE \"R\"",
             "REVOKE ROLE \"R\" FROM USER \"ALICE\";",
             "REVOKE ROLE \"PARENT\" FROM ROLE \"R\";",
             "GRANT ROLE \"R\" TO ROLE \"CHILD\";",
         }) {
      const auto error = apply(sql);
      ASSERT_TRUE(error) << sql;
      EXPECT_EQ(error->message,
                "SQL compilation error:\nRole 'R' does not exist or not authorized.")
          << sql;
    }
    // Created again, it is there.
    EXPECT_FALSE(apply("CREATE ROLE \"R\";"));
    EXPECT_FALSE(apply("GRANT SELECT ON TABLE \"D\".\"S\".\"T\" TO ROLE \"R\""));
    EXPECT_TRUE(a.dropped_roles.empty());
  }
}

TEST(FakeChangeStatements, TheDefaultModeAcceptsUnreadableStatementsWithoutEffect) {
  SnowflakeFake fake;
  auto connector = snowflake::fixtures::connector_for(fake);
  const snowflake::write::PrioritizedQueries queries{
      {}, {}, {"GRANT SELECT C0", "GRANT ROLE \"A\" TO USER \"JANE\""}};
  EXPECT_EQ(snowflake::write::apply_queries(connector->client(), queries).summary,
            "2 successful queries\n0 failed queries");
  EXPECT_EQ(fake.unapplied_statements(), std::vector<std::string>{"GRANT SELECT C0"});
  EXPECT_EQ(fake.account().role_grants,
            (std::vector<FakeAccount::RoleGrant>{{"A", "USER", "JANE"}}));

  fake.set_strict_statements(true);
  fake.reset_records();
  EXPECT_EQ(snowflake::write::apply_queries(connector->client(), queries).summary,
            "0 successful queries\n2 failed queries");
  EXPECT_TRUE(fake.unapplied_statements().empty());
  ASSERT_EQ(fake.rejected_statements().size(), 2u);
  EXPECT_EQ(fake.account().role_grants.size(), 1u);
}

TEST(FakeChangeStatements, OnlyChangeVerbsStartAChangeStatement) {
  for (const char* text : {"GRANT X", "  revoke x", "Create role a", "DROP", "alter x"}) {
    EXPECT_TRUE(fake_sql::starts_as_change_statement(text)) << text;
  }
  for (const char* text : {"SELECT 1", "SHOW ROLES", "GRANTS", "", "-- GRANT"}) {
    EXPECT_FALSE(fake_sql::starts_as_change_statement(text)) << text;
  }
}

}  // namespace
}  // namespace corbel::test
