#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/http/client.hpp"
#include "common/http/events.hpp"
#include "common/http/retry_after.hpp"
#include "loopback_server.hpp"
#include "support/captured_output.hpp"
#include "support/recording_sink.hpp"

namespace corbel::http {
namespace {

using namespace std::chrono_literals;
using fixtures::Loopback;

// A policy that records its waits instead of sleeping, with a fixed jitter of 0.5 (factor 1.5).
struct RecordingPolicy {
  std::shared_ptr<std::vector<std::chrono::milliseconds>> waits =
      std::make_shared<std::vector<std::chrono::milliseconds>>();
  RetryPolicy policy() const {
    RetryPolicy p = RetryPolicy::exponential_backoff();
    auto w = waits;
    p.sleeper = [w](std::chrono::milliseconds d) { w->push_back(d); };
    p.random_unit = [] { return 0.5; };
    return p;
  }
};

TEST(RetryBackoff, GrowsByTheBaseAndIsCapped) {
  RetryPolicy p = RetryPolicy::exponential_backoff();
  p.random_unit = [] { return 0.5; };
  EXPECT_EQ(p.backoff(0), 1500ms);
  EXPECT_EQ(p.backoff(1), 4500ms);
  EXPECT_EQ(p.backoff(2), 13500ms);
  EXPECT_EQ(p.backoff(3), 40500ms);
  EXPECT_EQ(p.backoff(10), 1800s);
  p.random_unit = [] { return 0.0; };
  EXPECT_EQ(p.backoff(3), 0ms);
}

TEST(RetryBackoff, RandomWaitsStayBelowThreeTimesTheStep) {
  RetryPolicy p = RetryPolicy::exponential_backoff();
  const std::vector<std::chrono::milliseconds> limits = {3s, 9s, 27s, 81s};
  bool varied = false;
  for (int round = 0; round < 50; ++round) {
    for (std::uint32_t n = 0; n < limits.size(); ++n) {
      auto wait = p.backoff(n);
      EXPECT_GE(wait, 0ms);
      EXPECT_LT(wait, limits[n]);
      if (wait != p.backoff(n)) varied = true;
    }
  }
  EXPECT_TRUE(varied);
}

TEST(RetryClassification, StatusesThatAreTransient) {
  for (long status : {500L, 502L, 503L, 504L, 599L, 408L, 429L}) {
    Response r;
    r.status = status;
    EXPECT_TRUE(RetryPolicy::is_transient(r)) << status;
  }
  for (long status : {200L, 202L, 302L, 400L, 401L, 403L, 404L, 422L}) {
    Response r;
    r.status = status;
    EXPECT_FALSE(RetryPolicy::is_transient(r)) << status;
  }
}

// A server that answers a scripted list of statuses, then 200.
class ScriptedServer {
 public:
  explicit ScriptedServer(std::vector<int> statuses) : statuses_(std::move(statuses)) {
    loop_.server().Get("/s", [this](const httplib::Request&, httplib::Response& res) {
      std::size_t n = hits_++;
      res.status = n < statuses_.size() ? statuses_[n] : 200;
      res.set_content("attempt " + std::to_string(n + 1), "text/plain");
    });
    loop_.start();
  }
  std::string url() const { return loop_.url("/s"); }
  std::size_t hits() const { return hits_.load(); }

 private:
  std::vector<int> statuses_;
  std::atomic<std::size_t> hits_{0};
  Loopback<> loop_;
};

TEST(RetryThroughClient, RetriesTransientStatusesAndPassesOthersOn) {
  struct Case {
    std::vector<int> script;
    std::size_t attempts;
    long final_status;
  };
  const std::vector<Case> cases = {
      {{}, 1, 200},
      {{503, 503}, 3, 200},
      {{429}, 2, 200},
      {{408}, 2, 200},
      {{400}, 1, 400},
      {{404}, 1, 404},
      {{500, 404}, 2, 404},
      // Four retries at most: the fifth answer is passed on whatever it is.
      {{503, 503, 503, 503, 503, 503}, 5, 503},
      {{502, 502, 502, 502}, 5, 200},
  };
  for (const auto& c : cases) {
    ScriptedServer server(c.script);
    RecordingPolicy recording;
    ClientOptions options;
    options.retry = recording.policy();
    Client client(options);
    auto response = client.send(Request::get(server.url()));
    EXPECT_EQ(server.hits(), c.attempts);
    EXPECT_EQ(response.status, c.final_status);
    EXPECT_EQ(response.body, "attempt " + std::to_string(c.attempts));
    ASSERT_EQ(recording.waits->size(), c.attempts - 1);
    const std::vector<std::chrono::milliseconds> expected = {1500ms, 4500ms, 13500ms, 40500ms};
    for (std::size_t i = 0; i < recording.waits->size(); ++i) {
      EXPECT_EQ((*recording.waits)[i], expected[i]);
    }
  }
}

// Each retry is said to the policy's sink with the cause of the failed attempt and the wait.
TEST(RetryThroughClient, EachRetryIsSaidWithItsCauseAndWait) {
  ScriptedServer server({503, 429});
  RecordingPolicy recording;
  test::RecordingSink sink;
  ClientOptions options;
  options.retry = recording.policy();
  options.retry->sink = &sink;
  Client client(options);
  (void)client.send(Request::get(server.url()));
  EXPECT_EQ(sink.events_of<events::Event>(),
            (std::vector<events::Event>{
                events::RetryScheduled{.retries_made = 0,
                                       .wait = 1500ms,
                                       .cause = "HTTP status server error (503 Service "
                                                "Unavailable) for url (" +
                                                server.url() + ")"},
                events::RetryScheduled{.retries_made = 1,
                                       .wait = 4500ms,
                                       .cause = "HTTP status client error (429 Too Many "
                                                "Requests) for url (" +
                                                server.url() + ")"}}));
}

// A deadline bounds one send with all its attempts: no retry starts whose wait would pass it,
// and a send whose attempts all failed then ends with the deadline error over the last failure.
TEST(RetryThroughClient, ADeadlineStopsTheRetriesThatWouldPassIt) {
  std::string url;
  {
    ScriptedServer gone({});
    url = gone.url();
  }
  struct Case {
    std::chrono::milliseconds deadline;
    std::size_t waits;  // 1.5 s, 4.5 s, 13.5 s, 40.5 s, each moving the clock on
  } cases[] = {{1000ms, 0}, {2000ms, 1}, {6100ms, 2}, {100s, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.deadline.count());
    RecordingPolicy recording;
    RetryPolicy policy = recording.policy();
    auto slept = std::make_shared<std::chrono::milliseconds>(0);
    auto waits = recording.waits;
    policy.sleeper = [waits, slept](std::chrono::milliseconds d) {
      waits->push_back(d);
      *slept += d;
    };
    policy.now = [slept] { return std::chrono::steady_clock::now() + *slept; };
    policy.deadline = c.deadline;
    // The refused connection stands for any failure without an answer: the whole schedule.
    policy.max_connect_retries = policy.max_retries;
    policy.connect_retry_wait.reset();
    ClientOptions options;
    options.retry = policy;
    Client client(options);
    try {
      (void)client.send(Request::get(url));
      ADD_FAILURE() << "no error";
    } catch (const DeadlineError& e) {
      EXPECT_NE(c.waits, 4u) << "four retries end as any last failure does";
      EXPECT_EQ(e.attempts(), c.waits + 1);
      EXPECT_EQ(e.limit(), c.deadline);
      EXPECT_TRUE(e.cause().starts_with("error sending request for url (" + url + "): "))
          << e.cause();
      EXPECT_EQ(std::string(e.what()), "no answer within " + describe_limit(c.deadline) + " over " +
                                           std::to_string(c.waits + 1) +
                                           (c.waits == 0 ? " attempt: " : " attempts: ") +
                                           e.cause());
    } catch (const TransportError& e) {
      EXPECT_EQ(c.waits, 4u) << e.what();
      EXPECT_EQ(e.kind(), TransportErrorKind::Connect);
    }
    EXPECT_EQ(recording.waits->size(), c.waits);
  }
}

TEST(RetryThroughClient, SendOnceNeverRetries) {
  ScriptedServer server({503});
  RecordingPolicy recording;
  ClientOptions options;
  options.retry = recording.policy();
  Client client(options);
  EXPECT_EQ(client.send_once(Request::get(server.url())).status, 503);
  EXPECT_EQ(server.hits(), 1u);
  EXPECT_TRUE(recording.waits->empty());
}

TEST(RetryThroughClient, ClientWithoutPolicyDoesNotRetry) {
  ScriptedServer server({503});
  Client client;
  EXPECT_EQ(client.send(Request::get(server.url())).status, 503);
  EXPECT_EQ(server.hits(), 1u);
}

// A client that records its retry waits, with a short connect time-out, and an address whose port
// refuses connections (a server bound and closed again).
struct RefusedConnection {
  RecordingPolicy recording;
  std::string url;
  RefusedConnection() {
    ScriptedServer gone({});
    url = gone.url();
  }
  Client client(bool only_unsent) const {
    ClientOptions options;
    options.connect_timeout = 1s;
    options.retry = recording.policy();
    options.retry->retry_unsafe_only_unsent = only_unsent;
    return Client(options);
  }
};

// A refused connection names no platform that is there: one short retry, then the failure,
// instead of the whole schedule that passing trouble gets.
TEST(RetryThroughClient, ConnectFailuresGetOneShortRetryThenAreReported) {
  const RefusedConnection refused;
  EXPECT_THROW(refused.client(false).send(Request::get(refused.url)), TransportError);
  ASSERT_EQ(refused.recording.waits->size(), 1u);
  EXPECT_EQ(refused.recording.waits->front(), std::chrono::milliseconds(500));
}

TEST(RetryThroughClient, PermanentTransportFailuresAreNotRetried) {
  RecordingPolicy recording;
  ClientOptions options;
  options.retry = recording.policy();
  Client client(options);
  EXPECT_THROW(client.send(Request::get("ftp://127.0.0.1/x")), TransportError);
  EXPECT_TRUE(recording.waits->empty());
}

// What a server asks for in Retry-After: seconds, or an HTTP date against the wall clock; what
// cannot be read asks for nothing.
TEST(RetryAfter, SecondsOrADateAndNothingForTheRest) {
  const auto now = std::chrono::system_clock::from_time_t(1445412480);  // 2015-10-21 07:28:00 UTC
  struct Case {
    const char* label;
    std::optional<std::string> header;
    std::optional<std::chrono::milliseconds> wait;
  } cases[] = {
      {"seconds", "120", 120s},
      {"zero", "0", 0ms},
      {"spaces around", " 3 ", 3s},
      {"a date ahead", "Wed, 21 Oct 2015 07:28:30 GMT", 30s},
      {"a date past", "Wed, 21 Oct 2015 07:00:00 GMT", 0ms},
      {"no header", std::nullopt, std::nullopt},
      {"negative", "-5", std::nullopt},
      {"fraction", "1.5", std::nullopt},
      {"more than a day", "86401", std::nullopt},
      {"not a date", "soon", std::nullopt},
      {"a day ahead", "Thu, 22 Oct 2015 07:28:00 GMT", 24h},
      {"a date more than a day ahead", "Thu, 22 Oct 2015 07:28:01 GMT", std::nullopt},
      // The clock holds the years 1678 to 2262 only: a date outside them is no date.
      {"a date after the clock's last", "Wed, 21 Oct 2914 08:28:30 GMT", std::nullopt},
      {"a date before the clock's first", "Fri, 21 Oct 1600 07:28:00 GMT", std::nullopt},
      {"the last year of the clock", "Fri, 01 Jan 2262 00:00:00 GMT", std::nullopt},
  };
  for (const auto& c : cases) {
    Response response;
    response.status = 503;
    if (c.header) response.headers.emplace_back("Retry-After", *c.header);
    EXPECT_EQ(retry_after_wait(response, now), c.wait) << c.label;
  }
  // A date is read against the clock to the millisecond.
  Response response;
  response.headers.emplace_back("Retry-After", "Wed, 21 Oct 2015 07:28:30 GMT");
  EXPECT_EQ(retry_after_wait(response, now + 250ms), 29750ms);
}

// A server answering a scripted list of (status, Retry-After) to GET and POST, then 200.
class RetryAfterServer {
 public:
  explicit RetryAfterServer(std::vector<std::pair<int, std::string>> script)
      : script_(std::move(script)) {
    auto answer = [this](const httplib::Request&, httplib::Response& res) {
      std::size_t n = hits_++;
      res.status = n < script_.size() ? script_[n].first : 200;
      if (n < script_.size() && !script_[n].second.empty()) {
        res.set_header("Retry-After", script_[n].second);
      }
      res.set_content("attempt " + std::to_string(n + 1), "text/plain");
    };
    loop_.server().Get("/s", answer);
    loop_.server().Post("/s", answer);
    loop_.start();
  }
  std::string url() const { return loop_.url("/s"); }
  std::size_t hits() const { return hits_.load(); }

 private:
  std::vector<std::pair<int, std::string>> script_;
  std::atomic<std::size_t> hits_{0};
  Loopback<> loop_;
};

// With Retry-After honoured, the wait is what the answer asks (at most the longest interval),
// and the backoff where it asks nothing; a wait past the deadline passes the answer on.
TEST(RetryThroughClient, RetryAfterSetsTheWaitWhenHonoured) {
  struct Case {
    const char* label;
    bool honour;
    std::vector<std::pair<int, std::string>> script;
    std::optional<std::chrono::milliseconds> deadline;
    std::vector<std::chrono::milliseconds> waits;
    long final_status;
  } cases[] = {
      {"honoured", true, {{503, "2"}, {429, "7"}, {503, ""}}, std::nullopt, {2s, 7s, 13500ms}, 200},
      {"capped", true, {{429, "3600"}}, std::nullopt, {60s}, 200},
      {"not honoured", false, {{503, "2"}}, std::nullopt, {1500ms}, 200},
      {"past the deadline", true, {{503, "2"}, {503, "40"}}, 30s, {2s}, 503},
  };
  for (const auto& c : cases) {
    RetryAfterServer server(c.script);
    RecordingPolicy recording;
    ClientOptions options;
    options.retry = recording.policy();
    options.retry->honour_retry_after = c.honour;
    options.retry->max_interval = 60s;
    options.retry->deadline = c.deadline;
    Client client(options);
    EXPECT_EQ(client.send(Request::get(server.url())).status, c.final_status) << c.label;
    EXPECT_EQ(*recording.waits, c.waits) << c.label;
  }
}

// A POST, which may not be sent twice, is tried again only when it never reached the server:
// its transient answers are passed on at once, a refused connection is retried. Other methods
// are retried as before, and without the setting a POST is too.
TEST(RetryThroughClient, APostIsRetriedOnlyWhenItNeverReachedTheServer) {
  for (const bool only_unsent : {true, false}) {
    RetryAfterServer server({{503, "1"}});
    RecordingPolicy recording;
    ClientOptions options;
    options.retry = recording.policy();
    options.retry->retry_unsafe_only_unsent = only_unsent;
    Client client(options);
    EXPECT_EQ(client.send(Request::post(server.url())).status, only_unsent ? 503 : 200);
    EXPECT_EQ(server.hits(), only_unsent ? 1u : 2u);
    EXPECT_EQ(client.send(Request::get(server.url())).status, 200);
  }
  {
    // A POST marked safe to repeat (a query) is retried like a GET.
    RetryAfterServer server({{503, "1"}});
    RecordingPolicy recording;
    ClientOptions options;
    options.retry = recording.policy();
    options.retry->retry_unsafe_only_unsent = true;
    Client client(options);
    Request query = Request::post(server.url());
    query.safe_to_repeat = true;
    EXPECT_EQ(client.send(query).status, 200);
    EXPECT_EQ(server.hits(), 2u);
  }
  // A POST that could not connect was never sent: it gets the one short retry of a refused
  // connection.
  const RefusedConnection refused;
  EXPECT_THROW(refused.client(true).send(Request::post(refused.url)), TransportError);
  EXPECT_EQ(refused.recording.waits->size(), 1u);
}

}  // namespace
}  // namespace corbel::http
