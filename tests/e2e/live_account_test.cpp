// The built binary against a loopback Snowflake fake switched to answer as a live account does:
// grants to database roles, applications, application roles and users in the account usage view,
// more than 10,000 objects in one schema behind SHOW's page of 10,000 rows, object kinds the graph
// does not hold, database grants without TABLE_CATALOG, a 429 with Retry-After, a lost answer to
// a change statement, a refused account usage read and privileges that show late. fetch, bootstrap,
// diff, plan and apply go the road to no drift, and no statement treats a database role or an
// application as an account role.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/graph/access_graph.hpp"
#include "core/graph/file/graph_file.hpp"
#include "e2e/report_texts.hpp"
#include "e2e/snowflake_project.hpp"
#include "support/test_support.hpp"

namespace corbel {
namespace {

using namespace core::graph;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;

using test::kNoDrift;
using test::kPlanHint;
using test::kPrivilegeLagLine;

// More than a page of tables in SALES.PUBLIC.
constexpr int kTables = 10050;

std::string table_name(int n) {
  std::string digits = std::to_string(n);
  return "T" + std::string(5 - digits.size(), '0') + digits;
}

class LiveAccount : public test::SnowflakeProject {
 protected:
  // The small account (ALICE holds ANALYST, which holds READER; READER may read ORDERS and use
  // SALES), with 10,050 more tables and a view in SALES.PUBLIC, objects of other kinds, and
  // grants to a database role SALES.READER, an application, an application role and a user.
  static test::FakeAccount live_account() {
    auto account = small_account();
    account.schemas.push_back({"SALES", "RAW"});
    for (int i = 0; i < kTables; ++i) account.objects.push_back({"SALES", "PUBLIC", table_name(i)});
    account.objects.push_back({"SALES", "PUBLIC", "V_ORDERS", "VIEW"});
    for (const char* kind : {"DYNAMIC_TABLE", "DYNAMIC_TABLE", "EXTERNAL_TABLE"}) {
      account.objects.push_back(
          {"SALES", "RAW", std::string(kind) + std::to_string(account.objects.size()), kind});
    }
    account.grants.push_back(
        {"SELECT", "TABLE", "SALES", "PUBLIC", table_name(1), "READER", "DATABASE_ROLE"});
    account.grants.push_back(
        {"USAGE", "SCHEMA", "SALES", "PUBLIC", "PUBLIC", "READER", "DATABASE_ROLE"});
    account.grants.push_back({"USAGE", "DATABASE", "SALES", "", "SALES", "MY_APP", "APPLICATION"});
    account.grants.push_back(
        {"SELECT", "VIEW", "SALES", "PUBLIC", "V_ORDERS", "APP_ADMIN", "APPLICATION_ROLE"});
    account.grants.push_back(
        {"SELECT", "TABLE", "SALES", "PUBLIC", table_name(2), "ALICE", "USER"});
    return account;
  }

  void SetUp() override {
    test::SnowflakeProject::SetUp();
    fake_.set_account(live_account());
    fake_.set_database_rows_without_catalog(true);
  }

  std::vector<std::string> changes() const {
    std::vector<std::string> out;
    for (const auto& s : fake_.executed_statements()) {
      if (s.starts_with("GRANT ") || s.starts_with("REVOKE ") || s.starts_with("CREATE ROLE") ||
          s.starts_with("DROP ROLE")) {
        out.push_back(s);
      }
    }
    return out;
  }
};

TEST_F(LiveAccount, FetchBootstrapDiffPlanApplyGoTheRoadToNoDrift) {
  // A busy platform asks the first listing to wait a second.
  fake_.answer_statements(
      "SHOW ROLES",
      {429, R"({"message":"Too many requests"})", "application/json", {{"Retry-After", "1"}}}, 1);
  auto run = corbel({"fetch"});
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  const auto statements = fake_.statements();
  EXPECT_EQ(std::count(statements.begin(), statements.end(), "SHOW ROLES"), 2);
  EXPECT_THAT(statements,
              ::testing::Contains("SHOW OBJECTS IN SCHEMA \"SALES\".\"PUBLIC\" LIMIT 10000 FROM '" +
                                  table_name(9998) + "'"));
  EXPECT_THAT(run.out + run.err, HasSubstr("skipping 2 objects of kind DYNAMIC_TABLE"));
  EXPECT_THAT(run.out + run.err, HasSubstr("skipping 1 object of kind EXTERNAL_TABLE"));

  // The graph holds every table and view, and exactly the account roles' and the users' grants
  // (ALICE's own SELECT on T00002).
  const auto graph = file::read_graph_file(project_ / ".data/corbel_graph");
  std::size_t assets = 0;
  std::vector<std::set<std::string>> policies;
  std::size_t groups = 0;
  for (const auto& [index, node] : graph.iter_nodes()) {
    if (node.get().get_if<core::model::AssetAttributes>()) ++assets;
    if (node.get().get_if<core::model::GroupAttributes>()) ++groups;
    if (const auto* policy = node.get().get_if<core::model::PolicyAttributes>()) {
      policies.push_back(policy->privileges);
    }
  }
  // 1 database, 2 schemas, ORDERS, the 10,050 tables and the view.
  EXPECT_EQ(assets, 1u + 2u + 1u + kTables + 1u);
  EXPECT_EQ(groups, 2u);
  EXPECT_THAT(policies, ::testing::UnorderedElementsAre(std::set<std::string>{"SELECT"},
                                                        std::set<std::string>{"USAGE"},
                                                        std::set<std::string>{"SELECT"}));

  run = corbel({"bootstrap", "-n"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  run = corbel({"diff"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_THAT(run.out, EndsWith(kNoDrift));
  run = corbel({"plan"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, kPlanHint + "No changes found\n");
  EXPECT_TRUE(
      std::filesystem::exists(project_.path() / "assets/sf/SALES (DATABASE)/PUBLIC "
                                                "(SCHEMA)/T10049 (TABLE)/T10049 (TABLE).yaml"));

  // READER may also read the last table; READER no longer uses the database.
  const std::string last =
      "assets/sf/SALES (DATABASE)/PUBLIC (SCHEMA)/T10049 (TABLE)/T10049 (TABLE).yaml";
  write(last, read(last) + "policies:\n  - {groups: [sf::READER], privileges: [SELECT]}\n");
  const std::string sales = "assets/sf/SALES (DATABASE)/SALES (DATABASE).yaml";
  const std::string sales_text = read(sales);
  write(sales, sales_text.substr(0, sales_text.find("policies:")));
  run = corbel({"plan"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::vector<std::string> expected = {
      "GRANT SELECT ON TABLE \"SALES\".\"PUBLIC\".\"T10049\" TO ROLE \"READER\"",
      "REVOKE ALL ON DATABASE \"SALES\" FROM ROLE \"READER\""};
  EXPECT_EQ(run.out, kPlanHint + "sf:\n  " + expected[1] + "\n\n  " + expected[0] + "\n\n\n\n");

  // The answer to the revoke is lost once; the view of privileges lags behind the changes.
  fake_.reset_records();
  fake_.lose_answers("REVOKE ALL ON DATABASE", 1);
  fake_.set_privilege_lag(true);
  run = corbel({"apply", "-n"});
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  // Each change ran once, the lost one too.
  EXPECT_THAT(changes(), ::testing::UnorderedElementsAreArray(expected));
  EXPECT_THAT(run.out, HasSubstr("2 successful queries\n0 failed queries\n"));
  // The closing diff still shows the changes as pending; the line after it says why.
  EXPECT_THAT(run.out, HasSubstr("asset: sf::SALES (DATABASE)\n  - group: sf::READER\n"));
  EXPECT_THAT(run.out, Not(EndsWith(kNoDrift + kPrivilegeLagLine)));
  EXPECT_THAT(run.out, EndsWith("\n" + kPrivilegeLagLine));

  // Once the view has caught up, nothing is left.
  fake_.set_privilege_lag(false);
  run = corbel({"diff", "-f"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_THAT(run.out, EndsWith(kNoDrift));
  run = corbel({"plan"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, kPlanHint + "No changes found\n");

  // No statement of the apply or after named the database role's, the application's or the
  // user's grants.
  for (const auto& statement : fake_.executed_statements()) {
    for (const char* other : {"MY_APP", "APP_ADMIN", "T00001", "T00002", "V_ORDERS"}) {
      EXPECT_THAT(statement, Not(HasSubstr(other)));
    }
  }
}

// Each switch alone, through `fetch`: what the binary says, and the saved graph kept when the
// fetch did not complete.
TEST_F(LiveAccount, EachLiveAnswerAloneThroughFetch) {
  struct Case {
    const char* label;
    std::function<void(test::SnowflakeFake&)> set_up;
    int exit_code;
    std::vector<std::string> said;  // parts of standard output and error together
  };
  const std::vector<Case> cases = {
      {"a refused account usage read",
       [](test::SnowflakeFake& fake) { fake.refuse_account_usage(); },
       1,
       {"error running `select * from snowflake.account_usage.grants_to_roles",
        "Insufficient privileges to operate on schema 'ACCOUNT_USAGE' (code 003001)"}},
      {"a lost answer to a read",
       [](test::SnowflakeFake& fake) { fake.lose_answers("SHOW DATABASES", 1); },
       0,
       {}},
      {"503 with Retry-After",
       [](test::SnowflakeFake& fake) {
         fake.answer_statements("SHOW USERS",
                                {503, "{}", "application/json", {{"Retry-After", "1"}}}, 1);
       },
       0,
       {"Retry attempt #0. Sleeping 1.000s"}},
  };
  ASSERT_EQ(corbel({"fetch"}).exit_code, 0);
  const auto graph_path = project_ / ".data/corbel_graph";
  for (const auto& c : cases) {
    const std::string before = test::read_text(graph_path);
    test::SnowflakeFake& fake = fake_;
    c.set_up(fake);
    const auto run = corbel({"fetch"});
    EXPECT_EQ(run.exit_code, c.exit_code) << c.label << "\n" << run.out << run.err;
    for (const auto& part : c.said) {
      EXPECT_THAT(run.out + run.err, HasSubstr(part)) << c.label;
    }
    // A fetch that did not complete keeps the last graph byte for byte.
    if (c.exit_code != 0) {
      EXPECT_EQ(test::read_text(graph_path), before) << c.label;
    }
    fake.refuse_account_usage(false);
  }
}

}  // namespace
}  // namespace corbel
