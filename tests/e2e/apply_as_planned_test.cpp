// `corbel apply` through the built binary ends where its plan says, sends each change once and
// says how it ended: changes between Allow and Deny on a Tableau site (users and groups, asset and
// default permissions, both ways); a statement whose answer is lost on a reused connection; a
// closing fetch that fails; a renamed role or group whose grant fails; two applies at once. Each
// case checks the platform's state afterwards, the changes the apply printed and its exit status.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "e2e/snowflake_project.hpp"
#include "e2e/tableau_project.hpp"
#include "fakes/tableau_fake.hpp"
#include "support/background_process.hpp"
#include "support/project_with_home.hpp"

namespace corbel {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kFlipSecret = "pat-secret-flips-31";

// Swaps every "AllowRead" and "DenyRead" of a text.
std::string swap_modes(std::string text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    if (text.compare(i, 9, "AllowRead") == 0) {
      out += "DenyRead";
      i += 9;
    } else if (text.compare(i, 8, "DenyRead") == 0) {
      out += "AllowRead";
      i += 8;
    } else {
      out += text[i++];
    }
  }
  return out;
}

class TableauFlips : public test::ProjectWithHome {
 protected:
  void SetUp() override {
    fake_.accept_token("ci", kFlipSecret);
    test::finance_site(fake_);
    {
      auto site = fake_.site();
      site->permissions = {
          {"workbooks/w1",
           json::array({test::tableau_grantee_entry("user", "u1", {{"Read", "Allow"}}),
                        test::tableau_grantee_entry("group", "g1", {{"Read", "Deny"}})})}};
      site->default_permissions = {
          {"p1/workbooks",
           json::array({test::tableau_grantee_entry("user", "u1", {{"Read", "Deny"}}),
                        test::tableau_grantee_entry("group", "g1", {{"Read", "Allow"}})})}};
    }
    write_config("\n  tab:\n    type: tableau\n");
    write_credentials(test::tableau_token_credentials(fake_, kFlipSecret));
  }

  test::ProcessResult run(std::vector<std::string> args) {
    return corbel(std::move(args),
                  {{"SSL_CERT_FILE", fake_.ca_bundle_path().string()}, {"NO_COLOR", "1"}});
  }

  test::TableauFake fake_;
};

// Every mode turns into the other: Tableau ignores a PUT of a capability the grantee still holds,
// so only removals that end before the PUT leave the new modes.
TEST_F(TableauFlips, EveryChangeOfModeEndsInTheNewMode) {
  auto r = run({"fetch"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  r = run({"bootstrap", "-n"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  for (const std::string file :
       {"assets/tab/Finance (project)/Rev (workbook)/Rev (workbook).yaml",
        "assets/tab/Finance (project)/Finance (project).yaml", "users/alice@example.com.yaml"}) {
    if (std::filesystem::exists(project_ / file)) write(file, swap_modes(read(file)));
  }
  r = run({"plan"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const std::string plan = r.out;

  fake_.reset_records();
  r = run({"apply"});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(fake_.site()->permissions["workbooks/w1"],
            json::array({test::tableau_grantee_entry("user", "u1", {{"Read", "Deny"}}),
                         test::tableau_grantee_entry("group", "g1", {{"Read", "Allow"}})}));
  EXPECT_EQ(fake_.site()->default_permissions["p1/workbooks"],
            json::array({test::tableau_grantee_entry("user", "u1", {{"Read", "Allow"}}),
                         test::tableau_grantee_entry("group", "g1", {{"Read", "Deny"}})}));
  // Each request printed as the plan shows it, with its outcome; a PUT after the removals it
  // waits for.
  const std::string site = "https://" + fake_.server_name() + "/api/3.16/sites/site-1/";
  const std::string removal =
      "  DELETE " + site + "workbooks/w1/permissions/users/u1/Read/Allow?pageSize=1000\n";
  const std::string put = "  PUT " + site + "workbooks/w1/permissions?pageSize=1000\n";
  EXPECT_THAT(plan, HasSubstr(removal));
  // The workbooks' defaults are the views' too: their PUT is planned and sent once.
  const std::string default_put =
      "  PUT " + site + "projects/p1/default-permissions/workbooks?pageSize=1000\n";
  EXPECT_EQ(plan.find(default_put), plan.rfind(default_put)) << plan;
  EXPECT_EQ(r.out.find(default_put), r.out.rfind(default_put));
  EXPECT_THAT(r.out, HasSubstr(removal + "  => succeeded\n"));
  ASSERT_THAT(r.out, HasSubstr(put));
  EXPECT_LT(r.out.find(removal), r.out.find(put));
  EXPECT_THAT(r.out, HasSubstr("  DELETE " + site +
                               "projects/p1/default-permissions/workbooks/groups/g1/Read/Allow"
                               "?pageSize=1000\n"
                               "  => succeeded\n"));
  EXPECT_THAT(r.out, HasSubstr("0 failed requests"));
  r = run({"plan"});
  EXPECT_THAT(r.out, Not(HasSubstr("PUT "))) << r.out;
}

// Finance becomes Finances: a new group, its member and permissions, and the old group deleted.
// The new group's membership is refused: the old group is kept with its member and its
// permissions, its deletion is shown as not sent and the run fails.
TEST_F(TableauFlips, ARenameWhoseRequestFailsKeepsTheOldGroupWithItsMembers) {
  auto r = run({"fetch"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  r = run({"bootstrap", "-n"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  r = run({"rename", "group", "tab::Finance", "tab::Finances"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  r = run({"plan"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const std::string site = "https://" + fake_.server_name() + "/api/3.16/sites/site-1/";
  const std::string deletion = "  DELETE " + site + "groups/g1?pageSize=1000\n";
  // The deletion is planned after every other request.
  ASSERT_THAT(r.out, HasSubstr(deletion));
  for (const char* other : {"  POST ", "  PUT "}) {
    EXPECT_GT(r.out.find(deletion), r.out.rfind(other)) << other << r.out;
  }

  fake_.control({.method = "POST",
                 .route = "groups/created-group-1/users",
                 .status = 403,
                 .body = R"({"error":{"code":"403011","summary":"Forbidden","detail":"no"}})"});
  fake_.reset_records();
  r = run({"apply", "-n"});
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  for (const auto& request : fake_.requests()) {
    EXPECT_FALSE(request.method == "DELETE" && request.route == "groups/g1") << request.route;
  }
  const auto groups = fake_.site()->groups;
  EXPECT_NE(std::find(groups.begin(), groups.end(), test::tableau_group_item("g1", "Finance")),
            groups.end());
  EXPECT_EQ(fake_.site()->group_members["g1"], std::vector<std::string>{"u1"});
  const auto kept = fake_.site()->permissions["workbooks/w1"];
  EXPECT_NE(std::find(kept.begin(), kept.end(),
                      test::tableau_grantee_entry("group", "g1", {{"Read", "Deny"}})),
            kept.end())
      << kept.dump();
  EXPECT_THAT(r.out, HasSubstr("  POST " + site + "groups/created-group-1/users?pageSize=1000\n"));
  // Under the failed request's line, the answer's status and detail.
  EXPECT_THAT(r.out, ::testing::ContainsRegex("  => failed\n     [^\n]*403 Forbidden[^\n]*no"))
      << r.out;
  EXPECT_THAT(r.out, HasSubstr(deletion + "  => not sent: an earlier change failed\n"));
  EXPECT_THAT(r.err, HasSubstr("request not sent: DELETE " + site + "groups/g1?pageSize=1000"));
  EXPECT_THAT(r.err, HasSubstr("failed to apply"));
}

class SnowflakeApplyAsPlanned : public test::SnowflakeProject {
 protected:
  void SetUp() override {
    SnowflakeProject::SetUp();
    ASSERT_EQ(corbel({"fetch"}).exit_code, 0);
    ASSERT_EQ(corbel({"bootstrap", "-n"}).exit_code, 0);
    // ANALYST becomes ANALYSTS: a new role, its grants to ALICE and from READER, the old dropped.
    ASSERT_EQ(corbel({"rename", "group", "sf::ANALYST", "sf::ANALYSTS"}).exit_code, 0);
    fake_.reset_records();
  }

  test::ProcessResult apply(std::vector<std::string> args = {"apply"}) {
    return corbel(std::move(args), {{"NO_COLOR", "1"}});
  }

  // The change statements the account ran, each once or more.
  std::vector<std::string> changes_run() const {
    std::vector<std::string> out;
    for (const auto& s : fake_.executed_statements()) {
      if (!s.starts_with("SHOW") && !s.starts_with("select ")) out.push_back(s);
    }
    return out;
  }
  static bool each_once(std::vector<std::string> statements) {
    std::sort(statements.begin(), statements.end());
    return std::adjacent_find(statements.begin(), statements.end()) == statements.end();
  }
  bool alice_holds(const std::string& role) const {
    const auto grants = fake_.account().role_grants;
    return std::find(grants.begin(), grants.end(),
                     test::FakeAccount::RoleGrant{role, "USER", "ALICE"}) != grants.end();
  }
};

// The connection a grant goes out on closes after the account ran it: the statement is sent again
// only by the retry policy, under its first request id with retry=true, and runs once.
TEST_F(SnowflakeApplyAsPlanned, AStatementWhoseAnswerIsLostOnAReusedConnectionRunsOnce) {
  fake_.close_reused_connections("GRANT ROLE", 1);
  const auto r = apply();
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_THAT(r.out + r.err, HasSubstr("Retry attempt #0"));
  std::size_t retries = 0;
  for (const auto& request : fake_.requests()) {
    if (request.path.find("&retry=true") != std::string::npos) ++retries;
  }
  EXPECT_EQ(retries, 1u);
  EXPECT_TRUE(each_once(changes_run())) << ::testing::PrintToString(changes_run());
  EXPECT_TRUE(alice_holds("ANALYSTS"));
  EXPECT_THAT(r.out, HasSubstr("  GRANT ROLE \"ANALYSTS\" TO USER \"ALICE\";\n  => succeeded\n"));
}

// The grant of the new role fails: the old role is kept, so ALICE keeps her access, the drop is
// shown as not sent and the run fails.
TEST_F(SnowflakeApplyAsPlanned, ARenameWhoseGrantFailsKeepsTheOldRole) {
  fake_.answer_statements("TO USER \"ALICE\"", {422, R"({"message":"Insufficient privileges"})"});
  const auto r = apply({"apply", "-n"});
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_TRUE(alice_holds("ANALYST"));
  for (const auto& statement : fake_.statements()) {
    EXPECT_THAT(statement, Not(HasSubstr("DROP ROLE"))) << statement;
  }
  EXPECT_THAT(r.out, HasSubstr("  GRANT ROLE \"ANALYSTS\" TO USER \"ALICE\";\n  => failed\n"));
  EXPECT_THAT(r.out,
              HasSubstr("  DROP ROLE \"ANALYST\";\n  => not sent: an earlier change failed\n"));
  EXPECT_THAT(r.err, HasSubstr("failed to apply"));
}

// Each failed statement is followed, under its line, by the platform's error for it: the answer's
// status, message and code; the statements that succeeded have none.
TEST_F(SnowflakeApplyAsPlanned, AFailedStatementShowsThePlatformsErrorUnderItsLine) {
  fake_.answer_statements(
      "TO USER \"ALICE\"",
      {422, R"({"code":"003001","message":"Insufficient privileges \u001b[2J on role 'ANALYSTS'",)"
            R"("sqlState":"42501"})"});
  const auto r = apply({"apply", "-n"});
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  const std::string failed = "  GRANT ROLE \"ANALYSTS\" TO USER \"ALICE\";\n  => failed\n     ";
  const auto at = r.out.find(failed);
  ASSERT_NE(at, std::string::npos) << r.out;
  const std::string reason =
      r.out.substr(at + failed.size(), r.out.find('\n', at + failed.size()) - at - failed.size());
  EXPECT_THAT(reason, HasSubstr("(422 Unprocessable Entity)")) << reason;
  EXPECT_THAT(reason, HasSubstr("): Insufficient privileges \\u{1b}[2J on role 'ANALYSTS' (code "
                                "003001)"))
      << reason;
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
  EXPECT_THAT(r.out, Not(HasSubstr("=> succeeded\n     ")));
}

// The changes went out, but the fetch of the state they left fails: the run says why, naming the
// connector, and does not end as a success.
TEST_F(SnowflakeApplyAsPlanned, AClosingFetchThatFailsEndsTheRunWithItsCause) {
  fake_.answer_statements("SHOW USERS", {403, R"({"message":"Access denied"})"});
  const auto r = apply({"apply", "-n"});
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_TRUE(alice_holds("ANALYSTS"));
  EXPECT_THAT(r.err, HasSubstr("Error: unable to perform fetch"));
  EXPECT_THAT(r.err, HasSubstr("1 read of sf failed"));
  EXPECT_THAT(r.out, HasSubstr("  => succeeded\n"));
}

// A second apply started while the first is sending waits for it, then finds nothing left to do:
// every statement runs once.
TEST_F(SnowflakeApplyAsPlanned, TwoAppliesAtOnceSendEachStatementOnce) {
  fake_.hold_statements("GRANT ROLE");
  test::RunOptions options;
  options.cwd = project_.path();
  options.env = {{"HOME", home_.path().string()}, {"NO_COLOR", "1"}};
  test::BackgroundProcess first(CORBEL_BINARY, {"apply"}, options);
  ASSERT_TRUE(test::eventually([&] { return fake_.held() > 0; }, 30s)) << first.err();
  test::BackgroundProcess second(CORBEL_BINARY, {"apply"}, options);
  EXPECT_TRUE(test::eventually(
      [&] {
        return second.err().find("Waiting for another corbel run (pid ") != std::string::npos;
      },
      20s))
      << second.err();
  fake_.release_held();
  EXPECT_EQ(first.wait(60s), 0) << first.out() << first.err();
  EXPECT_EQ(second.wait(60s), 0) << second.out() << second.err();
  EXPECT_TRUE(each_once(changes_run())) << ::testing::PrintToString(changes_run());
  EXPECT_TRUE(alice_holds("ANALYSTS"));
  EXPECT_THAT(second.out(), Not(HasSubstr("=> succeeded")));
}

}  // namespace
}  // namespace corbel
