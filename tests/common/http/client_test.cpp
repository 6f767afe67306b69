#include "common/http/client.hpp"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/concurrency.hpp"
#include "fakes/loopback_server.hpp"
#include "loopback_server.hpp"

namespace corbel::http {
namespace {

using namespace std::chrono_literals;
using fixtures::Loopback;

// What the server saw of one request.
struct Seen {
  std::string method;
  std::string path;
  httplib::Headers headers;
  std::string body;
  // The client's port on this connection. Two requests with the same value came over one
  // connection, which is how the reuse tests count connections.
  int remote_port = -1;
};

// Starts a server whose routes each provoke one behaviour of the client. Handlers run on the
// server's threads while the test thread reads, so seen_ is touched only under mutex_.
class HttpClientTest : public ::testing::Test {
 protected:
  static constexpr std::size_t kBombBytes = 8 * 1024 * 1024;

  void SetUp() override {
    auto& s = loop_.server();
    // Keep connections open however many requests they carry, so reuse can be counted.
    s.set_keep_alive_max_count(1000);
    auto record = [this](const httplib::Request& req) {
      std::lock_guard lock(mutex_);
      seen_.push_back({req.method, req.path, req.headers, req.body, req.remote_port});
    };
    // Holds its own copy of record, as the recording routes below do. These lambdas outlive SetUp,
    // so capturing the local by reference would leave them dangling.
    auto echo = [record](const httplib::Request& req, httplib::Response& res) {
      record(req);
      res.set_header("X-Reply", "yes");
      res.set_content("echo " + req.method + " " + req.path, "text/plain");
    };
    s.Get("/echo.*", echo);
    s.Post("/echo.*", echo);
    s.Put("/echo.*", echo);
    s.Patch("/echo.*", echo);
    s.Delete("/echo.*", echo);
    s.Post("/json", [record](const httplib::Request& req, httplib::Response& res) {
      record(req);
      auto in = nlohmann::json::parse(req.body);
      res.set_content(nlohmann::json{{"got", in["value"]}}.dump(), "application/json");
    });
    s.Get("/big", [record](const httplib::Request& req, httplib::Response& res) {
      record(req);
      res.set_content(std::string(20000, 'z'), "text/plain");
    });
    s.Get("/redirect", [record](const httplib::Request& req, httplib::Response& res) {
      record(req);
      res.set_redirect("/target", 302);
    });
    s.Get("/target", [record](const httplib::Request& req, httplib::Response& res) {
      record(req);
      res.set_content("followed", "text/plain");
    });
    s.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content("no such thing", "text/plain");
    });
    s.Get("/slow", [](const httplib::Request&, httplib::Response& res) {
      // Longer than the time-outs set against this route (200 ms and 100 ms) and than the 1200 ms
      // bound checked later, so a client that ignored its time-out would be noticed.
      std::this_thread::sleep_for(1500ms);
      res.set_content("late", "text/plain");
    });
    // Text that compresses to almost nothing: the server sends it encoded as the request asks.
    s.Get("/bomb", [record](const httplib::Request& req, httplib::Response& res) {
      record(req);
      res.set_content(std::string(kBombBytes, 'z'), "text/plain");
    });
    // A body of the given size in a type the server never compresses.
    s.Get(R"(/plain/(\d+))", [record](const httplib::Request& req, httplib::Response& res) {
      record(req);
      res.set_content(std::string(std::stoul(req.matches[1].str()), 'p'),
                      "application/octet-stream");
    });
    loop_.start();
  }

  // Returns a copy made under the lock, so a test can walk it while handlers may still append. The
  // record grows through a test and is never cleared.
  std::vector<Seen> seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }

  Loopback<> loop_;
  std::mutex mutex_;
  std::vector<Seen> seen_;
};

TEST_F(HttpClientTest, SendsHeadersInOrderAndReturnsStatusHeadersAndBody) {
  Client client;
  auto response = client.send(
      Request::get(loop_.url("/echo/a")).header("X-First", "1").header("X-Second", "two"));
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, "echo GET /echo/a");
  // The server set X-Reply; the lookup ignores case, and an absent header gives nullopt rather
  // than an empty string.
  EXPECT_EQ(response.header("x-reply"), "yes");
  EXPECT_EQ(response.header("X-Absent"), std::nullopt);
  EXPECT_EQ(response.url, loop_.url("/echo/a"));
  auto requests = seen();
  ASSERT_EQ(requests.size(), 1u);
  const auto& h = requests[0].headers;
  EXPECT_EQ(h.find("X-First")->second, "1");
  EXPECT_EQ(h.find("X-Second")->second, "two");
  // Compressed answers are asked for.
  ASSERT_NE(h.find("Accept-Encoding"), h.end());
  EXPECT_NE(h.find("Accept-Encoding")->second.find("gzip"), std::string::npos);
}

TEST_F(HttpClientTest, JsonBodyIsSentWithContentTypeAndAnswerParses) {
  Client client;
  nlohmann::json value = {{"value", "quote \" and ünïcode"}};
  auto response = client.send(Request::post(loop_.url("/json")).json(value));
  ASSERT_EQ(response.status, 200);
  EXPECT_EQ(response.json()["got"], "quote \" and ünïcode");
  auto requests = seen();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].headers.find("Content-Type")->second, "application/json");
  EXPECT_EQ(nlohmann::json::parse(requests[0].body), value);
}

TEST_F(HttpClientTest, JsonReplacesAnEarlierContentType) {
  // Nothing is sent here, so the host need not exist. json() must overwrite the type set just
  // before it; appending would leave two Content-Type headers.
  auto request = Request::post("http://x/").header("Content-Type", "text/plain").json({1, 2});
  EXPECT_EQ(request.header_value("content-type"), "application/json");
  EXPECT_EQ(request.body, "[1,2]");
  std::size_t content_types = 0;
  for (const auto& [name, value] : request.headers) content_types += name == "Content-Type";
  EXPECT_EQ(content_types, 1u);
}

TEST_F(HttpClientTest, RawBodyIsNotLabelledAsAFormAndNeverWaitsForContinue) {
  Client client;
  // libcurl labels a POST body as a form by default and may send Expect: 100-continue ahead of a
  // large one. The first would misdescribe the bytes and the second can add a wait, so neither
  // header may arrive.
  std::string big(100000, 'b');
  client.send(Request::post(loop_.url("/echo/raw")).with_body(big));
  auto requests = seen();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].headers.count("Content-Type"), 0u);
  EXPECT_EQ(requests[0].headers.count("Expect"), 0u);
  EXPECT_EQ(requests[0].body, big);
}

TEST_F(HttpClientTest, EveryMethodReachesTheServerAsItself) {
  struct Case {
    Method method;
    std::string body;
  };
  const std::vector<Case> cases = {{Method::Get, ""},
                                   {Method::Post, "p"},
                                   {Method::Put, "{\"a\":1}"},
                                   {Method::Patch, "x"},
                                   {Method::Delete, ""}};
  Client client;
  for (const auto& c : cases) {
    Request request;
    request.method = c.method;
    request.url = loop_.url("/echo/m");
    request.body = c.body;
    auto response = client.send(request);
    EXPECT_EQ(response.body, "echo " + std::string(method_name(c.method)) + " /echo/m");
  }
  auto requests = seen();
  ASSERT_EQ(requests.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(requests[i].method, method_name(cases[i].method));
    EXPECT_EQ(requests[i].body, cases[i].body);
  }
}

TEST_F(HttpClientTest, HeadReturnsHeadersWithoutBody) {
  Client client;
  Request request;
  // The server library answers HEAD through the matching GET route, so the echo handler runs and
  // sets X-Reply, but the text it sets is not sent.
  request.method = Method::Head;
  request.url = loop_.url("/echo/h");
  auto response = client.send(request);
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.header("X-Reply"), "yes");
  EXPECT_TRUE(response.body.empty());
}

TEST_F(HttpClientTest, CompressedAnswerIsDecoded) {
  Client client;
  auto response = client.send(Request::get(loop_.url("/big")));
  // The server picks one of the encodings offered (brotli or gzip); either way the body arrives
  // decoded.
  auto encoding = response.header("Content-Encoding");
  ASSERT_TRUE(encoding.has_value());
  EXPECT_TRUE(*encoding == "gzip" || *encoding == "br") << *encoding;
  EXPECT_EQ(response.body, std::string(20000, 'z'));
}

TEST_F(HttpClientTest, RedirectIsReturnedNotFollowed) {
  Client client;
  auto response = client.send(Request::get(loop_.url("/redirect")));
  EXPECT_EQ(response.status, 302);
  EXPECT_EQ(response.header("Location"), "/target");
  // /redirect and /target both record, so a single entry proves that the second address was not
  // requested.
  auto requests = seen();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/redirect");
}

TEST_F(HttpClientTest, AnAddressWithoutASchemeIsNeverSentAsPlainHttp) {
  Client client;
  const std::string plain = loop_.url("/echo/a");
  ASSERT_TRUE(plain.starts_with("http://"));
  EXPECT_ANY_THROW(client.send(Request::get(plain.substr(7))));
  EXPECT_TRUE(seen().empty());
}

// A redirect is an answer too, until a caller that wants the answer itself turns it into an error
// that says where it points and that it was not followed.
TEST(HttpResponse, ARedirectTurnsIntoAnErrorNamingWhereItPoints) {
  const std::string url = "https://tableau.example.test/api/3.16/auth/signin";
  const std::string tail = ", which was not followed (url: " + url + ")";
  struct Case {
    long status;
    // The target counts as another host when scheme, host or port differs from url: the 301 row
    // changes https to http and the 308 row adds port 8443. A relative target is resolved against
    // url, as in the 307 row. A 304 is no redirect, and a Location on a 200 is ignored.
    std::optional<std::string> location;
    std::optional<std::string> error;  // none: no error
  } cases[] = {
      {302, "https://sso.example.test/login",
       "the server answered 302 Found with a redirect to another host (sso.example.test)" + tail},
      {301, "http://tableau.example.test/api",
       "the server answered 301 Moved Permanently with a redirect to another host "
       "(tableau.example.test)" +
           tail},
      {308, "https://tableau.example.test:8443/x",
       "the server answered 308 Permanent Redirect with a redirect to another host "
       "(tableau.example.test:8443)" +
           tail},
      {307, "/api/3.17/auth/signin",
       "the server answered 307 Temporary Redirect with a redirect to "
       "https://tableau.example.test/api/3.17/auth/signin" +
           tail},
      {303, std::nullopt,
       "the server answered 303 See Other with a redirect without a Location" + tail},
      {399, "https://other.example.test/",
       "the server answered 399 with a redirect to another host (other.example.test)" + tail},
      {304, std::nullopt, std::nullopt},
      {200, "https://sso.example.test/login", std::nullopt},
      {404, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    Response response;
    response.status = c.status;
    response.url = url;
    if (c.location) response.headers.emplace_back("location", *c.location);
    if (!c.error) {
      EXPECT_NO_THROW(response.error_for_redirect());
      continue;
    }
    try {
      response.error_for_redirect();
      ADD_FAILURE() << "no error";
    } catch (const RedirectError& e) {
      EXPECT_EQ(e.status(), c.status);
      EXPECT_EQ(std::string(e.what()), *c.error);
    }
  }
}

TEST_F(HttpClientTest, ErrorStatusIsAnAnswerUntilTurnedIntoAnError) {
  Client client;
  auto response = client.send(Request::get(loop_.url("/missing")));
  EXPECT_EQ(response.status, 404);
  EXPECT_EQ(response.body, "no such thing");
  try {
    response.error_for_status();
    FAIL() << "expected a status error";
  } catch (const StatusError& e) {
    EXPECT_EQ(e.status(), 404);
    EXPECT_EQ(std::string(e.what()),
              "HTTP status client error (404 Not Found) for url (" + loop_.url("/missing") + ")");
  }
  Response ok;
  ok.status = 202;
  EXPECT_NO_THROW(ok.error_for_status());
  Response server_error;
  server_error.status = 503;
  server_error.url = "http://h/x";
  EXPECT_THROW(server_error.error_for_status(), StatusError);
}

TEST_F(HttpClientTest, OverallTimeOutEndsASlowExchange) {
  ClientOptions options;
  options.timeout = 200ms;
  Client client(options);
  auto start = std::chrono::steady_clock::now();
  try {
    client.send(Request::get(loop_.url("/slow")));
    FAIL() << "expected a time-out";
  } catch (const TransportError& e) {
    EXPECT_EQ(e.kind(), TransportErrorKind::Timeout);
    EXPECT_TRUE(e.is_transient());
  }
  // The handler sleeps 1500 ms, so finishing under 1200 ms shows that the client gave up rather
  // than waited for the answer.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1200ms);
}

TEST_F(HttpClientTest, RequestTimeOutOverridesTheClients) {
  ClientOptions options;
  options.timeout = 10s;
  Client client(options);
  Request request = Request::get(loop_.url("/slow"));
  // With the client's 10 s in force, the answer would arrive after 1.5 s and nothing would be
  // thrown, so the exception shows that the request's 100 ms won.
  request.timeout = 100ms;
  EXPECT_THROW(client.send(request), TransportError);
}

TEST_F(HttpClientTest, SequentialRequestsReuseOneConnection) {
  Client client;
  for (int i = 0; i < 5; ++i) client.send(Request::get(loop_.url("/echo/" + std::to_string(i))));
  std::set<int> ports;
  for (const auto& s : seen()) ports.insert(s.remote_port);
  EXPECT_EQ(ports.size(), 1u);
}

TEST_F(HttpClientTest, CopiesShareConnections) {
  Client client;
  client.send(Request::get(loop_.url("/echo/1")));
  // The copy is made after the first request, so a connection is already open, and the equal ports
  // below show that the copy used it.
  Client copy = client;
  copy.send(Request::get(loop_.url("/echo/2")));
  auto requests = seen();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].remote_port, requests[1].remote_port);
}

TEST_F(HttpClientTest, OneClientServesManyThreadsAtOnce) {
  Client client;
  std::vector<int> inputs;
  for (int i = 0; i < 64; ++i) inputs.push_back(i);
  // At most 8 calls run at once, and results come back in input order, so bodies[i] answers input
  // i whichever thread ran it.
  auto bodies = concurrency::map_bounded(8, inputs, [&](int i) {
    return client.send(Request::get(loop_.url("/echo/" + std::to_string(i)))).body;
  });
  for (int i = 0; i < 64; ++i) EXPECT_EQ(bodies[i], "echo GET /echo/" + std::to_string(i));
  // Connections are kept and reused: no more connections than requests in flight at once.
  std::set<int> ports;
  for (const auto& s : seen()) ports.insert(s.remote_port);
  EXPECT_LE(ports.size(), 8u);
}

// The cap applies to the decoded size and is inclusive: 2000000 bytes pass a cap of 2000000 and
// fail one of 1999999. The 8 MiB bombs fail a 1 MiB cap though their encoded form is far below it.
// Naming one encoding per row takes both decoders through the check.
TEST_F(HttpClientTest, AnswerLargerThanTheCapIsRefusedAfterDecodingAndNotRetried) {
  struct Case {
    const char* label;
    std::string path;
    std::optional<std::string> encoding;  // asked for with Accept-Encoding
    std::size_t cap;
    std::size_t expected_bytes;  // 0: refused
  };
  const std::vector<Case> cases = {
      {"plain body at the cap", "/plain/2000000", std::nullopt, 2000000, 2000000},
      {"plain body one byte over the cap", "/plain/2000000", std::nullopt, 1999999, 0},
      // A few kilobytes on the wire that decode to 8 MiB.
      {"gzip bomb", "/bomb", "gzip", 1024 * 1024, 0},
      {"brotli bomb", "/bomb", "br", 1024 * 1024, 0},
      {"gzip bomb under the default cap", "/bomb", "gzip", kDefaultMaxAnswerBytes, kBombBytes},
      {"brotli bomb under the default cap", "/bomb", "br", kDefaultMaxAnswerBytes, kBombBytes},
  };
  std::vector<std::chrono::milliseconds> retry_waits;
  RetryPolicy retry = RetryPolicy::exponential_backoff();
  // Replaces real sleeping with a note of each wait, so a retry would show up here at the end. A
  // retry policy has to be in force, as without one the lack of retries would prove nothing.
  retry.sleeper = [&](std::chrono::milliseconds wait) { retry_waits.push_back(wait); };
  ClientOptions options;
  options.retry = retry;
  Client client(options);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // seen_ grows across the rows, so the difference gives this row's requests.
    const auto before = seen().size();
    Request request = Request::get(loop_.url(c.path));
    if (c.encoding) request.header("Accept-Encoding", *c.encoding);
    request.max_answer_bytes = c.cap;
    if (c.expected_bytes != 0) {
      auto response = client.send(request);
      EXPECT_EQ(response.body.size(), c.expected_bytes);
      if (c.encoding) {
        EXPECT_EQ(response.header("Content-Encoding"), c.encoding);
      }
    } else {
      try {
        client.send(request);
        ADD_FAILURE() << "expected a refusal";
      } catch (const TransportError& e) {
        EXPECT_EQ(e.kind(), TransportErrorKind::TooLarge);
        EXPECT_FALSE(e.is_transient());
        EXPECT_EQ(std::string(e.what()),
                  "the answer from 127.0.0.1 is larger than " + std::to_string(c.cap) + " bytes");
      }
    }
    EXPECT_EQ(seen().size() - before, 1u) << "sent once";
  }
  EXPECT_TRUE(retry_waits.empty());
}

TEST(HttpClientLimits, DefaultsAreTwoMinutesOfStallAnd256MiBOfAnswer) {
  const ClientOptions options;
  EXPECT_EQ(options.stall_limit, std::chrono::seconds(120));
  EXPECT_EQ(options.max_answer_bytes, std::size_t{256} * 1024 * 1024);
}

// Answers that arrive together share one budget: four answers of 600 KB each, each under its own
// cap, are more than a budget of 1 MiB while all of them are being received, and the one that
// goes past it fails naming the budget. One after another, every one of them fits.
TEST(HttpClientLimits, AnswersReceivedTogetherShareOneBudget) {
  constexpr std::size_t kAnswers = 4;
  // One answer is 614400 bytes, below the budget of 1048576. Three first halves take 921600 and
  // fit; the fourth brings the sum to 1228800, so one of the receivers must be refused.
  constexpr std::size_t kHalf = 300 * 1024;
  Loopback<> loop;
  std::mutex mutex;
  std::condition_variable released_cv;
  // While together, every answer holds its second half back until the client has refused one:
  // no answer can end and give its bytes back before all first halves are in, so the four first
  // halves (1.2 MB) are in flight at once whatever order the threads run in.
  bool together = true;
  bool released = false;
  loop.server().Get("/half", [&](const httplib::Request&, httplib::Response& res) {
    // The provider is called again with a growing offset until the full length is sent: offset 0
    // sends the first half and then waits, offset 307200 sends the second half at once.
    res.set_content_provider(2 * kHalf, "text/plain",
                             [&](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                               const std::string chunk(kHalf, 'x');
                               const bool sent = sink.write(chunk.data(), chunk.size());
                               if (offset == 0) {
                                 std::unique_lock lock(mutex);
                                 if (together) {
                                   // The 10 s limit keeps the server threads from hanging if the
                                   // client refuses nothing; the check that failures is not empty
                                   // then reports it.
                                   released_cv.wait_for(lock, 10s, [&] { return released; });
                                 }
                               }
                               return sent;
                             });
  });
  loop.start();
  ClientOptions options;
  options.max_answer_bytes_in_flight = 1024 * 1024;
  const Client client(options);

  std::vector<std::string> failures;
  std::size_t received = 0;
  {
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < kAnswers; ++i) {
      threads.emplace_back([&] {
        try {
          const auto response = client.send_once(Request::get(loop.url("/half")));
          std::lock_guard lock(mutex);
          if (response.body.size() == 2 * kHalf) ++received;
        } catch (const TransportError& e) {
          std::lock_guard lock(mutex);
          EXPECT_EQ(e.kind(), TransportErrorKind::TooLarge);
          failures.push_back(e.what());
          // Set under the same mutex the provider waits with, so the wake-up cannot be missed
          // between its check and its wait.
          released = true;
          released_cv.notify_all();
        }
      });
    }
    for (auto& thread : threads) thread.join();
  }
  // The threads are joined, so no lock is needed. How many answers fail is not fixed: after the
  // first refusal, even two full ones (1228800 bytes) can overlap past the budget. At least one
  // failure is required, and answers and failures must add up to four.
  ASSERT_FALSE(failures.empty());
  EXPECT_EQ(failures[0],
            "the answers being received from 127.0.0.1 and others at the same time are larger "
            "than 1048576 bytes");
  EXPECT_EQ(received + failures.size(), kAnswers);

  {
    std::lock_guard lock(mutex);
    together = false;
  }
  // The four answers total 2457600 bytes, over twice the budget, so they all succeed only if a
  // finished or refused answer gives its bytes back.
  for (std::size_t i = 0; i < kAnswers; ++i) {
    EXPECT_EQ(client.send_once(Request::get(loop.url("/half"))).body.size(), 2 * kHalf);
  }
  EXPECT_EQ(ClientOptions().max_answer_bytes_in_flight, std::size_t{512} * 1024 * 1024);
}

// A raw TCP server on 127.0.0.1 for exchanges an HTTP server library will not stage: each
// connection has its request read, then gets the scripted pieces written, each after its pause,
// and is then held open in silence until the server is destroyed.
class ScriptedSocketServer {
 public:
  struct Piece {
    std::chrono::milliseconds pause;
    std::string bytes;
  };

  // Binds to port 0, which has the system choose a free port, and reads the choice back for url().
  // Listening starts before the thread does, so a client may connect as soon as the constructor
  // returns; the connection waits in the backlog until serve() accepts it.
  explicit ScriptedSocketServer(std::vector<Piece> script) : script_(std::move(script)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener_, 8) != 0) {
      throw std::runtime_error("cannot listen on a loopback port");
    }
    socklen_t len = sizeof addr;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
  }

  // The order matters: stop_ ends the waits in serve(), the join makes sure the thread no longer
  // uses the descriptors, and then they are closed. Held connections therefore stay open as long
  // as the server lives.
  ~ScriptedSocketServer() {
    stop_ = true;
    thread_.join();
    for (int fd : held_) ::close(fd);
    ::close(listener_);
  }

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
  int connections() const { return connections_; }

 private:
  // Waits for `fd` to become readable, giving up when the server stops.
  bool wait_readable(int fd) const {
    // Polls in 20 ms slices so that stop_ is noticed soon. A peer that hung up also counts as
    // readable; recv then returns 0.
    while (!stop_) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 20) > 0) return true;
    }
    return false;
  }

  // Serves connections one at a time on the server thread: accept, read up to the empty line, play
  // the script, return to the listener. A later connection waits until the script has run.
  // Descriptors go into held_ and are not closed here, so the client sees silence and not an end
  // of stream.
  void serve() {
    while (wait_readable(listener_)) {
      const int fd = ::accept(listener_, nullptr, nullptr);
      if (fd < 0) continue;
      held_.push_back(fd);
      ++connections_;
      // The request head ends with an empty line.
      std::string head;
      char buffer[4096];
      while (head.find("\r\n\r\n") == std::string::npos && wait_readable(fd)) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        head.append(buffer, static_cast<std::size_t>(n));
      }
      for (const Piece& piece : script_) {
        // Sleeps in 5 ms steps to react to stop_ during a long pause. MSG_NOSIGNAL below keeps a
        // client that has already gone from killing the test process with SIGPIPE.
        const auto until = std::chrono::steady_clock::now() + piece.pause;
        while (!stop_ && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
        if (stop_) return;
        ::send(fd, piece.bytes.data(), piece.bytes.size(), MSG_NOSIGNAL);
      }
    }
  }

  std::vector<Piece> script_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_ = false;
  std::atomic<int> connections_ = 0;
  // Needs no lock: the server thread alone uses it until the destructor has joined that thread.
  std::vector<int> held_;
  std::thread thread_;
};

TEST(HttpClientLimits, ExchangeWithoutAByteForTheStallLimitEndsWithATimeOut) {
  struct Case {
    const char* label;
    std::vector<ScriptedSocketServer::Piece> script;
  };
  // The first row stalls before any byte of the answer, the second in the middle of a body: 7 of
  // the promised 100 bytes arrive.
  const std::vector<Case> cases = {
      {"accepts and never answers", {}},
      {"answers the head, then goes silent",
       {{0ms, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n"}, {0ms, "partial"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ScriptedSocketServer server(c.script);
    ClientOptions options;
    options.connect_timeout = 2s;
    Client client(options);
    Request request = Request::get(server.url());
    request.stall_limit = 1s;
    const auto start = std::chrono::steady_clock::now();
    try {
      client.send(request);
      ADD_FAILURE() << "expected a stall";
    } catch (const TransportError& e) {
      EXPECT_EQ(e.kind(), TransportErrorKind::Timeout);
      EXPECT_TRUE(e.is_transient());
      EXPECT_EQ(std::string(e.what()), "error sending request for url (" + server.url() +
                                           "): no data received for 1 second");
    }
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, 1s);
    EXPECT_LT(took, 5s);
  }
}

TEST(HttpClientLimits, AnswerThatKeepsTricklingIsNotAStall) {
  // Seven pieces 400 ms apart: 2.8 s in all, but never a full second without a byte.
  std::vector<ScriptedSocketServer::Piece> script = {
      {0ms, "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\n"}};
  // The head goes out at once and the letters follow at 400 ms, 800 ms and so on up to 2400 ms.
  // Each byte restarts the 1 s count, so the exchange outlasts the limit without breaking it.
  for (char c : std::string("abcdef")) script.push_back({400ms, std::string(1, c)});
  ScriptedSocketServer server(script);
  Client client;
  Request request = Request::get(server.url());
  request.stall_limit = 1s;
  EXPECT_EQ(client.send(request).body, "abcdef");
}

TEST(HttpClientLimits, ClientStallLimitAppliesWhenTheRequestSetsNone) {
  ScriptedSocketServer server({});
  ClientOptions options;
  options.stall_limit = 500ms;
  Client client(options);
  const auto start = std::chrono::steady_clock::now();
  try {
    client.send(Request::get(server.url()));
    ADD_FAILURE() << "expected a stall";
  } catch (const TransportError& e) {
    EXPECT_EQ(std::string(e.what()),
              "error sending request for url (" + server.url() + "): no data received for 500 ms");
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
}

// A port on 127.0.0.1 that nothing listens on.
int closed_port() {
  // Binding to port 0 gets a port that is free at that moment, getsockname reads it, and closing
  // the socket releases it again. As listen was never called, a connection to it is refused at
  // once.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

TEST(HttpClientFailures, ClosedPortIsAConnectFailure) {
  ClientOptions options;
  options.connect_timeout = 2s;
  Client client(options);
  try {
    client.send(Request::get("http://127.0.0.1:" + std::to_string(closed_port()) + "/"));
    FAIL() << "expected a connect failure";
  } catch (const TransportError& e) {
    EXPECT_EQ(e.kind(), TransportErrorKind::Connect);
    EXPECT_TRUE(e.is_transient());
    EXPECT_NE(std::string(e.what()).find("error sending request for url (http://127.0.0.1:"),
              std::string::npos);
  }
}

// A kept-alive connection that closes after the request and before any answer. libcurl sends a
// request again on a fresh connection by itself when a reused one dies so: a POST (which may
// have run) must reach the server once and fail, for a retry policy to decide; a PUT, or a POST
// marked safe to repeat, may still be sent again.
TEST(HttpClientFailures, ARequestWhoseReusedConnectionClosesIsSentAgainOnlyWhenSafe) {
  struct Case {
    const char* label;
    Request request;
    int arrivals;  // how many times the server sees it
    bool fails;
  };
  Loopback<> loop;
  test::ConnectionReuse reuse;
  std::mutex mutex;
  int arrivals = 0;
  bool dropped = false;
  // Answers /warm, drops the first /run request that comes over a reused connection, and answers
  // any other. For PUT, the warmed connection brings arrival 1 and is closed, libcurl repeats on a
  // fresh one, and arrival 2 gets "ran". For POST, arrival 1 is dropped and the client must report
  // the failure.
  const auto handler = [&](const httplib::Request& req, httplib::Response& res) {
    const bool reused = reuse.reused(req);
    std::lock_guard lock(mutex);
    if (req.path == "/warm") {
      res.set_content("ok", "text/plain");
      return;
    }
    ++arrivals;
    if (reused && !dropped) {
      dropped = true;
      test::close_without_answer(req);
      return;
    }
    res.set_content("ran", "text/plain");
  };
  loop.server().Get("/warm", handler);
  loop.server().Post("/run", handler);
  loop.server().Put("/run", handler);
  loop.server().Patch("/run", handler);
  loop.start();
  Request query = Request::post(loop.url("/run")).with_body("{\"query\":1}");
  query.safe_to_repeat = true;
  // Built as a POST to get a body, then switched to PATCH; safe_to_repeat is left alone, so it
  // must not be sent again.
  Request patch = Request::post(loop.url("/run")).with_body("x");
  patch.method = Method::Patch;
  const std::vector<Case> cases = {
      {"POST", Request::post(loop.url("/run")).with_body("{\"statement\":1}"), 1, true},
      {"PATCH", patch, 1, true},
      {"PUT", Request::put(loop.url("/run")).with_body("{}"), 2, false},
      {"POST safe to repeat", query, 2, false},
  };
  for (const auto& c : cases) {
    // A new client per row starts with no connections; /warm gives it the one that the next
    // request reuses. Without that, the handler would have no reused connection to drop.
    Client client;
    ASSERT_EQ(client.send(Request::get(loop.url("/warm"))).status, 200) << c.label;
    {
      std::lock_guard lock(mutex);
      arrivals = 0;
      dropped = false;
    }
    try {
      const auto response = client.send(c.request);
      EXPECT_FALSE(c.fails) << c.label;
      EXPECT_EQ(response.body, "ran") << c.label;
    } catch (const TransportError& e) {
      EXPECT_TRUE(c.fails) << c.label << ": " << e.what();
      EXPECT_EQ(e.kind(), TransportErrorKind::Incomplete) << c.label;
      EXPECT_NE(std::string(e.what()).find("the connection closed before any answer came; the "
                                           "request may have taken effect"),
                std::string::npos)
          << e.what();
    }
    std::lock_guard lock(mutex);
    // Guards the test itself: without a drop, a single arrival would say nothing about repeating.
    EXPECT_TRUE(dropped) << c.label;
    EXPECT_EQ(arrivals, c.arrivals) << c.label;
  }
}

TEST(HttpClientFailures, ConnectTimeOutEndsAConnectionThatNeverCompletes) {
  // A listener with a full backlog that never accepts: further connection attempts get no answer
  // to their SYN, so only the connect time-out ends them.
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener, 0), 0);
  socklen_t len = sizeof addr;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  std::vector<int> fillers;
  for (int i = 0; i < 4; ++i) {
    // Non-blocking, so connect returns at once even for the attempts that get no answer. The
    // sockets stay open until the end, as closing them earlier could free room in the backlog.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    fillers.push_back(fd);
  }
  // Gives the handshakes time to fill the backlog before the client tries.
  std::this_thread::sleep_for(50ms);

  ClientOptions options;
  options.connect_timeout = 300ms;
  Client client(options);
  auto start = std::chrono::steady_clock::now();
  try {
    client.send(Request::get("http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/"));
    ADD_FAILURE() << "expected a connect time-out";
  } catch (const TransportError& e) {
    // A refused connection reports Connect; running out of connect time reports Timeout.
    EXPECT_EQ(e.kind(), TransportErrorKind::Timeout) << e.what();
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  for (int fd : fillers) ::close(fd);
  ::close(listener);
}

TEST(HttpClientFailures, OnlyHttpAndHttpsAddressesAreUsed) {
  Client client;
  // libcurl itself can handle file, ftp and gopher, depending on its build, so the client has to
  // reject them. The empty address is refused the same way, and none of these refusals counts as
  // transient.
  for (std::string url : {"file:///etc/passwd", "ftp://127.0.0.1/", "gopher://127.0.0.1/", ""}) {
    try {
      client.send(Request::get(url));
      ADD_FAILURE() << "expected a refusal of " << url;
    } catch (const TransportError& e) {
      EXPECT_EQ(e.kind(), TransportErrorKind::InvalidUrl) << url << ": " << e.what();
      EXPECT_FALSE(e.is_transient());
    }
  }
}

TEST(HttpResponse, TextRemovesByteOrderMarkAndReplacesMalformedBytes) {
  struct Case {
    std::string body, text;
  };
  // EF BF BD is the encoded replacement character U+FFFD. How many appear depends on how far a
  // sequence was valid: E2 82 is a proper start and gives one, while ED cannot be followed by A0,
  // so ED, A0 and 80 are replaced one by one. The literal is split after \xFF because the hex
  // escape would otherwise take in the b.
  const std::vector<Case> cases = {
      {"plain", "plain"},
      {"\xEF\xBB\xBF{\"a\":1}", "{\"a\":1}"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      // A truncated three-byte sequence becomes one replacement character.
      {"x\xE2\x82", "x\xEF\xBF\xBD"},
      // An invalid second byte: the lead byte alone is replaced, the next byte is read afresh.
      {"\xE0\x41",
       "\xEF\xBF\xBD"
       "A"},
      // Encoded surrogates are malformed.
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) {
    Response response;
    response.body = c.body;
    EXPECT_EQ(response.text(), c.text) << c.body;
  }
}

TEST(HttpResponse, JsonDecodingFailureNamesTheBody) {
  Response response;
  response.body = "not json";
  try {
    response.json();
    FAIL();
  } catch (const Error& e) {
    // The message is fixed and carries no parser detail, and the failure arrives as the project's
    // own Error rather than the JSON library's exception.
    EXPECT_STREQ(e.what(), "error decoding response body");
  }
}

}  // namespace
}  // namespace corbel::http
