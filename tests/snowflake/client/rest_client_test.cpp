#include "snowflake/client/rest_client.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <regex>

#include "common/error.hpp"
#include "common/http/events.hpp"
#include "common/http/response.hpp"
#include "fakes/silent_server.hpp"
#include "fakes/snowflake_fake.hpp"
#include "snowflake/snowflake_test_env.hpp"
#include "support/error_messages.hpp"
#include "support/recording_sink.hpp"

namespace corbel::snowflake::client {
namespace {

using namespace std::chrono_literals;
using test::SnowflakeAnswer;
using test::SnowflakeFake;

class RestClientTest : public ::testing::Test {
 protected:
  // A client for the fake that says its retries to `sink`.
  SnowflakeRestClient client(bool retry = true) {
    return SnowflakeRestClient(fixtures::snowflake_credentials_for(fake), retry, hooks.hooks(),
                               sink);
  }
  std::vector<http::events::RetryScheduled> retries() const {
    return sink.layer_events_of<http::events::RetryScheduled, http::events::Event>();
  }
  std::vector<std::chrono::milliseconds> polls() const {
    std::vector<std::chrono::milliseconds> out;
    for (auto w : hooks.waits()) {
      if (w == kPollInterval) out.push_back(w);
    }
    return out;
  }

  SnowflakeFake fake;
  fixtures::RecordingHooks hooks;
  test::RecordingSink sink;
};

TEST_F(RestClientTest, StatementRequestHasTheFixedHeadersInOrderAndAThreeMemberBody) {
  const auto request = client().build_request({"SHOW USERS", true});
  EXPECT_EQ(request.method, http::Method::Post);
  // A fresh request id (a UUID) per statement.
  EXPECT_TRUE(std::regex_match(
      request.url,
      std::regex(fake.url() + R"(\?requestId=[0-9a-f]{8}(-[0-9a-f]{4}){3}-[0-9a-f]{12})")))
      << request.url;
  EXPECT_NE(client().build_request({"SHOW USERS", true}).url, request.url);
  EXPECT_EQ(client().build_request({"SHOW USERS", true}, "id-1", true).url,
            fake.url() + "?requestId=id-1&retry=true");
  ASSERT_EQ(request.headers.size(), 5u);
  const http::Headers fixed(request.headers.begin(), request.headers.begin() + 4);
  EXPECT_EQ(fixed, (http::Headers{{"Content-Type", "application/json"},
                                  {"Accept", "application/json"},
                                  {"X-Snowflake-Authorization-Token-Type", "KEYPAIR_JWT"},
                                  {"User-Agent", "corbel-labs"}}));
  EXPECT_EQ(request.headers[4].first, "Authorization");
  EXPECT_TRUE(request.headers[4].second.starts_with("Bearer ey"));
  EXPECT_EQ(nlohmann::json::parse(request.body), (nlohmann::json{{"statement", "SHOW USERS"},
                                                                 {"warehouse", "COMPUTE_WH"},
                                                                 {"role", "CORBEL_ADMIN"}}));

  const auto poll = client().build_poll_request({"SHOW USERS", false}, "01b0-7");
  EXPECT_EQ(poll.method, http::Method::Get);
  EXPECT_EQ(poll.url, fake.url() + "/01b0-7");
  EXPECT_TRUE(poll.body.empty());
  EXPECT_EQ(poll.headers, fixed);
}

TEST_F(RestClientTest, EndpointIsBuiltFromTheWholeAccountWithoutAUrlCredential) {
  auto creds = fixtures::snowflake_credentials_for(fake);
  creds.url.reset();
  SnowflakeRestClient derived(creds, false);
  EXPECT_EQ(derived.statements_endpoint(),
            "https://xy12345.eu-west-1.snowflakecomputing.com/api/v2/statements");
  EXPECT_EQ(derived.build_poll_request({"x", false}, "a/b").url,
            "https://xy12345.eu-west-1.snowflakecomputing.com/api/v2/statements/a%2Fb");
}

TEST_F(RestClientTest, UnauthenticatedRequestsCarryNoAuthorizationHeader) {
  client().execute({"SELECT 1", false});
  const auto requests = fake.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_FALSE(requests[0].header("Authorization"));
  EXPECT_EQ(requests[0].header("User-Agent"), "corbel-labs");
  EXPECT_EQ(requests[0].header("X-Snowflake-Authorization-Token-Type"), "KEYPAIR_JWT");
}

TEST_F(RestClientTest, RunningStatementsArePolledEveryPollIntervalWithTheLatestHandle) {
  for (int polls : {1, 3}) {
    fake.reset_records();
    fake.set_pending_polls(polls);
    SnowflakeRestClient c(fixtures::snowflake_credentials_for(fake), true, hooks.hooks());
    const auto before = this->polls().size();
    const auto body = nlohmann::json::parse(c.execute({"SELECT 1", true}));
    EXPECT_EQ(body["data"], nlohmann::json::parse(R"([["1"]])"));
    EXPECT_EQ(this->polls().size() - before, static_cast<std::size_t>(polls));
    const auto requests = fake.requests();
    ASSERT_EQ(requests.size(), static_cast<std::size_t>(polls) + 1);
    EXPECT_EQ(requests[0].method, "POST");
    for (int i = 1; i <= polls; ++i) {
      EXPECT_EQ(requests[i].method, "GET");
      EXPECT_TRUE(requests[i].path.starts_with("/api/v2/statements/01b0-"));
      EXPECT_TRUE(requests[i].header("Authorization")) << "status requests carry a fresh token";
    }
  }
}

TEST_F(RestClientTest, StatementStillRunningWhenTheWaitLimitHasPassedFailsNamingIt) {
  struct Case {
    const char* label;
    int pending_polls;
    std::chrono::milliseconds limit;
    bool fake_clock;  // else the real clock
    bool finishes;
    std::size_t status_requests;
  };
  const std::vector<Case> cases = {
      // Each pause moves the fake clock on by 1.5 s: the sixth status request goes out at 9 s.
      {"finishes on the last status request before the limit", 6, 10s, true, true, 6},
      {"keeps running", 1000000, 10s, true, false, 6},
      {"keeps running past the standard limit", 1000000, kStatementWaitLimit, true, false, 1199},
      {"no wait allowed, real clock", 3, 0ms, false, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    fake.reset_records();
    fake.set_pending_polls(c.pending_polls);
    std::chrono::steady_clock::time_point fake_now{};
    ClientHooks h = hooks.hooks();
    if (c.fake_clock) {
      h.sleeper = [&](std::chrono::milliseconds wait) { fake_now += wait; };
      h.steady_now = [&] { return fake_now; };
    }
    h.statement_wait_limit = c.limit;
    SnowflakeRestClient limited(fixtures::snowflake_credentials_for(fake), true, h);
    const std::string statement = "SELECT 1";
    if (c.finishes) {
      EXPECT_NO_THROW(limited.execute({statement, true}));
    } else {
      try {
        limited.execute({statement, true});
        ADD_FAILURE() << "no error";
      } catch (const Error& e) {
        const std::string what = e.what();
        const std::string prefix = "statement \"SELECT 1\" was still running after " +
                                   std::string(c.limit == kStatementWaitLimit ? "30 minutes"
                                               : c.limit == 10s               ? "10 seconds"
                                                                              : "0 seconds") +
                                   " (statement handle 01b0-";
        EXPECT_TRUE(what.starts_with(prefix)) << what;
        EXPECT_TRUE(what.ends_with(")")) << what;
      }
    }
    EXPECT_EQ(fake.requests().size(), c.status_requests + 1);
  }
  EXPECT_EQ(ClientHooks{}.statement_wait_limit, std::chrono::minutes(30));
}

TEST_F(RestClientTest, EachStatusRequestUsesTheHandleOfTheLatest202Body) {
  fake.push_answer({202, R"({"statementHandle":"first"})"});
  fake.push_answer({202, R"(["second"])"});
  fake.push_answer({200, R"({"data":[]})"});
  EXPECT_EQ(client().execute({"SELECT 1", true}), R"({"data":[]})");
  const auto requests = fake.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[1].path, "/api/v2/statements/first");
  EXPECT_EQ(requests[2].path, "/api/v2/statements/second");
  EXPECT_EQ(polls().size(), 2u);
}

TEST_F(RestClientTest, FailuresOfTheRunAreReportedWithTheirStatusOrCause) {
  struct Case {
    const char* label;
    std::vector<SnowflakeAnswer> answers;
    long status;          // expected StatusError status, or 0
    const char* message;  // expected outer message when not a status error
  };
  const std::vector<Case> cases = {
      {"first answer 422", {{422, R"({"message":"SQL compilation error"})"}}, 422, nullptr},
      {"400 is not retried", {{400, "{}"}}, 400, nullptr},
      {"status answer 404", {{202, R"({"statementHandle":"h"})"}, {404, "{}"}}, 404, nullptr},
      {"202 without a handle",
       {{202, R"({"message":"running"})"}},
       0,
       "error decoding response body"},
      {"202 with a numeric handle",
       {{202, R"({"statementHandle":7})"}},
       0,
       "error decoding response body"},
  };
  for (const auto& c : cases) {
    fake.reset_records();
    for (const auto& a : c.answers) fake.push_answer(a);
    try {
      client().execute({"SHOW USERS", true});
      ADD_FAILURE() << c.label << ": no error";
    } catch (const http::StatusError& e) {
      EXPECT_EQ(e.status(), c.status) << c.label;
      EXPECT_NE(std::string(e.what()).find(fake.url()), std::string::npos) << c.label;
    } catch (const Error& e) {
      ASSERT_NE(c.message, nullptr) << c.label << ": " << e.what();
      EXPECT_STREQ(e.what(), c.message) << c.label;
    }
    EXPECT_EQ(fake.requests().size(), c.answers.size()) << c.label;
  }
}

TEST_F(RestClientTest, TransientStatusIsRetriedFourTimesWithGrowingWaits) {
  for (int i = 0; i < 5; ++i) fake.push_answer({503, "{}"});
  try {
    client().execute({"SHOW USERS", true});
    FAIL() << "no error";
  } catch (const http::StatusError& e) {
    EXPECT_EQ(e.status(), 503);
  }
  EXPECT_EQ(fake.requests().size(), 5u);
  // Jitter fixed at 0.5 of its [0, 3) range: 1.5 x 1, 3, 9, 27 seconds.
  EXPECT_EQ(hooks.waits(),
            (std::vector<std::chrono::milliseconds>{1500ms, 4500ms, 13500ms, 40500ms}));
}

// The answer to a submission is lost after the platform ran the statement: the resubmission
// carries the same request id with retry=true, so the statement runs once.
TEST_F(RestClientTest, AResubmittedStatementRunsOnceUnderItsFirstRequestId) {
  for (const bool with_result : {false, true}) {
    fake.reset_records();
    const std::string statement = with_result ? "SHOW ROLES" : "GRANT ROLE \"R\" TO USER \"U\";";
    fake.lose_answers(statement, 1);
    if (with_result) {
      EXPECT_NE(client().execute({statement, true}).find("\"data\""), std::string::npos);
    } else {
      EXPECT_NO_THROW(client().execute_no_result({statement, true}));
    }
    const auto requests = fake.requests();
    ASSERT_EQ(requests.size(), 2u) << statement;
    const std::string first = requests[0].path;
    EXPECT_TRUE(first.starts_with("/api/v2/statements?requestId=")) << first;
    EXPECT_EQ(first.find("retry"), std::string::npos) << first;
    EXPECT_EQ(requests[1].path, first + "&retry=true");
    EXPECT_EQ(fake.executed_statements(), std::vector<std::string>{statement});
  }
}

// The connection the client reuses closes after the platform ran the statement and before any
// answer. The transport does not send the statement again by itself: the retry policy does,
// with the first request id and retry=true, and says so to the client's sink.
TEST_F(RestClientTest, AStatementWhoseReusedConnectionClosesIsResentOnlyAsARetry) {
  const std::string statement = "GRANT ROLE \"R\" TO USER \"U\";";
  const auto one = client();
  EXPECT_NO_THROW(one.execute({"SELECT 1", true}));  // opens the connection to reuse
  fake.reset_records();
  fake.close_reused_connections(statement, 1);
  EXPECT_NO_THROW(one.execute_no_result({statement, true}));
  const auto requests = fake.requests();
  ASSERT_EQ(requests.size(), 2u);
  const std::string first = requests[0].path;
  EXPECT_EQ(first.find("retry"), std::string::npos) << first;
  EXPECT_EQ(requests[1].path, first + "&retry=true");
  EXPECT_EQ(hooks.waits().size(), 1u);
  const auto said = retries();
  ASSERT_EQ(said.size(), 1u);
  EXPECT_EQ(said[0].retries_made, 0u);
  EXPECT_EQ(said[0].wait, hooks.waits()[0]);
  EXPECT_NE(said[0].cause.find("the connection closed before any answer came"), std::string::npos)
      << said[0].cause;
  EXPECT_EQ(fake.executed_statements(), std::vector<std::string>{statement});
}

TEST_F(RestClientTest, RetryAfterOfA429Or503SetsTheWaitBeforeTheRetry) {
  struct Case {
    int status;
    const char* retry_after;
    std::chrono::milliseconds wait;
  };
  for (const Case& c : {Case{429, "7", 7000ms}, Case{503, " 2 ", 2000ms},
                        // Not a number of seconds, or not a status that asks: the back-off.
                        Case{503, "Wed, 21 Oct 2026 07:28:00 GMT", 1500ms}, Case{500, "7", 1500ms},
                        Case{429, "-3", 1500ms}}) {
    fake.reset_records();
    fixtures::RecordingHooks own;
    SnowflakeRestClient retrying(fixtures::snowflake_credentials_for(fake), true, own.hooks());
    fake.push_answer({c.status, "{}", "application/json", {{"Retry-After", c.retry_after}}});
    EXPECT_NE(retrying.execute({"SELECT 1", true}).find("\"data\""), std::string::npos);
    EXPECT_EQ(own.waits(), std::vector<std::chrono::milliseconds>{c.wait})
        << c.status << " " << c.retry_after;
  }
}

TEST_F(RestClientTest, ARetryAfterPastTheDeadlineEndsTheRetries) {
  fake.push_answer({429, "{}", "application/json", {{"Retry-After", "3600"}}});
  try {
    client().execute({"SELECT 1", true});
    FAIL() << "no error";
  } catch (const http::StatusError& e) {
    EXPECT_EQ(e.status(), 429);
  }
  EXPECT_EQ(fake.requests().size(), 1u);
  EXPECT_TRUE(hooks.waits().empty());
}

TEST_F(RestClientTest, TransientStatusThenSuccessReturnsTheLaterAnswer) {
  fake.push_answer({429, "{}"});
  fake.push_answer({500, "{}"});
  EXPECT_NE(client().execute({"SELECT 1", true}).find("\"data\""), std::string::npos);
  EXPECT_EQ(fake.requests().size(), 3u);
}

TEST_F(RestClientTest, UnreachableOrInvalidEndpointsFailWithCouldNotSendRequest) {
  auto creds = fixtures::snowflake_credentials_for(fake);
  for (const char* url : {"not a url", "http://127.0.0.1:1/api/v2/statements"}) {
    creds.url = url;
    SnowflakeRestClient c(creds, true, hooks.hooks());
    for (int no_result = 0; no_result < 2; ++no_result) {
      try {
        if (no_result) {
          c.execute_no_result({"SELECT 1", true});
        } else {
          c.execute({"SELECT 1", true});
        }
        ADD_FAILURE() << url << ": no error";
      } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "couldn't send request") << url;
        EXPECT_EQ(error_chain(e).size(), 2u) << url;
      }
    }
  }
}

// Every run of a statement ends by itself, whatever the server does: a request that gets no
// answer fails at the answer deadline, retries included, with an error naming the statement and
// the last attempt's failure, and each retry is logged with its cause and its wait. The waits are
// not slept: the client's clock is moved on by them, so only the attempts themselves take time.
TEST_F(RestClientTest, AStatementWithoutAnAnswerEndsAtItsDeadlineNamingTheStatementAndTheCause) {
  test::SilentServer silent;
  // (A closed port is no passing trouble: see the test after this one.)
  struct Case {
    const char* label;
    std::string url;
    std::string cause;  // a part of the last attempt's failure and of each retry's cause
  } cases[] = {
      {"silent server", silent.url("/api/v2/statements"), "no data received for 1 second"},
  };
  // The address of a submission: the endpoint with the statement's request id, and retry=true
  // on a resubmission.
  const auto names_submission = [](const std::string& text, const std::string& url) {
    return std::regex_search(text, std::regex("error sending request for url \\(" + url +
                                              R"(\?requestId=[0-9a-f-]{36}(&retry=true)?\): )"));
  };
  for (const auto& c : cases) {
    for (const bool no_result : {false, true}) {
      SCOPED_TRACE(std::string(c.label) + (no_result ? ", submit only" : ", run to the end"));
      std::chrono::milliseconds slept{0};
      ClientHooks h;
      h.sleeper = [&](std::chrono::milliseconds wait) { slept += wait; };
      h.steady_now = [&] { return std::chrono::steady_clock::now() + slept; };
      h.random_unit = [] { return 0.5; };
      h.answer_deadline = 8s;
      h.stall_limit = 1s;
      auto creds = fixtures::snowflake_credentials_for(fake);
      creds.url = c.url;
      test::RecordingSink said;
      const SnowflakeRestClient limited(creds, true, h, said);
      std::vector<std::string> chain = test::error_messages([&] {
        if (no_result) {
          limited.execute_no_result({"SELECT 1", true});
        } else {
          (void)limited.execute({"SELECT 1", true});
        }
      });
      // Retries #0, #1 (waits of 1.5 s and 4.5 s) fit into the 8 s; the waits and the retries
      // said say how many attempts the message counts.
      const auto scheduled =
          said.layer_events_of<http::events::RetryScheduled, http::events::Event>();
      std::size_t retries = 0;
      for (const auto& retry : scheduled) {
        EXPECT_EQ(retry.retries_made, retries);
        EXPECT_TRUE(retry.cause.starts_with("error sending request for url (")) << retry.cause;
        EXPECT_TRUE(names_submission(retry.cause, c.url)) << retry.cause;
        EXPECT_NE(retry.cause.find(c.cause), std::string::npos) << retry.cause;
        ++retries;
      }
      ASSERT_GE(retries, 1u);
      EXPECT_LE(retries, 2u);
      ASSERT_EQ(chain.size(), 3u) << testing::PrintToString(chain);
      const std::string expected = "statement \"SELECT 1\": no answer within 8 seconds over " +
                                   std::to_string(retries + 1) +
                                   " attempts: error sending request for url (";
      EXPECT_TRUE(chain[0].starts_with(expected)) << chain[0];
      EXPECT_TRUE(names_submission(chain[0], c.url)) << chain[0];
      EXPECT_NE(chain[0].find(c.cause), std::string::npos) << chain[0];
      EXPECT_EQ(chain[1], chain[0].substr(chain[0].find(": ") + 2));
      EXPECT_TRUE(chain[2].starts_with("error sending request for url (")) << chain[2];
      EXPECT_TRUE(names_submission(chain[2], c.url)) << chain[2];
    }
  }
  EXPECT_GE(silent.connections(), 4);
}

// An account address where nothing listens fails after one short retry with the failure to
// connect, instead of retrying until the answer deadline.
TEST_F(RestClientTest, AnAddressThatRefusesTheConnectionFailsAfterOneShortRetry) {
  std::chrono::milliseconds slept{0};
  ClientHooks h;
  h.sleeper = [&](std::chrono::milliseconds wait) { slept += wait; };
  h.steady_now = [&] { return std::chrono::steady_clock::now() + slept; };
  h.random_unit = [] { return 0.5; };
  auto creds = fixtures::snowflake_credentials_for(fake);
  creds.url =
      "http://127.0.0.1:" + std::to_string(test::closed_loopback_port()) + "/api/v2/statements";
  test::RecordingSink said;
  const SnowflakeRestClient refused(creds, true, h, said);
  const std::vector<std::string> chain = test::error_messages([&] {
    (void)refused.execute({"SELECT 1", true});
  });
  EXPECT_EQ(slept, 500ms);
  // One retry, after 0.5 s, and no second one.
  const auto scheduled = said.layer_events_of<http::events::RetryScheduled, http::events::Event>();
  ASSERT_EQ(scheduled.size(), 1u);
  EXPECT_EQ(scheduled[0].retries_made, 0u);
  EXPECT_EQ(scheduled[0].wait, 500ms);
  ASSERT_FALSE(chain.empty());
  EXPECT_EQ(chain.front(), "couldn't send request");
  EXPECT_NE(testing::PrintToString(chain).find("Couldn't connect to server"), std::string::npos)
      << testing::PrintToString(chain);
}

// A server that keeps answering a transient status gets no more attempts than fit before the
// deadline; its last answer is then the error, as after the last retry.
TEST_F(RestClientTest, TransientAnswersAreRetriedOnlyWhileTheDeadlineAllows) {
  fake.answer_statements("", {503, "{}"});
  std::chrono::milliseconds slept{0};
  ClientHooks h;
  h.sleeper = [&](std::chrono::milliseconds wait) { slept += wait; };
  h.steady_now = [&] { return std::chrono::steady_clock::now() + slept; };
  h.random_unit = [] { return 0.5; };
  h.answer_deadline = 10s;  // 1.5 s and 4.5 s fit, 13.5 s does not
  const SnowflakeRestClient limited(fixtures::snowflake_credentials_for(fake), true, h);
  try {
    (void)limited.execute({"SHOW USERS", true});
    FAIL() << "no error";
  } catch (const http::StatusError& e) {
    EXPECT_EQ(e.status(), 503);
  }
  EXPECT_EQ(fake.requests().size(), 3u);
  EXPECT_EQ(slept, 6000ms);
}

TEST_F(RestClientTest, TheDefaultLimitsEndAStatementWithoutAnswerWellWithinTwoHundredSeconds) {
  const ClientHooks defaults;
  EXPECT_EQ(defaults.answer_deadline, kAnswerDeadline);
  EXPECT_EQ(defaults.stall_limit, kStallLimit);
  // A fetch runs its reads in two phases one after the other, each ending at the latest one
  // deadline after it starts when nothing answers.
  EXPECT_LE(2 * kAnswerDeadline, 160s);
  EXPECT_LT(kStallLimit, kAnswerDeadline);
}

// Redirects are never followed: the statement fails naming the host the answer points to, and
// nothing is read from the redirect's body.
TEST_F(RestClientTest, ARedirectFailsTheStatementNamingTheOtherHost) {
  const std::string location = "https://login.elsewhere.test:8443/sso";
  struct Case {
    const char* label;
    std::vector<SnowflakeAnswer> answers;
    std::string url;  // of the answer that redirects
  };
  const std::vector<Case> cases = {
      // A submission's address carries its request id.
      {"first answer",
       {{302, "", "text/html", {{"Location", location}}}},
       fake.url() + "?requestId="},
      {"status answer",
       {{202, R"({"statementHandle":"h"})"}, {307, "", "text/html", {{"Location", location}}}},
       fake.url() + "/h)"},
  };
  for (const auto& c : cases) {
    for (const bool no_result : {false, true}) {
      if (no_result && c.answers.size() > 1) continue;  // submitting does not follow a 202 up
      SCOPED_TRACE(c.label);
      fake.reset_records();
      for (const auto& a : c.answers) fake.push_answer(a);
      const auto chain = test::error_messages([&] {
        if (no_result) {
          client().execute_no_result({"SELECT 1", true});
        } else {
          (void)client().execute({"SELECT 1", true});
        }
      });
      const std::string status =
          c.answers.back().status == 302 ? "302 Found" : "307 Temporary Redirect";
      ASSERT_EQ(chain.size(), 1u);
      EXPECT_TRUE(chain[0].starts_with("the server answered " + status +
                                       " with a redirect to another host "
                                       "(login.elsewhere.test:8443), which was not "
                                       "followed (url: " +
                                       c.url))
          << chain[0];
      EXPECT_EQ(fake.requests().size(), c.answers.size());
    }
  }
}

TEST_F(RestClientTest, BodyIsDecodedAsUtf8WithoutItsByteOrderMark) {
  fake.push_answer({200, "\xEF\xBB\xBF{\"data\":[[\"caf\xC3\xA9\"]]}", "application/json"});
  EXPECT_EQ(client().execute({"SELECT 1", true}), "{\"data\":[[\"caf\xC3\xA9\"]]}");
}

// A change statement answered 202 is still running: it is polled as a read is, and only its
// final answer says whether it was done.
TEST_F(RestClientTest, AChangeStatementAnswered202IsPolledToItsEnd) {
  const std::string statement = "GRANT ROLE \"A\" TO ROLE \"B\"";
  struct Case {
    const char* label;
    int polls;
    std::optional<SnowflakeAnswer> failure;
    std::chrono::milliseconds limit;
    // Parts of the error, in order; none for success.
    std::vector<std::string> error;
    std::size_t requests;
  };
  const std::vector<Case> cases = {
      {"finishes after three status requests", 3, std::nullopt, kStatementWaitLimit, {}, 4},
      {"fails once it has run",
       2,
       SnowflakeAnswer{422, R"({"code":"003001","message":"Insufficient privileges",)"
                            R"("sqlState":"42501"})"},
       kStatementWaitLimit,
       {"HTTP status client error (422 Unprocessable Entity) for url (", "/api/v2/statements/01b0-",
        "): Insufficient privileges (code 003001)"},
       3},
      // Each pause moves the fake clock on by 1.5 s: the second status request would go at 3 s.
      {"still running at the wait limit",
       1000000,
       std::nullopt,
       3s,
       {R"(statement "GRANT ROLE \"A\" TO ROLE \"B\"" was still running after 3 seconds )"
        "(statement handle 01b0-"},
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    SnowflakeFake own;
    own.answer_statements_later("GRANT ROLE", c.polls, c.failure);
    std::chrono::steady_clock::time_point fake_now{};
    ClientHooks h = hooks.hooks();
    h.sleeper = [&](std::chrono::milliseconds wait) { fake_now += wait; };
    h.steady_now = [&] { return fake_now; };
    h.statement_wait_limit = c.limit;
    const SnowflakeRestClient limited(fixtures::snowflake_credentials_for(own), true, h);
    if (c.error.empty()) {
      EXPECT_NO_THROW(limited.execute_no_result({statement, true}));
    } else {
      const auto messages = test::error_messages([&] {
        limited.execute_no_result({statement, true});
      });
      const std::string what = messages.empty() ? "" : messages.front();
      EXPECT_TRUE(what.starts_with(c.error.front())) << what;
      std::size_t at = 0;
      for (const auto& part : c.error) {
        at = what.find(part, at);
        EXPECT_NE(at, std::string::npos) << part << " in " << what;
      }
    }
    const auto requests = own.requests();
    ASSERT_EQ(requests.size(), c.requests);
    EXPECT_EQ(requests.front().method, "POST");
    for (std::size_t i = 1; i < requests.size(); ++i) {
      EXPECT_EQ(requests[i].method, "GET");
      EXPECT_TRUE(requests[i].path.starts_with("/api/v2/statements/01b0-")) << requests[i].path;
    }
  }
  // A first answer that refuses the statement ends it at once.
  fake.push_answer({403, "{}"});
  const auto refused = test::error_messages([&] {
    client().execute_no_result({"SELECT 1", true});
  });
  ASSERT_FALSE(refused.empty());
  EXPECT_NE(refused.front().find("HTTP status client error (403 Forbidden)"), std::string::npos)
      << refused.front();
  EXPECT_EQ(fake.requests().size(), 1u);
}

}  // namespace
}  // namespace corbel::snowflake::client
