// `corbel diff`, `plan` and `apply` through the built binary against the loopback Snowflake fake:
// the messages before a fetch and outside a project, no drift on files that match the account,
// one edit of an asset file planned, applied and gone from the next diff, the report of a refused
// statement, and an apply interrupted by a signal while the fake holds a statement.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "e2e/report_texts.hpp"
#include "e2e/snowflake_project.hpp"
#include "support/background_process.hpp"

namespace corbel {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;

using test::kDiffHint;
using test::kNoDrift;
using test::kPlanHint;

class DiffPlanApply : public test::SnowflakeProject {
 protected:
  // Project files that say what the fake account holds.
  void write_matching_files() const {
    write_matching_groups_and_users();
    write("assets/sf/SALES.yaml",
          "identifier: {name: SALES, asset type: DATABASE, connector: sf, id: x}\n"
          "policies:\n  - {groups: [sf::READER], privileges: [USAGE]}\n");
    write("assets/sf/SALES/PUBLIC/ORDERS.yaml",
          "identifier: {name: SALES/PUBLIC/ORDERS, asset type: TABLE, connector: sf, id: x}\n"
          "policies:\n  - {groups: [sf::READER], privileges: [SELECT]}\n");
    // The schema holds no grant; it has its file all the same, as after a bootstrap.
    write("assets/sf/SALES/PUBLIC.yaml",
          "identifier: {name: SALES/PUBLIC, asset type: SCHEMA, connector: sf, id: x}\n");
  }

  // The matching files, and a new group AUDITOR that may use the database: apply creates the
  // role in its second list and grants the privilege in its third.
  void write_files_with_a_new_group() const {
    write_matching_files();
    write("groups/groups.yaml",
          "- name: sf::ANALYST\n"
          "  member of: [sf::READER]\n"
          "- name: sf::READER\n"
          "- name: sf::AUDITOR\n");
    write("assets/sf/SALES.yaml",
          "identifier: {name: SALES, asset type: DATABASE, connector: sf, id: x}\n"
          "policies:\n  - {groups: [sf::READER], privileges: [USAGE]}\n"
          "  - {groups: [sf::AUDITOR], privileges: [USAGE]}\n");
  }

  // The binary running in the project while the test goes on.
  std::unique_ptr<test::BackgroundProcess> start(const std::vector<std::string>& args) const {
    test::RunOptions options;
    options.cwd = project_.path();
    options.env["HOME"] = home_.path().string();
    return std::make_unique<test::BackgroundProcess>(CORBEL_BINARY, args, options);
  }

  // Starts `apply -n` and waits until the fake holds its CREATE ROLE statement.
  std::unique_ptr<test::BackgroundProcess> apply_held_at_create_role() {
    EXPECT_EQ(corbel({"fetch"}).exit_code, 0);
    write_files_with_a_new_group();
    fake_.reset_records();
    fake_.hold_statements("CREATE ROLE");
    auto apply = start({"apply", "-n"});
    EXPECT_TRUE(test::eventually([&] { return fake_.held() == 1; }, 60s))
        << apply->out() << apply->err();
    return apply;
  }

  static bool noticed_interrupt(const test::BackgroundProcess& apply) {
    return test::eventually([&] { return apply.err().find(kInterruptNotice) != std::string::npos; },
                            60s);
  }

  static constexpr const char* kInterruptNotice =
      "Interrupted: sending no further changes; waiting for the answers to those already sent "
      "(interrupt again to end at once)\n";
  static constexpr const char* kFetchAdvice =
      "The changes that were sent may have taken effect, those of unknown outcome included. Run "
      "`corbel fetch` to read the current state of the platforms, then `corbel plan` to see what "
      "is left to apply.\n";

  // The report of an apply that `signal` interrupted while its CREATE ROLE had no final answer.
  static std::string create_role_unknown_report(const std::string& signal) {
    return "Apply interrupted by " + signal +
           ": no further changes were sent.\n"
           "\nsf:\n"
           "1 sent: 0 successful, 0 failed, 1 unknown (no answer yet)\n"
           "1 not sent\n"
           "unknown (no answer yet):\n"
           "  CREATE ROLE \"AUDITOR\";\n\n" +
           std::string(kFetchAdvice);
  }

  std::vector<std::string> statements_with(const std::string& word) const {
    std::vector<std::string> found;
    for (const auto& s : fake_.statements()) {
      if (s.find(word) != std::string::npos) found.push_back(s);
    }
    return found;
  }
};

TEST_F(DiffPlanApply, BeforeAnyFetchTheHintIsFollowedByTheGraphError) {
  write_matching_files();
  auto diff = corbel({"diff"});
  EXPECT_EQ(diff.exit_code, 1);
  EXPECT_EQ(diff.out, kDiffHint);
  EXPECT_THAT(diff.err,
              HasSubstr("unable to find an existing access graph; try running `corbel fetch`"));

  auto plan = corbel({"plan"});
  EXPECT_EQ(plan.exit_code, 1);
  EXPECT_EQ(plan.out, kPlanHint);
  EXPECT_THAT(plan.err,
              HasSubstr("unable to find an existing access graph; try running `corbel fetch`"));
}

// Neither command reaches a platform: without credentials what is missing is the graph of a fetch.
TEST_F(DiffPlanApply, WithoutCredentialsTheMissingGraphIsNamed) {
  std::filesystem::remove(credentials_path());
  for (const std::string command : {"diff", "plan"}) {
    auto run = corbel({command});
    EXPECT_EQ(run.exit_code, 1) << command;
    EXPECT_THAT(run.err,
                HasSubstr("unable to find an existing access graph; try running `corbel fetch`"))
        << command;
    EXPECT_THAT(run.err, Not(HasSubstr(credentials_path().string()))) << command;
    EXPECT_THAT(run.err, Not(HasSubstr("make sure you are in a Corbel project directory")))
        << command;
  }
}

TEST_F(DiffPlanApply, AnEditIsPlannedAppliedAndThenGone) {
  ASSERT_EQ(corbel({"fetch"}).exit_code, 0);
  write_matching_files();

  auto diff = corbel({"diff"});
  ASSERT_EQ(diff.exit_code, 0) << diff.err;
  EXPECT_EQ(diff.out, kDiffHint + kNoDrift);
  auto plan = corbel({"plan"});
  ASSERT_EQ(plan.exit_code, 0) << plan.err;
  EXPECT_EQ(plan.out, kPlanHint + "No changes found\n");

  // READER no longer uses the database.
  write("assets/sf/SALES.yaml",
        "identifier: {name: SALES, asset type: DATABASE, connector: sf, id: x}\n");
  diff = corbel({"diff"});
  ASSERT_EQ(diff.exit_code, 0) << diff.err;
  EXPECT_THAT(diff.out, HasSubstr("\nPOLICIES\n──────────────────\n"
                                  "asset: sf::SALES (DATABASE)\n"
                                  "  - group: sf::READER\n"
                                  "    privileges:\n"
                                  "      - USAGE\n\n"));
  plan = corbel({"plan"});
  ASSERT_EQ(plan.exit_code, 0) << plan.err;
  EXPECT_EQ(plan.out,
            kPlanHint + "sf:\n  REVOKE ALL ON DATABASE \"SALES\" FROM ROLE \"READER\"\n\n\n\n");

  fake_.reset_records();
  auto apply = corbel({"apply", "-n"});
  ASSERT_EQ(apply.exit_code, 0) << apply.out << apply.err;
  EXPECT_EQ(statements_with("REVOKE"),
            std::vector<std::string>{"REVOKE ALL ON DATABASE \"SALES\" FROM ROLE \"READER\""});
  // The statement as the plan shows it, with its outcome, then the summary.
  EXPECT_THAT(apply.out, ::testing::StartsWith(
                             "sf:\n  REVOKE ALL ON DATABASE \"SALES\" FROM ROLE \"READER\"\n"
                             "  => succeeded\n\nsf:\n1 successful queries\n0 failed queries\n\n"
                             "Fetching updated state\n"));
  // The refetch's own lines come before the report of what is left, and the line on the view
  // that shows privileges late after it.
  EXPECT_THAT(apply.out, ::testing::EndsWith(kNoDrift + test::kPrivilegeLagLine));

  // Nothing is left to do.
  fake_.reset_records();
  apply = corbel({"apply"});
  ASSERT_EQ(apply.exit_code, 0) << apply.out << apply.err;
  EXPECT_THAT(statements_with("REVOKE"), ::testing::IsEmpty());
  EXPECT_THAT(statements_with("GRANT "), ::testing::IsEmpty());
}

TEST_F(DiffPlanApply, AFailedStatementMakesTheApplyFail) {
  ASSERT_EQ(corbel({"fetch"}).exit_code, 0);
  write_matching_files();
  write("assets/sf/SALES.yaml",
        "identifier: {name: SALES, asset type: DATABASE, connector: sf, id: x}\n");
  fake_.answer_statements("REVOKE ALL ON DATABASE \"SALES\" FROM ROLE \"READER\"",
                          {422, R"({"code": "003001", "message": "Insufficient privileges"})"});
  auto apply = corbel({"apply", "-n"});
  EXPECT_EQ(apply.exit_code, 1) << apply.out;
  EXPECT_THAT(apply.out, HasSubstr("sf:\n"));
  EXPECT_THAT(apply.err, HasSubstr("1 change failed to apply (1 on sf)"));
}

// The SQL API answers 202 for a statement still running: only the answer of its status request
// says whether it was done.
TEST_F(DiffPlanApply, AStatementAnswered202IsReportedAsItsPollEnds) {
  struct Case {
    const char* label;
    std::optional<test::SnowflakeAnswer> failure;
    int exit_code;
    const char* ending;
  };
  // The failure first: it leaves the grant for the second case to revoke.
  const std::vector<Case> cases = {
      {"failed",
       test::SnowflakeAnswer{422, R"({"code": "003001", "message": "Insufficient privileges", )"
                                  R"("sqlState": "42501"})"},
       1, "  => failed\n"},
      {"finished", std::nullopt, 0, "  => succeeded\n"},
  };
  ASSERT_EQ(corbel({"fetch"}).exit_code, 0);
  const std::string revoke = "REVOKE ALL ON DATABASE \"SALES\" FROM ROLE \"READER\"";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    write_matching_files();
    write("assets/sf/SALES.yaml",
          "identifier: {name: SALES, asset type: DATABASE, connector: sf, id: x}\n");
    fake_.answer_statements_later("REVOKE ALL ON DATABASE", 1, c.failure, 1);
    fake_.reset_records();
    auto apply = corbel({"apply", "-n"});
    EXPECT_EQ(apply.exit_code, c.exit_code) << apply.out << apply.err;
    EXPECT_THAT(apply.out, HasSubstr("sf:\n  " + revoke + "\n" + c.ending)) << apply.out;
    // The statement's status request went out before its ending was known.
    const auto requests = fake_.requests();
    const auto post = std::find_if(requests.begin(), requests.end(),
                                   [&](const auto& r) { return r.statement == revoke; });
    ASSERT_NE(post, requests.end());
    EXPECT_TRUE(std::any_of(post, requests.end(), [](const auto& r) {
      return r.method == "GET" && r.path.starts_with("/api/v2/statements/01b0-") &&
             r.path.find("partition") == std::string::npos;
    }));
    if (c.failure) {
      EXPECT_THAT(apply.err, HasSubstr("1 change failed to apply (1 on sf)"));
      EXPECT_THAT(apply.err, HasSubstr("Insufficient privileges (code 003001)"));
      ASSERT_EQ(corbel({"fetch"}).exit_code, 0);
      EXPECT_THAT(corbel({"plan"}).out, HasSubstr(revoke)) << "the grant is still held";
    } else {
      EXPECT_THAT(corbel({"plan"}).out, Not(HasSubstr(revoke)));
    }
  }
}

// A statement still running when the apply is interrupted has no known outcome.
TEST_F(DiffPlanApply, AStatementStillRunningWhenInterruptedIsReportedAsUnknown) {
  ASSERT_EQ(corbel({"fetch"}).exit_code, 0);
  write_files_with_a_new_group();
  fake_.reset_records();
  fake_.answer_statements_later("CREATE ROLE", 1000000);
  auto apply = start({"apply", "-n"});
  ASSERT_TRUE(test::eventually(
      [&] {
        const auto requests = fake_.requests();
        return std::any_of(requests.begin(), requests.end(),
                           [](const auto& r) { return r.method == "GET"; });
      },
      60s))
      << apply->out() << apply->err();
  apply->send_signal(SIGINT);
  EXPECT_EQ(apply->wait(60s), 130) << apply->out() << apply->err();
  EXPECT_THAT(apply->out(), HasSubstr(create_role_unknown_report("SIGINT")));
  EXPECT_THAT(apply->out(), Not(HasSubstr("=> succeeded")));
}

TEST_F(DiffPlanApply, AFailedStatementIsReportedWithItsTextAndThePlatformsMessage) {
  ASSERT_EQ(corbel({"fetch"}).exit_code, 0);
  write_matching_files();
  write("assets/sf/SALES.yaml",
        "identifier: {name: SALES, asset type: DATABASE, connector: sf, id: x}\n");
  // The message holds a line break and an escape sequence that would clear the screen.
  fake_.answer_statements(
      "REVOKE ALL ON DATABASE",
      {422, R"({"code": "003001", "message": "SQL access control error:\nInsufficient )"
            R"(privileges \u001b[2J to operate on database 'SALES'", "sqlState": "42501"})"});
  auto apply = corbel({"apply", "-n"});
  EXPECT_EQ(apply.exit_code, 1) << apply.out << apply.err;
  EXPECT_THAT(apply.err,
              HasSubstr("error corbel_snowflake: failed statement: REVOKE ALL ON DATABASE "
                        "\"SALES\" FROM ROLE \"READER\" -- error: HTTP status client error (422 "
                        "Unprocessable Entity) for url (" +
                        fake_.url() + "?requestId="))
      << apply.err;
  // The submission's address carries the statement's request id.
  EXPECT_THAT(apply.err,
              ::testing::ContainsRegex("\\?requestId=[0-9a-f-]{36}\\): SQL access control error:"))
      << apply.err;
  EXPECT_THAT(apply.err,
              HasSubstr("): SQL access control error:\\nInsufficient privileges \\u{1b}[2J "
                        "to operate on database 'SALES' (code 003001)\n"))
      << apply.err;
  EXPECT_EQ(apply.out.find('\x1b'), std::string::npos);
  // Neither the key nor a token reaches the output.
  EXPECT_EQ((apply.out + apply.err).find("PRIVATE KEY"), std::string::npos);
  EXPECT_EQ((apply.out + apply.err).find("Bearer"), std::string::npos);
}

TEST_F(DiffPlanApply, AnInterruptStopsTheSendingAndReportsWhatWasSent) {
  auto apply = apply_held_at_create_role();
  apply->send_signal(SIGINT);
  ASSERT_TRUE(noticed_interrupt(*apply)) << apply->out() << apply->err();
  // The statement in flight is answered after the signal, and counts as done.
  fake_.release_held();
  EXPECT_EQ(apply->wait(60s), 130) << apply->out() << apply->err();
  EXPECT_THAT(apply->out(), HasSubstr("Apply interrupted by SIGINT: no further changes were sent.\n"
                                      "\nsf:\n"
                                      "1 sent: 1 successful, 0 failed, 0 unknown (no answer yet)\n"
                                      "1 not sent\n\n" +
                                      std::string(kFetchAdvice)));
  EXPECT_THAT(apply->out(), Not(HasSubstr("Fetching updated state")));
  EXPECT_EQ(fake_.statements(), std::vector<std::string>{"CREATE ROLE \"AUDITOR\";"});
}

TEST_F(DiffPlanApply, AStatementStillUnansweredAfterTheWaitIsReportedAsUnknown) {
  auto apply = apply_held_at_create_role();
  apply->send_signal(SIGTERM);
  EXPECT_EQ(apply->wait(60s), 143) << apply->out() << apply->err();
  EXPECT_THAT(apply->err(), HasSubstr(kInterruptNotice));
  EXPECT_THAT(apply->out(), HasSubstr(create_role_unknown_report("SIGTERM")));
  EXPECT_EQ(fake_.statements(), std::vector<std::string>{"CREATE ROLE \"AUDITOR\";"});
}

TEST_F(DiffPlanApply, ASecondSignalEndsTheApplyAtOnce) {
  auto apply = apply_held_at_create_role();
  apply->send_signal(SIGINT);
  ASSERT_TRUE(noticed_interrupt(*apply)) << apply->out() << apply->err();
  // The second signal's own status: the wait for the held statement did not run out.
  apply->send_signal(SIGTERM);
  EXPECT_EQ(apply->wait(60s), 143) << apply->out() << apply->err();
  EXPECT_THAT(apply->out(), Not(HasSubstr("Apply interrupted")));
  EXPECT_EQ(fake_.held(), 1);
}

// Opening the project for diff and plan: only a missing (or unreadable) configuration file sends
// the user to a project directory; otherwise the loader's own error is shown.
class ProjectLoadErrors : public test::ProjectWithHome {};

TEST_F(ProjectLoadErrors, TheHintOnlyWhenTheConfigurationFileIsMissing) {
  const std::string hint =
      "unable to find corbel_config.yaml - make sure you are in a Corbel project directory, or "
      "create a new project by running `corbel new`";
  struct Case {
    const char* label;
    std::function<void()> set_up;
    // Expected in the error output; the hint is expected there exactly when `hint` is true.
    std::string shown;
    bool hint;
  };
  const std::string tableau = "\n  tab:\n    type: tableau\n";
  const std::string unreachable =
      "tab:\n  server_name: \"127.0.0.1:1\"\n  site_name: sales\n"
      "  login_method: personal_access_token\n  token_name: ci\n  secret: s3cret-e2e\n";
  const std::vector<Case> cases = {
      {"no configuration file", [&] { write_credentials(unreachable); }, hint, true},
      {"the configuration is a directory",
       [&] {
         std::filesystem::create_directories(project_.path() / "corbel_config.yaml");
         write_credentials(unreachable);
       },
       hint, true},
      {"the configuration is not YAML",
       [&] {
         write("corbel_config.yaml", "version: '0.0.1'\nname: p\nconnectors: [\n");
         write_credentials(unreachable);
       },
       "Error: corbel_config.yaml: did not find expected node content at line 4 column 1\n", false},
      // Neither command talks to the server: what is missing is the graph of a fetch.
      {"no credentials file", [&] { write_config(tableau); },
       "Error: unable to find an existing access graph; try running `corbel fetch`\n", false},
      {"the Tableau server cannot be reached",
       [&] {
         write_config(tableau);
         write_credentials(unreachable);
       },
       "Error: unable to find an existing access graph; try running `corbel fetch`\n", false},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(project_.path() / "corbel_config.yaml");
    std::filesystem::remove_all(credentials_path());
    c.set_up();
    for (const std::string command : {"diff", "plan"}) {
      auto run = corbel({command});
      EXPECT_EQ(run.exit_code, 1) << c.label << ", " << command;
      EXPECT_THAT(run.err, HasSubstr(c.shown)) << c.label << ", " << command;
      if (!c.hint) {
        EXPECT_THAT(run.err, Not(HasSubstr(hint))) << c.label << ", " << command;
      }
      EXPECT_EQ(run.err.find("s3cret-e2e"), std::string::npos) << c.label << ", " << command;
    }
  }
}

}  // namespace
}  // namespace corbel
