#include <gtest/gtest.h>

#include "common/logging.hpp"
#include "fakes/snowflake_fake.hpp"
#include "snowflake/connector.hpp"
#include "snowflake/model/names.hpp"
#include "snowflake/snowflake_test_env.hpp"
#include "snowflake/write/apply.hpp"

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
    connector = fixtures::connector_for(fake, {}, {}, hooks.hooks());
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

TEST_F(LogEventsTest, OnlyAFirstAnswerWithErrorStatusIsLoggedByTheClient) {
  fake.answer_statements("SHOW USERS", {422, "{}"}, 1);
  std::string out = output_of([&] { connector->reader().query_rows<SnowflakeUser>("SHOW USERS"); });
  EXPECT_EQ(count(out, "error status for query: SHOW USERS -- error: "), 1u) << out;
  EXPECT_EQ(count(out, "error running `SHOW USERS`: "), 1u) << out;

  fake.push_answer({202, R"({"statementHandle":"h"})"});
  fake.push_answer({404, "{}"});
  out = output_of([&] { connector->client().execute({"SHOW ROLES", true}); });
  EXPECT_EQ(out.find("error status for query"), std::string::npos) << out;
}

TEST_F(LogEventsTest, AnUndecodableRowLogsExactlyOneEvent) {
  fake.answer_statements(
      "SHOW ROLES",
      {200, R"({"data":[["A"],["B"]],"resultSetMetaData":{"rowType":[{"name":"other"}]}})"}, 1);
  const std::string out =
      output_of([&] { connector->reader().query_rows<SnowflakeRole>("SHOW ROLES"); });
  EXPECT_EQ(count(out, "failed to deserialize"), 1u) << out;
  EXPECT_EQ(count(out,
                  "failed to deserialize final results for query: SHOW ROLES -- error: "
                  "couldn't deserialize\n"),
            1u)
      << out;
}

TEST_F(LogEventsTest, AFailedPrivilegeGrantRunLogsRunReadAndFetchEventsInOrder) {
  fake.answer_statements("grants_to_roles", {422, "{}"});
  const std::string out = output_of([&] { connector->reader().fetch_rows(); });
  const auto run = out.find("error running `select * from snowflake.account_usage");
  const auto read = out.find("failed to get privilege grants -- error: error running `select");
  const auto fetch = out.find("error corbel_snowflake: failed to get privilege grants\n");
  ASSERT_NE(run, std::string::npos) << out;
  ASSERT_NE(read, std::string::npos) << out;
  ASSERT_NE(fetch, std::string::npos) << out;
  EXPECT_LT(run, read);
  EXPECT_LT(read, fetch);
}

TEST_F(LogEventsTest, FailedStatementsOfAnApplyAreLoggedOneEventEach) {
  fake.answer_statements("FAILING", {422, "{}"});
  const std::string out = output_of([&] {
    write::apply_queries(connector->client(),
                         {{"GRANT FAILING 1"}, {"GRANT OK"}, {"GRANT FAILING 2"}});
  });
  EXPECT_EQ(count(out, "error corbel_snowflake: failed statement: GRANT FAILING "), 2u) << out;
  EXPECT_EQ(count(out, " -- error: HTTP status client error (422"), 2u) << out;
}

}  // namespace
}  // namespace corbel::snowflake
