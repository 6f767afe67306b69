/*
 * Sends change statements through a connector to a fake Snowflake endpoint, then checks what the
 * fake received, what the apply returned and what the fake's account holds afterwards. Both
 * fixtures build a new connector against their own fake in SetUp, with hooks that record pauses.
 * Tests of running statements keep one order: hold answers in the fake, start the apply on a
 * second thread, wait for the expected number held, release, join, and then read the outcome. The
 * later tests add the text rules: a trailing comment is cut before sending, names are shown
 * escaped but sent raw, and a drop waits for the success of what precedes it.
 */
#include "snowflake/write/apply.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <stop_token>
#include <thread>

#include "fakes/snowflake_fake.hpp"
#include "snowflake/connector.hpp"
#include "snowflake/events.hpp"
#include "snowflake/snowflake_test_env.hpp"
#include "support/background_process.hpp"
#include "support/recording_sink.hpp"

namespace corbel::snowflake::write {
namespace {

using namespace std::chrono_literals;
using test::SnowflakeFake;

// The fake and the hooks are declared before the connector, so they are destroyed after it. The
// sleeper lambda inside the hooks points back at the `hooks` member, which therefore has to
// outlive whatever the connector keeps of it.
class ApplyTest : public ::testing::Test {
 protected:
  void SetUp() override { connector = fixtures::connector_for(fake, {}, {}, hooks.hooks()); }

  // The index follows the prefix directly: `numbered("CREATE ROLE B", 3)` gives B0, B1 and B2. A
  // caller that wants a space before the number puts it in the prefix.
  static std::vector<std::string> numbered(const std::string& prefix, int count) {
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) out.push_back(prefix + std::to_string(i));
    return out;
  }

  SnowflakeFake fake;
  fixtures::RecordingHooks hooks;
  std::unique_ptr<Connector> connector;
};

TEST_F(ApplyTest, NothingToDoSendsNothing) {
  const PrioritizedQueries none;
  EXPECT_TRUE(none.flatten().empty());
  // With no statements there is no request of any kind, yet the summary keeps both of its lines,
  // and zero failures count as success.
  const auto outcome = write::apply_queries(connector->client(), none);
  EXPECT_TRUE(fake.requests().empty());
  EXPECT_EQ(outcome, (core::connectors::ApplyResult{
                         .summary = "0 successful queries\n0 failed queries", .failed = 0}));
  EXPECT_TRUE(outcome.succeeded());
}

// The three lists hold 2, 3 and 12 statements, 17 in all. The last is longer than the limit of
// five, so it is the one that can show the limit both reached and kept.
TEST_F(ApplyTest, ListsRunInTurnWithAtMostFiveStatementsInFlight) {
  const PrioritizedQueries queries{numbered("GRANT OWNERSHIP ON ROLE A", 2),
                                   numbered("CREATE ROLE B", 3), numbered("GRANT SELECT C", 12)};
  EXPECT_EQ(queries.flatten().size(), 17u);
  EXPECT_EQ(queries.flatten().front(), "GRANT OWNERSHIP ON ROLE A0");
  EXPECT_EQ(queries.flatten().back(), "GRANT SELECT C11");
  // The grants get no answer until five of them are out. The runner takes a list's statements in
  // list order and a sixth only once one of the five has ended, so the five held are the first
  // five of the list, and the lists before it have ended.
  fake.hold_statements("GRANT SELECT C");
  // Written by the applying thread and read after the join. It is declared before the jthread
  // because the thread's destructor joins, and the lambda must still have its target then.
  core::connectors::ApplyResult outcome;
  std::jthread applying([&] { outcome = write::apply_queries(connector->client(), queries); });
  // EXPECT and not ASSERT: on a timeout the test must go on to release the held statements.
  // Returning here would leave the jthread's destructor waiting for an apply that gets no answers.
  EXPECT_TRUE(test::eventually([&] { return fake.held() == 5; }, 30s));
  // Copied before the release, so it holds the 2 + 3 statements of the finished lists and the five
  // held grants, ten in all.
  const auto while_held = fake.requests();
  fake.release_held();
  applying.join();
  EXPECT_EQ(outcome.summary, "17 successful queries\n0 failed queries");

  const auto requests = fake.requests();
  ASSERT_EQ(requests.size(), 17u);
  int peak = 0;
  for (std::size_t i = 0; i < requests.size(); ++i) {
    // Requests 0 and 1 belong to the first list, 2 to 4 to the second and 5 to 16 to the third.
    // Arrival order within a list can vary, so just the prefix is compared.
    const char* expected = i < 2 ? "GRANT OWNERSHIP" : i < 5 ? "CREATE ROLE" : "GRANT SELECT";
    EXPECT_TRUE(requests[i].statement.starts_with(expected)) << i << ": " << requests[i].statement;
    EXPECT_TRUE(requests[i].header("Authorization"));
    peak = std::max(peak, requests[i].in_flight);
  }
  // Equality checks both sides: a sixth statement in flight would give 6, and a runner that sends
  // one at a time would give 1.
  EXPECT_EQ(peak, 5);
  // Statements of a list start in list order: the first five of list 2 arrive before the sixth.
  ASSERT_EQ(while_held.size(), 10u);
  // The prefix "GRANT SELECT C" is 14 characters long, so `substr(14)` leaves the index: "GRANT
  // SELECT C3" gives 3. The five may arrive in any order, hence the check for below 5 instead of
  // for an exact value.
  for (std::size_t i = 5; i < 10; ++i) {
    EXPECT_LT(std::stoi(while_held[i].statement.substr(14)), 5) << while_held[i].statement;
  }
}

TEST_F(ApplyTest, FailuresAreCountedAndTheLaterListsStillRun) {
  // The rule matches on part of the text, so it hits one statement in the first list and one in
  // the last. Of five sent, two fail and three succeed.
  fake.answer_statements("FAILING", {422, R"({"message":"SQL compilation error"})"});
  fake.set_pending_polls(1);  // accepted statements count as successful
  const PrioritizedQueries queries{{"GRANT FAILING 1", "GRANT OK 1"},
                                   {"CREATE ROLE \"NEW\""},
                                   {"GRANT ROLE \"NEW\" TO USER \"JANE\"", "REVOKE FAILING 2"}};
  const auto result = write::apply_queries(connector->client(), queries);
  EXPECT_EQ(fake.statements().size(), 5u);
  // The result the front end turns into a failure status.
  EXPECT_FALSE(result.succeeded()) << "a failed apply was reported as success";
  EXPECT_EQ(result.failed, 2u);
  EXPECT_EQ(result.summary, "3 successful queries\n2 failed queries");
  // The fake applied the role changes to its account.
  const auto account = fake.account();
  // The account starts without roles. NEW is there because the second list ran after a failure in
  // the first, and JANE's grant because the third ran too.
  EXPECT_EQ(account.roles, std::vector<std::string>{"NEW"});
  ASSERT_EQ(account.role_grants.size(), 1u);
  EXPECT_EQ(account.role_grants[0].grantee, "JANE");
}

// The stop is asked for while five statements are in flight, so the test can tell apart those
// already sent, the rest of the same list and the list after it.
TEST_F(ApplyTest, AStopStartsNoFurtherStatementAndNoFurtherList) {
  std::stop_source stop;
  core::connectors::ApplyProgress progress(stop.get_token());
  fake.hold_statements("HELD");
  core::connectors::ApplyResult outcome;
  std::jthread applying([&] {
    // The empty first list is passed over without a request, so the seven held grants are the
    // first to go out.
    outcome = write::apply_queries(connector->client(),
                                   {{}, numbered("GRANT HELD ", 7), {"GRANT LATER"}}, progress);
  });
  EXPECT_TRUE(test::eventually([&] { return fake.held() == 5; }, 30s));
  // The stop has to come before the release. In the other order an ended statement would free a
  // place, and the sixth could start before the stop is seen.
  stop.request_stop();
  fake.release_held();
  applying.join();
  // The five in flight were answered and count; the other two and the last list were not sent.
  EXPECT_EQ(outcome.summary, "5 successful queries\n0 failed queries");
  EXPECT_EQ(fake.statements().size(), 5u);
  for (const auto& statement : fake.statements()) EXPECT_TRUE(statement.starts_with("GRANT HELD "));
  // Planned counts all of 0 + 7 + 1 statements, also those never started. The three left out are
  // neither succeeded nor failed; they show as planned minus sent.
  EXPECT_EQ(progress.counts(), (core::connectors::ApplyProgress::Counts{
                                   .planned = 8, .sent = 5, .succeeded = 5, .failed = 0}));
}

TEST_F(ApplyTest, RejectedTokenFailsEveryStatement) {
  // The connector signs with the right key, account and user but names `kFingerprint`, while the
  // fake expects another fingerprint, so each request is refused.
  fake.require_token(fixtures::test_key().public_pem, fixtures::kAccount, fixtures::kUser,
                     "SHA256:registered-elsewhere=");
  const auto outcome = write::apply_queries(
      connector->client(), {{}, {"CREATE ROLE \"A\"", "CREATE ROLE \"B\""}, {"GRANT X"}});
  EXPECT_EQ(outcome.summary, "0 successful queries\n3 failed queries");
  // Three statements make exactly three requests: a refused token is counted once per statement
  // and the runner still goes on to the next list.
  EXPECT_EQ(fake.requests().size(), 3u) << "401 is not retried";
}

TEST(ApplyErrors, MultiLineFormListsTheCauses) {
  std::exception_ptr error;
  try {
    try {
      throw Error("inner");
    } catch (...) {
      // `throw_with_nested` stores the exception being handled as the cause, so it must be called
      // inside the catch block of "inner".
      std::throw_with_nested(Error("outer"));
    }
  } catch (...) {
    error = std::current_exception();
  }
  // The outer message comes first and the cause is indented by four spaces under its heading. An
  // error without a cause gets neither heading nor blank line.
  EXPECT_EQ(multi_line_error(error), "outer\n\nCaused by:\n    inner");
  EXPECT_EQ(multi_line_error(std::make_exception_ptr(Error("alone"))), "alone");
}

}  // namespace
}  // namespace corbel::snowflake::write

namespace corbel::snowflake::write {
namespace {

// The statements of a role's removal and of privilege changes, as generated, sent through the
// fake in strict mode.
class ApplySentTextTest : public ::testing::Test {
 protected:
  // The account is filled before any statement is sent, since the tests name these roles, the user
  // and the table. MISSING, used further down, is deliberately not among the objects, so a grant
  // on it fails.
  void SetUp() override {
    test::FakeAccount account;
    account.roles = {"ADMIN", "OLD", "READER"};
    account.users = {{"JANE", "", "", "", "JANE", "JANE", false}};
    account.databases = {"SALES"};
    account.schemas = {{"SALES", "PUBLIC"}};
    account.objects = {{"SALES", "PUBLIC", "ORDERS", "TABLE"}};
    fake.set_account(account);
    fake.set_strict_statements(true);
    connector = fixtures::connector_for(fake, {}, {}, hooks.hooks());
  }

  SnowflakeFake fake;
  fixtures::RecordingHooks hooks;
  std::unique_ptr<Connector> connector;
};

TEST_F(ApplySentTextTest, TheOwnershipTransferGoesOutWithoutTheCommentThatThePlanShows) {
  const PrioritizedQueries queries{
      {"GRANT OWNERSHIP ON ROLE \"OLD\" TO \"ADMIN\"; --Only the owner of a role can drop it"},
      {"DROP ROLE \"OLD\";"},
      {}};
  const auto outcome = apply_queries(connector->client(), queries);
  EXPECT_EQ(outcome.summary, "2 successful queries\n0 failed queries");
  // The cut takes the space before the dashes too and leaves the semicolon as the last character.
  EXPECT_EQ(fake.statements(),
            (std::vector<std::string>{"GRANT OWNERSHIP ON ROLE \"OLD\" TO \"ADMIN\";",
                                      "DROP ROLE \"OLD\";"}));
  EXPECT_TRUE(fake.rejected_statements().empty());
}

// A rename: the new role is made and granted, and the old one dropped only when every statement
// before the drop succeeded, so that no prefix of the run leaves a member without either role.
TEST_F(ApplySentTextTest, ARoleIsDroppedOnlyOnceEveryStatementBeforeItSucceeded) {
  // Both passes share one fake, and the first one really drops OLD. The second would start from
  // the wrong state without the resets below.
  for (const bool grant_fails : {false, true}) {
    // Starts from the current account so that users and objects stay, and puts back just what a
    // run changes: the roles, the memberships and the dropped roles.
    test::FakeAccount account = fake.account();
    account.roles = {"ADMIN", "OLD", "READER"};
    account.role_grants = {{"OLD", "USER", "JANE"}};
    account.dropped_roles.clear();
    fake.set_account(account);
    // Clears the statements of the previous pass; the counts below are for one pass.
    fake.reset_records();
    if (grant_fails) {
      // "TO USER" occurs in the membership grant alone, so the ownership transfer and the new role
      // still succeed.
      fake.answer_statements("TO USER", {422, R"({"message":"Insufficient privileges"})"}, 1);
    }
    const PrioritizedQueries queries{
        .before_role_removal = {"GRANT OWNERSHIP ON ROLE \"OLD\" TO \"ADMIN\";"},
        .roles = {"CREATE ROLE \"NEW\";"},
        .grants = {"GRANT ROLE \"NEW\" TO USER \"JANE\";"},
        .role_removal = {"DROP ROLE \"OLD\";"}};
    test::RecordingSink sink;
    const auto result = apply_queries(connector->client(), queries, sink);
    const auto said = sink.events_of<events::Event>();
    const auto roles = fake.account().roles;
    const bool old_kept = std::find(roles.begin(), roles.end(), "OLD") != roles.end();
    if (grant_fails) {
      // The withheld drop counts as failed although it was never sent: four planned, two
      // succeeded, two failed, but three statements at the fake.
      EXPECT_EQ(result.summary, "2 successful queries\n2 failed queries");
      EXPECT_EQ(fake.statements().size(), 3u);
      EXPECT_TRUE(old_kept);
      // The failed grant, then the drop withheld because of it.
      ASSERT_EQ(said.size(), 2u);
      // An event is a variant; the pointer is null when it holds another kind, so it is asserted
      // before use.
      const auto* failed = std::get_if<events::StatementFailed>(&said[0]);
      ASSERT_NE(failed, nullptr);
      EXPECT_EQ(failed->statement, "GRANT ROLE \"NEW\" TO USER \"JANE\";");
      EXPECT_NE(failed->error.find("Insufficient privileges"), std::string::npos) << failed->error;
      EXPECT_EQ(said[1],
                (events::Event{events::StatementWithheld{.statement = "DROP ROLE \"OLD\";"}}));
    } else {
      EXPECT_TRUE(said.empty());
      EXPECT_EQ(result.summary, "4 successful queries\n0 failed queries");
      EXPECT_EQ(fake.statements().back(), "DROP ROLE \"OLD\";");
      EXPECT_FALSE(old_kept);
    }
  }
}

// A role name may hold a line feed: the plan and the apply's record show each statement on one
// line, the line feed escaped, and the platform gets the name as it is.
TEST_F(ApplySentTextTest, ANameWithALineFeedIsShownOnOneLineAndSentAsItIs) {
  // The second line of the name reads like a statement of its own. Shown raw, the plan would seem
  // to hold one statement more.
  const std::string role = "NEW\nGRANT ROLE ADMIN";
  core::connectors::LocalConnectorDiffs diffs;
  diffs.groups = {{role, core::connectors::LocalGroupDiffDetails::Add{{"READER"}}}};
  diffs.users = {{"JANE", {role}, {}}};
  // Here `\\n` is a backslash and the letter n, two characters. The texts expected at the fake
  // further down have `\n`, a real line feed.
  const std::vector<std::string> shown = {
      "CREATE ROLE \"NEW\\nGRANT ROLE ADMIN\";",
      "GRANT ROLE \"NEW\\nGRANT ROLE ADMIN\" TO USER \"JANE\";",
      "GRANT ROLE \"READER\" TO ROLE \"NEW\\nGRANT ROLE ADMIN\";"};
  EXPECT_EQ(connector->plan_changes(diffs), shown);

  std::vector<std::string> recorded;
  std::mutex recorded_mutex;
  core::connectors::ApplyProgress progress(std::stop_token{},
                                           [&](const std::string& text, auto, const std::string&) {
                                             // Statements of one list can be in flight together,
                                             // so the callback takes a lock before it appends.
                                             std::lock_guard lock(recorded_mutex);
                                             recorded.push_back(text);
                                           });
  const auto result = connector->apply_changes(diffs, progress);
  EXPECT_EQ(result.failed, 0u) << result.summary;
  // The two grants share a list and may finish in either order, so recorded, expected and sent
  // texts are sorted before they are compared.
  std::ranges::sort(recorded);
  std::vector<std::string> expected_record = shown;
  std::ranges::sort(expected_record);
  EXPECT_EQ(recorded, expected_record);
  std::vector<std::string> sent = fake.statements();
  std::ranges::sort(sent);
  EXPECT_EQ(sent,
            (std::vector<std::string>{"CREATE ROLE \"NEW\nGRANT ROLE ADMIN\";",
                                      "GRANT ROLE \"NEW\nGRANT ROLE ADMIN\" TO USER \"JANE\";",
                                      "GRANT ROLE \"READER\" TO ROLE \"NEW\nGRANT ROLE ADMIN\";"}));
  const auto roles = fake.account().roles;
  EXPECT_NE(std::find(roles.begin(), roles.end(), role), roles.end());
}

TEST(StatementToSend, OnlyACommentOutsideQuotesIsCut) {
  struct Case {
    const char* written;
    const char* sent;
  };
  // In `"a""--b"` the doubled quote closes and at once reopens the name, so the dashes are still
  // inside it and nothing is cut. Dashes in a single-quoted string are kept in the same way.
  for (const Case& c : {
           Case{"GRANT OWNERSHIP ON ROLE \"A\" TO \"B\"; --Only the owner of a role can drop it",
                "GRANT OWNERSHIP ON ROLE \"A\" TO \"B\";"},
           Case{"CREATE ROLE \"a--b\";", "CREATE ROLE \"a--b\";"},
           Case{"CREATE ROLE \"a\"\"--b\";", "CREATE ROLE \"a\"\"--b\";"},
           Case{"SHOW OBJECTS IN SCHEMA \"S\" LIMIT 10 FROM 'x--y'",
                "SHOW OBJECTS IN SCHEMA \"S\" LIMIT 10 FROM 'x--y'"},
           Case{"GRANT SELECT ON TABLE \"D\".\"S\".\"T\" TO ROLE \"R\"",
                "GRANT SELECT ON TABLE \"D\".\"S\".\"T\" TO ROLE \"R\""},
       }) {
    EXPECT_EQ(statement_to_send(c.written), c.sent) << c.written;
  }
}

TEST_F(ApplySentTextTest, OnlyAnApplyThatChangedListedPrivilegesEndsWithTheLagNotice) {
  struct Case {
    const char* label;
    std::vector<std::string> grants;
    bool notice;
  };
  // The notice needs at least one privilege change on an existing object that succeeded. Role
  // memberships, future grants and failed grants don't bring it.
  const std::vector<Case> cases = {
      {"a privilege granted",
       {"GRANT SELECT ON TABLE \"SALES\".\"PUBLIC\".\"ORDERS\" TO ROLE \"READER\""},
       true},
      {"a privilege revoked", {"REVOKE USAGE ON DATABASE \"SALES\" FROM ROLE \"READER\""}, true},
      {"role memberships only",
       {"GRANT ROLE \"READER\" TO USER \"JANE\";", "GRANT ROLE \"READER\" TO ROLE \"ADMIN\";"},
       false},
      {"future grants only (read live)",
       {"GRANT SELECT ON FUTURE TABLEs IN SCHEMA \"SALES\".\"PUBLIC\" TO ROLE \"READER\""},
       false},
      {"a privilege grant that failed",
       {"GRANT SELECT ON TABLE \"SALES\".\"PUBLIC\".\"MISSING\" TO ROLE \"READER\""},
       false},
  };
  for (const auto& c : cases) {
    // All cases run on one connector, one after the other, so this also checks that a notice does
    // not carry over into the next result.
    const auto result = apply_queries(connector->client(), {{}, {}, c.grants});
    EXPECT_EQ(result.notices.size(), c.notice ? 1u : 0u) << c.label;
    // The size check above does not end the test, so an empty list has to be kept from being
    // indexed.
    if (c.notice && !result.notices.empty()) {
      EXPECT_EQ(result.notices[0], kPrivilegeLagNotice);
    }
  }
  // Compares the full wording, because the check above uses the constant on both sides and would
  // pass with any text.
  EXPECT_EQ(std::string(kPrivilegeLagNotice),
            "Snowflake's account usage views can take up to two hours to show privilege changes; "
            "a diff may show them as pending until then");
}

}  // namespace
}  // namespace corbel::snowflake::write
