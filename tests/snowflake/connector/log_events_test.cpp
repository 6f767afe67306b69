#include <gtest/gtest.h>

#include <algorithm>

#include "common/logging.hpp"
#include "fakes/snowflake_fake.hpp"
#include "snowflake/connector.hpp"
#include "snowflake/events.hpp"
#include "snowflake/model/names.hpp"
#include "snowflake/snowflake_test_env.hpp"
#include "snowflake/write/apply.hpp"
#include "support/recording_sink.hpp"

namespace corbel::snowflake {
namespace {

using model::SnowflakeRole;
using model::SnowflakeUser;
using test::SnowflakeFake;

class LogEventsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { logging::setup_logging(logging::LevelFilter::Debug); }
  void SetUp() override {
    fake.require_token(fixtures::test_key().public_pem, fixtures::kAccount, fixtures::kUser,
                       fixtures::kFingerprint);
    connector = fixtures::connector_for(fake, {}, {}, hooks.hooks(), sink);
  }
  template <class Record>
  std::vector<Record> layer_events_of() const {
    return sink.layer_events_of<Record, events::Event>();
  }
  // Standard error (log events) while `body` runs.
  template <class F>
  std::string output_of(F&& body) {
    ::testing::internal::CaptureStderr();
    try {
      body();
    } catch (const std::exception&) {
    }
    return ::testing::internal::GetCapturedStderr();
  }
  static std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }

  SnowflakeFake fake;
  fixtures::RecordingHooks hooks;
  test::RecordingSink sink;
  std::unique_ptr<Connector> connector;
};

TEST_F(LogEventsTest, RunsAreLoggedWithoutTokenOrKey) {
  fake.set_pending_polls(2);
  const std::string out =
      output_of([&] { connector->reader().query_rows<SnowflakeUser>("SHOW USERS"); });
  EXPECT_EQ(count(out, "starting query: \"SHOW USERS\""), 1u) << out;
  EXPECT_EQ(count(out, "completed query: \"SHOW USERS\""), 1u) << out;
  for (const char* secret : {"Bearer", "eyJ", "Authorization", "PRIVATE KEY"}) {
    EXPECT_EQ(out.find(secret), std::string::npos) << secret << " in:\n" << out;
  }
  EXPECT_EQ(out.find(fixtures::test_key().private_pem.substr(40, 24)), std::string::npos);
}

TEST_F(LogEventsTest, OnlyAFirstAnswerWithErrorStatusIsSaidByTheClient) {
  fake.answer_statements("SHOW USERS", {422, "{}"}, 1);
  EXPECT_ANY_THROW(connector->reader().query_rows<SnowflakeUser>("SHOW USERS"));
  const auto refused = layer_events_of<events::StatementRefused>();
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0].statement, "SHOW USERS");
  EXPECT_TRUE(refused[0].error.starts_with("HTTP status client error (422")) << refused[0].error;
  const auto failed = layer_events_of<events::StatementRunFailed>();
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].statement, "SHOW USERS");

  sink.events.clear();
  fake.push_answer({202, R"({"statementHandle":"h"})"});
  fake.push_answer({404, "{}"});
  EXPECT_ANY_THROW(connector->client().execute({"SHOW ROLES", true}));
  EXPECT_TRUE(layer_events_of<events::StatementRefused>().empty());
}

TEST_F(LogEventsTest, AnUndecodableRowIsSaidExactlyOnce) {
  fake.answer_statements(
      "SHOW ROLES",
      {200, R"({"data":[["A"],["B"]],"resultSetMetaData":{"rowType":[{"name":"other"}]}})"}, 1);
  EXPECT_ANY_THROW(connector->reader().query_rows<SnowflakeRole>("SHOW ROLES"));
  EXPECT_EQ(sink.events_of<events::Event>(), (std::vector<events::Event>{events::AnswerUndecodable{
                                                 .part = events::AnswerUndecodable::Part::Records,
                                                 .statement = "SHOW ROLES",
                                                 .error = {}}}));
}

// The run, the read and the fetch each say the failure once, in that order: the failed
// statement, the privilege-grant read that ran it, and the fetch's failed read.
TEST_F(LogEventsTest, AFailedPrivilegeGrantRunIsSaidByRunReadAndFetchInOrder) {
  fake.answer_statements("grants_to_roles", {422, "{}"});
  const auto fetched = connector->reader().fetch_rows();
  EXPECT_EQ(fetched.failed_reads, 1u);
  const auto said = sink.events_of<events::Event>();
  const auto index_of = [&](const auto& matches) {
    const auto found = std::find_if(said.begin(), said.end(), matches);
    EXPECT_EQ(std::count_if(said.begin(), said.end(), matches), 1);
    return found - said.begin();
  };
  const auto run = index_of([](const events::Event& e) {
    const auto* failed = std::get_if<events::StatementRunFailed>(&e);
    return failed && failed->statement == read::kStandardGrantsStatement;
  });
  const auto read = index_of([](const events::Event& e) {
    const auto* unread = std::get_if<events::PrivilegeGrantsUnread>(&e);
    return unread && unread->error.starts_with("error running `select");
  });
  const auto fetch = index_of([](const events::Event& e) {
    return e == events::Event{events::ReadFailed{.error = "failed to get privilege grants"}};
  });
  ASSERT_LT(fetch, static_cast<std::ptrdiff_t>(said.size()));
  EXPECT_LT(run, read);
  EXPECT_LT(read, fetch);
}

TEST_F(LogEventsTest, FailedStatementsOfAnApplyAreSaidOneEventEach) {
  fake.answer_statements("FAILING", {422, "{}"});
  write::apply_queries(connector->client(),
                       {{"GRANT FAILING 1"}, {"GRANT OK"}, {"GRANT FAILING 2"}}, sink);
  const auto failed = layer_events_of<events::StatementFailed>();
  ASSERT_EQ(failed.size(), 2u);
  EXPECT_EQ(failed[0].statement, "GRANT FAILING 1");
  EXPECT_EQ(failed[1].statement, "GRANT FAILING 2");
  for (const auto& f : failed) {
    EXPECT_TRUE(f.error.starts_with("HTTP status client error (422")) << f.error;
  }
}

// The plan and the apply of the connector say what they leave out to the connector's sink.
TEST_F(LogEventsTest, PlanAndApplySayToTheConnectorsSink) {
  core::connectors::LocalConnectorDiffs diffs;
  diffs.users = {{"U", {"PUBLIC"}, {}}};
  EXPECT_TRUE(connector->plan_changes(diffs).empty());
  core::connectors::ApplyProgress progress;
  EXPECT_EQ(connector->apply_changes(diffs, progress).summary,
            "0 successful queries\n0 failed queries");
  EXPECT_EQ(sink.events_of<events::Event>(),
            (std::vector<events::Event>(2, events::PublicMembershipSkipped{.grantee = "U"})));
}

}  // namespace
}  // namespace corbel::snowflake
