// The running server: HTTP methods, redirects, ids, the Host check, start-up with the port search
// or a bind address, the browser, and concurrent requests.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "common/error.hpp"
#include "common/logging.hpp"
#include "common/text/ascii.hpp"
#include "core/graph/build/graph_editor.hpp"
#include "explore/server/browser.hpp"
#include "explore/server/events.hpp"
#include "explore_fixture.hpp"
#include "support/captured_output.hpp"
#include "support/recording_sink.hpp"

namespace corbel::explore::testing {
namespace {

// Checks the explore server from outside, by sending it real HTTP requests, and then checks how it
// starts. Tests on the Server fixture talk to a running server through get() or client(), and
// through raw_exchange() where the exact bytes of the answer matter. The StartUp tests call
// start_explore, which hands back a bound server or null; moving that server into a RunningServer
// makes it answer requests. What a server reports goes to a RecordingSink, which has to outlive it
// and is compared as an ordered list of events. Helpers such as host_allowed, parse_socket_address
// and open_in_browser are also called directly, without a server.
class Server : public ExploreServerTest {};

TEST_F(Server, HeadHasTheGetHeadersAndNoBody) {
  auto got = get("/api/nodes");
  auto head = client().Head("/api/nodes");
  ASSERT_TRUE(got && head);
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(head->body, "");
  EXPECT_EQ(head->get_header_value("Content-Type"), "application/json");
  // HEAD has to announce the length of the body that GET sends for the same path, so the GET
  // answer supplies the number. The check that this body is not empty keeps the comparison from
  // passing with a length of zero.
  EXPECT_EQ(head->get_header_value("Content-Length"), std::to_string(got->body.size()));
  EXPECT_FALSE(got->body.empty());
}

TEST_F(Server, MethodsOtherThanGetAndHeadAre405OnEveryPath) {
  auto c = client();
  // A route, the same route with a trailing slash, an unknown API path and two static paths. The
  // method decides before routing does: with POST, /api/nodes/ is not redirected with 308 and
  // /api/other is not a 404.
  for (const std::string path : {"/api/nodes", "/api/nodes/", "/api/other", "/", "/index.html"}) {
    auto post = c.Post(path, "x", "text/plain");
    auto put = c.Put(path, "x", "text/plain");
    auto del = c.Delete(path);
    auto options = c.Options(path);
    auto patch = c.Patch(path, "x", "text/plain");
    // An httplib result can be moved but not copied, so the list holds pointers to the five
    // results. The result itself only tells whether an answer arrived; the status lies behind a
    // second dereference.
    for (auto* r : {&post, &put, &del, &options, &patch}) {
      ASSERT_TRUE(*r) << path;
      EXPECT_EQ((*r)->status, 405) << path;
    }
  }
}

TEST_F(Server, TrailingSlashRedirectsKeepTheQuery) {
  const std::string alice = id_of(NodeName::user("alice"));
  struct Case {
    std::string target;
    std::string location;
  };
  // Only the slash at the end of the path is dropped. The query is passed on as it was written: in
  // q=a%20b&x the space stays encoded and x stays without a value.
  const Case cases[] = {
      {"/api/nodes/", "/api/nodes"},
      {"/api/users/?q=a%20b&x", "/api/users?q=a%20b&x"},
      {"/api/user/" + alice + "/assets/", "/api/user/" + alice + "/assets"},
      {"/api/last_fetch/", "/api/last_fetch"},
  };
  for (const Case& c : cases) {
    // Read off the wire: the client library decodes a Location it is given.
    const std::string answer = raw_exchange(
        running_->port(),
        "GET " + c.target + " HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n");
    // With start position 0, rfind can match at the very beginning only, which makes this a test
    // of how the answer starts.
    EXPECT_EQ(answer.rfind("HTTP/1.1 308 Permanent Redirect\r\n", 0), 0u) << answer;
    // The line breaks on both sides tie the match to one whole header line, so a location that
    // kept its trailing slash, or lost its query, would not be found.
    EXPECT_NE(answer.find("\r\nLocation: " + c.location + "\r\n"), std::string::npos) << answer;
  }
}

// The body is the three bytes "404", and the answer carries no Content-Type at all.
TEST_F(Server, TheStaticNotFoundIsThreeBytesWithoutContentType) {
  for (const std::string target : {"/api/other", "/?x=1", "/INDEX.HTML"}) {
    const std::string answer =
        raw_exchange(running_->port(),
                     "GET " + target + " HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(answer.rfind("HTTP/1.1 404 Not Found\r\n", 0), 0u) << answer;
    EXPECT_NE(answer.find("\r\nContent-Length: 3\r\n"), std::string::npos) << answer;
    // Header names may be written in any case, so the answer is lowered before the search.
    // Searching the body along with the headers does no harm, since it is just 404.
    EXPECT_EQ(text::ascii_lowercase(answer).find("content-type"), std::string::npos) << answer;
    EXPECT_TRUE(answer.ends_with("\r\n\r\n404")) << answer;
  }
}

// A request without a Host header (HTTP/1.0) names no other host and is served.
TEST_F(Server, ARequestWithoutHostIsServed) {
  // HTTP/1.0 closes the connection after the answer by default, so the request needs no Connection
  // header and consists of the request line and the blank line.
  const std::string answer = raw_exchange(running_->port(), "GET /api/users HTTP/1.0\r\n\r\n");
  EXPECT_NE(answer.find(" 200 OK\r\n"), std::string::npos) << answer;
  EXPECT_NE(answer.find("alice"), std::string::npos) << answer;
}

TEST_F(Server, PathsWithoutARouteGetTheStaticNotFound) {
  // /api/user/x is answered 404 and not 400, although x is no UUID: with nothing after the id no
  // route matches, so the id is not parsed. The slash at the end of /assets/ is not redirected
  // either, unlike the one after an API route.
  for (const std::string path :
       {"/api/other", "/api", "/api/user/x", "/?x=1", "/assets/", "/Index.html"}) {
    auto r = get(path);
    ASSERT_TRUE(r) << path;
    EXPECT_EQ(r->status, 404) << path;
    EXPECT_EQ(r->body, "404") << path;
  }
}

TEST_F(Server, IdsThatAreNoUuidAre400AndIdsOfAnotherKind404) {
  const std::string alice = id_of(NodeName::user("alice"));
  const std::string admins = id_of(NodeName::group("admins", "sf"));
  const std::string t = id_of(sf_asset({"DB", "S", "T"}, "TABLE"));
  // A well-formed UUID that belongs to no node of the graph. It gets past the parser and fails in
  // the lookup, which gives 404 instead of 400.
  const std::string unknown = "8c0a5f3e-2b7d-5e0a-9d1c-1234567890ab";
  struct Case {
    std::string path;
    int status;
    std::string body;  // empty: only the status is checked
  };
  // A hyphenated UUID has 36 characters: substr(0, 35) is one short, the appended 0 makes it one
  // too long, and the g keeps the length but is no hex digit. These give 400. The ids in the 404
  // rows are well formed but name no node or a node of another kind, and the body tells which
  // lookup missed: lineage, hierarchy and all_users fail on the node index, users and tags on the
  // asset node itself.
  const Case cases[] = {
      {"/api/user/alice/assets", 400, ""},
      {"/api/group/not-a-uuid/all_members", 400, ""},
      {"/api/tag/" + alice.substr(0, 35) + "/users", 400, ""},
      {"/api/asset/" + alice + "0/users", 400, ""},
      {"/api/asset/" + std::string(alice).replace(3, 1, "g") + "/tags", 400, ""},
      {"/api/user/" + admins + "/assets", 404, "fetching user node"},
      {"/api/user/" + unknown + "/inherited_groups", 404, "fetching user node"},
      {"/api/group/" + alice + "/all_members", 404, "fetching group node"},
      {"/api/tag/" + t + "/users", 404, "fetching tag node"},
      {"/api/asset/" + alice + "/lineage_upstream", 404, "getting asset node index"},
      {"/api/asset/" + alice + "/hierarchy_downstream", 404, "getting asset node index"},
      {"/api/asset/" + alice + "/all_users", 404, "getting asset node index"},
      {"/api/asset/" + alice + "/users", 404, "fetching asset node"},
      {"/api/asset/" + admins + "/tags", 404, "fetching asset node"},
  };
  for (const Case& c : cases) {
    auto r = get(c.path);
    ASSERT_TRUE(r) << c.path;
    EXPECT_EQ(r->status, c.status) << c.path << ": " << r->body;
    // Errors of a route carry a text content type, while the static not-found answer carries none.
    // This shows that the request reached its route and did not fall through.
    EXPECT_EQ(r->get_header_value("Content-Type"), "text/plain; charset=utf-8") << c.path;
    if (!c.body.empty()) {
      EXPECT_EQ(r->body, c.body) << c.path;
    }
  }
}

TEST_F(Server, IdsParseInAnyCaseAndFormAndAnswerLowerCase) {
  const std::string alice = id_of(NodeName::user("alice"));
  std::string upper = alice;
  // std::toupper is defined for values of unsigned char and EOF, hence the inner cast; the outer
  // one turns its int back into a char. Digits and hyphens pass through unchanged.
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  std::string simple = alice;
  std::erase(simple, '-');
  auto lower = get("/api/user/" + alice + "/direct_groups");
  ASSERT_TRUE(lower);
  ASSERT_EQ(lower->status, 200);
  // Upper case, 32 digits without hyphens, braces (percent-encoded as %7B and %7D) and the
  // urn:uuid: prefix all name the same node, so each has to return the body that the plain form
  // got.
  for (const std::string& id : {upper, simple, "%7B" + alice + "%7D", "urn:uuid:" + alice}) {
    auto r = get("/api/user/" + id + "/direct_groups");
    ASSERT_TRUE(r) << id;
    EXPECT_EQ(r->status, 200) << id;
    EXPECT_EQ(r->body, lower->body) << id;
  }
  auto groups = get("/api/users");
  ASSERT_TRUE(groups);
  EXPECT_NE(groups->body.find(alice), std::string::npos);
  // Ids are written in lower case. The check relies on the id of alice holding at least one
  // letter, because otherwise upper and alice would be the same text.
  EXPECT_EQ(groups->body.find(upper), std::string::npos);
}

TEST_F(Server, LastFetchIsTheBuildTimeInSeconds) {
  auto r = get("/api/last_fetch");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  const auto built = graph_->last_modified();
  ASSERT_TRUE(built);
  // floor drops the fraction of a second and rounds towards the past. The expected number is
  // computed from the graph's own time, so the test does not depend on when the graph was built.
  const auto seconds =
      std::chrono::floor<std::chrono::seconds>(built->to_sys_time()).time_since_epoch().count();
  EXPECT_EQ(r->body, R"({"last_fetch_timestamp":)" + std::to_string(seconds) + "}");
}

TEST(LastFetch, SecondsOfTheOffsetTimeOrZero) {
  AccessGraph graph;
  // A graph without a modification time answers 0 and not an error.
  EXPECT_EQ(last_fetch_handler(graph).body, R"({"last_fetch_timestamp":0})");
  // 2023-03-13T21:46:15+02:00 is 2023-03-13T19:46:15Z.
  build::GraphEditor(graph).set_last_modified(OffsetDateTime{.year = 2023,
                                                             .ordinal = 72,
                                                             .hour = 21,
                                                             .minute = 46,
                                                             .second = 15,
                                                             .nanosecond = 999'000'000,
                                                             .offset_hours = 2});
  // Day 72 of 2023 is 13 March, as 31 + 28 + 13 = 72. The 999 milliseconds are cut off and do not
  // round the second up to 16.
  EXPECT_EQ(last_fetch_handler(graph).body, R"({"last_fetch_timestamp":1678736775})");
  // A graph file may carry any valid year, also one that the nanosecond clock cannot hold.
  build::GraphEditor(graph).set_last_modified(
      OffsetDateTime{.year = 9999, .ordinal = 365, .hour = 23, .minute = 59, .second = 59});
  // The last second of the year 9999. A signed 64-bit count of nanoseconds since 1970 ends in the
  // year 2262, so the seconds have to be worked out without passing through such a clock.
  EXPECT_EQ(last_fetch_handler(graph).body, R"({"last_fetch_timestamp":253402300799})");
  build::GraphEditor(graph).set_last_modified(
      OffsetDateTime{.year = -9999, .ordinal = 1, .offset_hours = -1});
  // Midnight at offset -01:00 is 01:00 UTC, so the result lies 3600 above the -377705116800 of
  // midnight UTC. The count stays correct below zero.
  EXPECT_EQ(last_fetch_handler(graph).body, R"({"last_fetch_timestamp":-377705113200})");
}

TEST_F(Server, OnLoopbackOnlyLocalHostNamesAreServed) {
  const std::string port = std::to_string(running_->port());
  struct Case {
    std::string host;
    int status;
  };
  // The port in the Host header may be missing, and the name is compared without regard to case.
  // The whole name has to match: localhost.evil.example only begins with a local name and is
  // refused.
  const Case cases[] = {
      {"127.0.0.1:" + port, 200}, {"localhost:" + port, 200},
      {"LOCALHOST", 200},         {"[::1]:" + port, 200},
      {"127.0.0.1", 200},         {"evil.example:" + port, 403},
      {"evil.example", 403},      {"localhost.evil.example", 403},
      {"10.0.0.1:" + port, 403},
  };
  for (const Case& c : cases) {
    // A Host header that is given replaces the one the client would derive from its address. The
    // connection still goes to the same server, so only the header differs between the cases.
    auto r = client().Get("/api/users", httplib::Headers{{"Host", c.host}});
    ASSERT_TRUE(r) << c.host;
    EXPECT_EQ(r->status, c.status) << c.host;
    // The status alone is not enough: a refused request must not carry the data along. /api/users
    // lists alice when it is served.
    if (c.status == 403) {
      EXPECT_EQ(r->body.find("alice"), std::string::npos) << c.host;
    }
  }
}

TEST(HostCheck, OnlyLoopbackListenersCheckTheHost) {
  const SocketAddress any{.ip = "0.0.0.0", .port = 8080};
  const SocketAddress other_loopback{.ip = "127.0.0.2", .port = 8080};
  const SocketAddress v6{.ip = "::1", .port = 8080, .ipv6 = true};
  EXPECT_TRUE(host_allowed(any, "evil.example"));
  EXPECT_TRUE(host_allowed(other_loopback, "127.0.0.2:8080"));
  EXPECT_FALSE(host_allowed(other_loopback, "evil.example:8080"));
  EXPECT_TRUE(host_allowed(v6, "[::1]:8080"));
  // The brackets alone do not make a host local: [::2] is a well-formed IPv6 host but not the
  // loopback address.
  EXPECT_FALSE(host_allowed(v6, "[::2]:8080"));
}

// Several clients at once get the same answers as one client alone.
TEST_F(Server, ConcurrentRequestsGetTheSameAnswers) {
  const std::string alice = id_of(NodeName::user("alice"));
  const std::string t = id_of(sf_asset({"DB", "S", "T"}, "TABLE"));
  const std::string admins = id_of(NodeName::group("admins", "sf"));
  const std::string pii = id_of(NodeName::tag("pii"));
  // The last path uses a name where an id belongs, so an error answer is compared under load too,
  // not only successful ones.
  const std::vector<std::string> paths = {"/api/nodes",
                                          "/api/user/" + alice + "/tags",
                                          "/api/asset/" + t + "/all_users",
                                          "/api/group/" + admins + "/all_members",
                                          "/api/tag/" + pii + "/all_assets",
                                          "/api/asset/" + t + "/tags",
                                          "/api/user/alice/assets"};
  std::map<std::string, std::pair<int, std::string>> expected;
  for (const auto& p : paths) {
    auto r = get(p);
    ASSERT_TRUE(r) << p;
    // Each path gets its entry here, before a thread starts. The threads look up with operator[],
    // which would insert a missing key; with the entries in place they find them and insert
    // nothing.
    expected[p] = {r->status, r->body};
  }
  std::atomic<int> mismatches{0};
  std::atomic<int> answered{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < 8; ++c) {
    // c is captured by value because the loop changes it while the threads run. The rest is
    // captured by reference, which holds because the threads are joined before these locals go
    // away.
    clients.emplace_back([&, c] {
      auto http = client();
      for (int i = 0; i < 40; ++i) {
        // Each thread starts one path further on, so different routes are in progress at the same
        // time: thread 2 begins with path 2 and, after path 6, goes on with (2 + 5) % 7 = 0. In 40
        // requests a thread visits each of the 7 paths at least five times.
        const std::string& p = paths[static_cast<std::size_t>(c + i) % paths.size()];
        auto r = http.Get(p);
        // A request without an answer counts as a mismatch too. The test r comes first, since the
        // status may not be read from an empty result.
        if (!r || r->status != expected[p].first || r->body != expected[p].second) ++mismatches;
        ++answered;
      }
    });
  }
  for (auto& t : clients) t.join();
  // 8 threads with 40 requests each. Requests that failed are in this number as well; they show in
  // the mismatches.
  EXPECT_EQ(answered.load(), 320);
  EXPECT_EQ(mismatches.load(), 0);
}

// Each answer with a server error is said to the server's sink with its request's method and
// target, its status and the body the client got, from whichever worker thread served it; other
// answers, client errors included, say nothing.
TEST(FailedResponses, AreSaidToTheSinkFromEveryRequestThread) {
  // Declared before the server that reports to it, so it is destroyed after it.
  test::RecordingSink sink;
  Router app;
  // The return type has to be written out: the body only throws, so it would be deduced as void.
  app.get("/fails", [](const RouteRequest& request) -> HttpResponse {
    // The error becomes a 500 whose body is its message. The query comes without its question
    // mark: /fails?c2i7 gives "no answer for c2i7".
    throw Error("no answer for " + std::string(request.query));
  });
  app.get("/busy", [](const RouteRequest&) { return text_response(503, "busy"); });
  app.get("/refused", [](const RouteRequest&) { return text_response(400, "refused"); });
  app.get("/ok", [](const RouteRequest&) { return text_response(200, "fine"); });
  auto server = std::make_unique<ExploreServer>(std::move(app), sink);
  // Port 0 lets the system choose a free port; the clients ask the running server which one it
  // was.
  ASSERT_TRUE(server->bind(SocketAddress{.ip = "127.0.0.1", .port = 0}));
  // Guards expected, to which the client threads append at the same time.
  std::mutex mutex;
  std::vector<events::ResponseFailed> expected;
  std::atomic<int> unanswered{0};
  {
    // The running server is destroyed at the end of this block, and the sink is read only after
    // that. The comparison therefore does not depend on whether an event is said before or after
    // the client has its answer.
    RunningServer running(std::move(server));
    std::vector<std::thread> clients;
    for (int c = 0; c < 6; ++c) {
      clients.emplace_back([&, c] {
        httplib::Client http("127.0.0.1", running.port());
        for (int i = 0; i < 10; ++i) {
          // Thread and round make the target unique, so an event can be traced to one single
          // request, and a mix-up between threads would show as a wrong target or body.
          const std::string fails = "/fails?c" + std::to_string(c) + "i" + std::to_string(i);
          for (const std::string& target :
               {fails, std::string("/busy"), std::string("/refused"), std::string("/ok")}) {
            auto r = http.Get(target);
            if (!r) {
              ++unanswered;
              continue;
            }
            if (r->status < 500) continue;
            std::lock_guard lock(mutex);
            expected.push_back(events::ResponseFailed{
                .method = "GET", .target = target, .status = r->status, .body = r->body});
          }
        }
      });
    }
    for (auto& t : clients) t.join();
  }
  EXPECT_EQ(unanswered.load(), 0);
  // 6 threads with 10 rounds each and two failing targets per round: 6 * 10 * 2 = 120.
  ASSERT_EQ(expected.size(), 120u) << "every /fails and /busy request is a server error";
  auto said = sink.layer_events_of<events::ResponseFailed, events::Event>();
  // If the sink held an event of another kind, the number of all events would be larger than that
  // of the failed responses.
  EXPECT_EQ(said.size(), sink.events_of<events::Event>().size()) << "nothing else is said";
  // The threads finish in no fixed order, so both lists are sorted before they are compared. The
  // method can stay out of the order because it is GET throughout; events that compare as
  // equivalent here are then equal.
  const auto order = [](const events::ResponseFailed& a, const events::ResponseFailed& b) {
    return std::tie(a.target, a.status, a.body) < std::tie(b.target, b.status, b.body);
  };
  std::sort(expected.begin(), expected.end(), order);
  std::sort(said.begin(), said.end(), order);
  EXPECT_EQ(said, expected);
  const auto busy =
      events::ResponseFailed{.method = "GET", .target = "/busy", .status = 503, .body = "busy"};
  // The /busy requests are all alike, so their events are counted: 6 * 10 = 60. A /fails event,
  // with its unique query, may appear just once.
  EXPECT_EQ(std::count(said.begin(), said.end(), busy), 60);
  const auto fails = events::ResponseFailed{
      .method = "GET", .target = "/fails?c2i7", .status = 500, .body = "no answer for c2i7"};
  EXPECT_EQ(std::count(said.begin(), said.end(), fails), 1);
}

// Start-up: the port search, the bind address, the events said and the browser.
class StartUp : public ::testing::Test {
 protected:
  // The log is set up at Debug level because a test below reads the single bind attempts from it.
  void SetUp() override { handle_ = logging::setup_logging(logging::LevelFilter::Debug); }
  void TearDown() override { logging::update_logging_level(handle_, std::nullopt); }

  // A running server that occupies a port of the loopback address.
  std::unique_ptr<RunningServer> occupy(std::uint16_t port) {
    auto s = std::make_unique<ExploreServer>(explore_app(graph_));
    // A port that cannot be bound gives null and not a test failure, so that occupy_two can go on
    // to another pair.
    if (!s->bind(SocketAddress{.ip = "127.0.0.1", .port = port})) return nullptr;
    return std::make_unique<RunningServer>(std::move(s));
  }

  // The ports `first` to `last`, a browser that records what it opens, and `sink` (sink_ when
  // none is given).
  ExploreOptions options(std::uint16_t first, std::uint16_t last,
                         test::RecordingSink* sink = nullptr) {
    // The browser function captures this, so the options may be used only as long as the fixture
    // lives. It takes the place of a real browser, and its return value decides whether the
    // start-up sees a success.
    return ExploreOptions{
        .first_port = first,
        .last_port = last,
        .open_browser = [this](const std::string& url) -> std::optional<std::string> {
          std::lock_guard lock(mutex_);
          opened_.push_back(url);
          // Nothing means that the browser was opened; a text is the reason that it was not.
          return browser_failure_;
        },
        .sink = sink != nullptr ? sink : &sink_};
  }

  // What the start-up said to `sink`.
  static std::vector<events::Event> said(const test::RecordingSink& sink) {
    return sink.events_of<events::Event>();
  }

  // Two consecutive ports that this test could take, from a start that differs per process.
  std::pair<std::unique_ptr<RunningServer>, std::unique_ptr<RunningServer>> occupy_two(
      std::uint16_t* first) {
    // The search starts between 20000 and 39999: process 45678 begins at 20000 + 5678 = 25678. The
    // limit of 60000 keeps p + 1 a valid port and keeps p += 7 from wrapping around in 16 bits.
    for (std::uint16_t p = static_cast<std::uint16_t>(20000 + (::getpid() % 20000)); p < 60000;
         p += 7) {
      auto a = occupy(p);
      // The second port is tried only once the first is held. If it cannot be taken, a gives its
      // port back at the end of the round.
      auto b = a ? occupy(static_cast<std::uint16_t>(p + 1)) : nullptr;
      if (a && b) {
        *first = p;
        // The servers go to the caller, which holds both ports for as long as it keeps the pair.
        return {std::move(a), std::move(b)};
      }
    }
    // The fatal ASSERT macros need a function that returns void, so the failure is only recorded
    // here. The callers stop on the empty pair with their own ASSERT_TRUE.
    ADD_FAILURE() << "no two free ports";
    return {};
  }

  test::RecordingSink sink_;  // before graph_: it outlives every server of the test
  GraphHandle graph_ = std::make_shared<const AccessGraph>();
  logging::ReloadHandle handle_;
  std::mutex mutex_;
  std::vector<std::string> opened_;
  // What the recording browser returns. A test that wants a failure sets it before the start-up.
  std::optional<std::string> browser_failure_;
};

TEST_F(StartUp, PortSearchSkipsTakenPortsAndOpensTheBrowserOnTheBoundOne) {
  std::uint16_t p = 0;
  auto [a, b] = occupy_two(&p);
  ASSERT_TRUE(a && b);
  std::unique_ptr<ExploreServer> server;
  // Without a bind text start_explore searches the port range of its options, here the 21 ports
  // from p to p + 20.
  const std::string out = test::captured_stderr(
      [&] { server = start_explore(graph_, std::nullopt, options(p, p + 20)); });
  ASSERT_NE(server, nullptr);
  const std::uint16_t bound = server->address().port;
  // p and p + 1 are held by this test, so p + 2 is the earliest possible result. It may be a later
  // one, since other processes can hold ports in the range too.
  EXPECT_GE(bound, p + 2);
  const std::string at = "127.0.0.1:" + std::to_string(bound);
  // The ports are tried in turn without gaps, and the search stops at the first success. When p +
  // 2 is bound, the log names p, p + 1 and p + 2 but not p + 3.
  for (int i = 0; i <= bound - p; ++i) {
    EXPECT_NE(out.find("trying to bind on 127.0.0.1:" + std::to_string(p + i)), std::string::npos)
        << out;
  }
  EXPECT_EQ(out.find("trying to bind on 127.0.0.1:" + std::to_string(bound + 1)),
            std::string::npos);
  // A search says only that it serves: there is no BindingTo event, and the ports it skipped
  // appear in the log alone.
  EXPECT_EQ(said(sink_), (std::vector<events::Event>{events::Serving{.address = at}}));
  EXPECT_NE(out.find("Opened browser successfully."), std::string::npos) << out;
  EXPECT_EQ(opened_, std::vector<std::string>{"http://" + at});

  // The server found by the search answers.
  RunningServer running(std::move(server));
  httplib::Client c("127.0.0.1", bound);
  auto r = c.Get("/api/nodes");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, "[]");
}

TEST_F(StartUp, NoFreePortInTheRangeServesNothingAndSaysNothing) {
  std::uint16_t p = 0;
  auto [a, b] = occupy_two(&p);
  ASSERT_TRUE(a && b);
  std::unique_ptr<ExploreServer> server;
  test::CapturedOutput output;
  // The range consists of just the two ports that are held. Running out of ports returns null,
  // while a bind text that cannot be bound throws.
  test::capture_output(output,
                       [&] { server = start_explore(graph_, std::nullopt, options(p, p + 1)); });
  EXPECT_EQ(server, nullptr);
  EXPECT_TRUE(said(sink_).empty());
  EXPECT_TRUE(opened_.empty());
}

TEST_F(StartUp, ABrowserFailureIsSaidAndTheServerRuns) {
  browser_failure_ = "no browser here";
  std::unique_ptr<ExploreServer> server;
  test::CapturedOutput output;
  // The bind text takes the place of the port search, so the range 3000 to 3000 merely fills the
  // options.
  test::capture_output(output,
                       [&] { server = start_explore(graph_, "127.0.0.1:0", options(3000, 3000)); });
  ASSERT_NE(server, nullptr);
  const std::string bound = "127.0.0.1:" + std::to_string(server->address().port);
  // The order counts: Serving comes before the browser's failure, because the server is already
  // bound when the browser is tried. The failure does not take the server back.
  EXPECT_EQ(said(sink_),
            (std::vector<events::Event>{
                events::BindingTo{.bind = "127.0.0.1:0"},
                events::Serving{.address = bound},
                events::BrowserNotOpened{.url = "http://" + bound, .reason = "no browser here"},
            }));
  EXPECT_EQ(opened_, std::vector<std::string>{"http://" + bound});
  RunningServer running(std::move(server));
  httplib::Client c("127.0.0.1", running.port());
  auto r = c.Get("/api/last_fetch");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
}

// With a bind text the bound address is said and opened: port 0 shows the port it was given.
// An address other than loopback gets a warning that the graph can be read from the network.
TEST_F(StartUp, TheBoundAddressIsSaidAndOpened) {
  struct Case {
    std::string bind;
    std::string host;  // as the bound address writes it
    bool warned;
  };
  const Case cases[] = {
      {"127.0.0.1:0", "127.0.0.1", false},
      {"[::1]:0", "[::1]", false},
      {"0.0.0.0:0", "0.0.0.0", true},
  };
  for (const Case& c : cases) {
    // opened_ belongs to the fixture and would carry over from one case to the next, so it is
    // emptied. The sink is simply a new one for each case.
    opened_.clear();
    test::RecordingSink sink;
    std::unique_ptr<ExploreServer> server;
    const std::string out = test::captured_stderr(
        [&] { server = start_explore(graph_, c.bind, options(3000, 3000, &sink)); });
    ASSERT_NE(server, nullptr) << c.bind;
    const std::uint16_t port = server->address().port;
    EXPECT_NE(port, 0) << c.bind;
    const std::string bound = c.host + ":" + std::to_string(port);
    std::vector<events::Event> expected{events::BindingTo{.bind = c.bind}};
    if (c.warned) expected.emplace_back(events::NotLoopback{.bind = c.bind});
    expected.emplace_back(events::Serving{.address = bound});
    EXPECT_EQ(said(sink), expected) << c.bind;
    EXPECT_EQ(opened_, std::vector<std::string>{"http://" + bound}) << c.bind;
    // Nothing else warns, through the log either.
    EXPECT_EQ(out.find("warn"), std::string::npos) << out;
  }
}

TEST_F(StartUp, BindTextsThatAreNoAddressOrCannotBeBoundEndWithAnError) {
  std::uint16_t p = 0;
  auto [a, b] = occupy_two(&p);
  ASSERT_TRUE(a && b);
  const std::string taken = "127.0.0.1:" + std::to_string(p);
  struct Case {
    std::string bind;
    std::string message;
    bool browser;  // an address that is not bound is not opened
    bool warned;   // an address that is no loopback address is warned of before the bind fails
  };
  const Case cases[] = {
      {"not an address", "invalid bind address \"not an address\"", false, false},
      {"localhost:3000", "invalid bind address \"localhost:3000\"", false, false},
      {"127.0.0.1", "invalid bind address \"127.0.0.1\"", false, false},
      {"127.0.0.1:65536", "invalid bind address \"127.0.0.1:65536\"", false, false},
      {"::1:3000", "invalid bind address \"::1:3000\"", false, false},
      {taken, "error binding to " + taken + ": Address already in use", false, false},
      {"192.0.2.1:8080", "error binding to 192.0.2.1:8080: ", false, true},
  };
  for (const Case& c : cases) {
    opened_.clear();
    test::RecordingSink sink;
    test::CapturedOutput output;
    try {
      test::capture_output(output,
                           [&] { start_explore(graph_, c.bind, options(3000, 3000, &sink)); });
      // Reached only if start_explore returned without an exception.
      ADD_FAILURE() << c.bind << " was accepted";
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
    }
    EXPECT_EQ(opened_.size(), c.browser ? 1u : 0u) << c.bind;
    // Nothing is said to be served.
    std::vector<events::Event> expected{events::BindingTo{.bind = c.bind}};
    // BindingTo is expected for texts that do not parse as well, so it is said before the text is
    // examined. The warning needs a parsed address and therefore appears in the last case only.
    if (c.warned) expected.emplace_back(events::NotLoopback{.bind = c.bind});
    EXPECT_EQ(said(sink), expected) << c.bind;
  }
}

// The browser started after the port search does not inherit the listening socket (the engine
// opens it close-on-exec), so a browser that lives on does not keep the port.
TEST_F(StartUp, TheBrowserDoesNotInheritTheListener) {
  test::TempDir dir;
  const auto script = dir / "browser";
  const auto seen = dir / "fds";
  // The script plays the browser and lists its own open descriptors: $$ is the process id of the
  // shell, also for the ls that it starts.
  test::write_text(script, "#!/bin/sh\nls -l /proc/$$/fd > '" + seen.string() + "'\n");
  ASSERT_EQ(::chmod(script.c_str(), 0700), 0);
  test::ScopedEnv browser("BROWSER", script.string());
  ExploreOptions real_browser = options(20000, 60000);
  // Replaces the recording function with the real one, which starts the program named by BROWSER.
  real_browser.open_browser = open_in_browser;
  std::unique_ptr<ExploreServer> server;
  test::CapturedOutput output;
  test::capture_output(output, [&] { server = start_explore(graph_, std::nullopt, real_browser); });
  ASSERT_NE(server, nullptr);
  // The file can be read right away because open_in_browser waits for the program to exit, as its
  // exit status messages show.
  const std::string fds = test::read_text(seen);
  EXPECT_NE(fds.find(" 0 -> "), std::string::npos) << fds;  // the listing shows the fds
  // An open socket appears in the listing as a link to socket: and a number, so a listener that
  // was passed on would be found here.
  EXPECT_EQ(fds.find("socket:"), std::string::npos) << fds;
}

// A launcher that finds no browser (xdg-open on a machine without one prints a line for every
// program it tried) says nothing on the terminal: its failure comes back as one reason.
TEST(Browser, TheLaunchersOwnOutputStaysOffTheTerminal) {
  test::TempDir dir;
  const auto script = dir / "xdg-open";
  // The script writes to both output streams and ends with a status other than zero, so each
  // stream has to be kept off the terminal separately.
  test::write_text(script,
                   "#!/bin/sh\necho \"www-browser: not found\" >&2\necho \"links2: not found\"\n"
                   "echo \"xdg-open: no method available for opening '$1'\" >&2\nexit 3\n");
  ASSERT_EQ(::chmod(script.c_str(), 0700), 0);
  test::ScopedEnv browser("BROWSER", script.string());
  test::CapturedOutput output;
  const auto failure =
      test::capture_output(output, [&] { return open_in_browser("http://127.0.0.1:3000"); });
  // The reason is built from the program and its exit status; the lines that the program printed
  // are not part of it.
  EXPECT_EQ(failure, script.string() + " exited with status 3");
  EXPECT_EQ(output.out, "");
  EXPECT_EQ(output.err, "");
}

TEST(SocketAddresses, ParseIpv4AndBracketedIpv6WithAPort) {
  EXPECT_EQ(parse_socket_address("0.0.0.0:8080"), (SocketAddress{.ip = "0.0.0.0", .port = 8080}));
  EXPECT_EQ(parse_socket_address("[::1]:3000"),
            (SocketAddress{.ip = "::1", .port = 3000, .ipv6 = true}));
  // The address is stored without brackets, and text() puts them back, so the result can be parsed
  // again.
  EXPECT_EQ(parse_socket_address("[::1]:3000")->text(), "[::1]:3000");
  // The rejected texts lack a host, a port, a colon or a bracket, or put an IPv4 address in
  // brackets. A sign or a space before the port is refused as well, and so is 000080, although its
  // value would be in range.
  for (const char* bad : {"", ":80", "1.2.3.4:", "1.2.3.4:+80", "1.2.3.4: 80", "1.2.3:80",
                          "[::1]3000", "[::1:3000", "[1.2.3.4]:80", "1.2.3.4:000080"}) {
    EXPECT_FALSE(parse_socket_address(bad)) << bad;
  }
  EXPECT_TRUE(parse_socket_address("127.0.0.9:1")->is_loopback());
  EXPECT_FALSE(parse_socket_address("128.0.0.1:1")->is_loopback());
  EXPECT_TRUE(parse_socket_address("[::1]:1")->is_loopback());
}

// The browser is the program $BROWSER names, given the URL as its only argument, with no shell.
TEST(Browser, RunsTheNamedProgramWithTheUrlAsItsArgument) {
  test::TempDir dir;
  const auto script = dir / "browser";
  const auto seen = dir / "seen";
  // The script writes the number of its arguments and the first one, separated by a bar.
  test::write_text(script, "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > '" + seen.string() + "'\n");
  ASSERT_EQ(::chmod(script.c_str(), 0700), 0);
  {
    test::ScopedEnv browser("BROWSER", script.string());
    // The space, the semicolon and $(id) would be split or run by a shell. The leading 1 in the
    // file shows that the URL arrived as one argument, and the rest that it arrived unchanged.
    EXPECT_EQ(open_in_browser("http://127.0.0.1:3000/;touch x $(id)"), std::nullopt);
  }
  EXPECT_EQ(test::read_text(seen), "1|http://127.0.0.1:3000/;touch x $(id)");
  EXPECT_FALSE(std::filesystem::exists(dir / "x"));

  // These overrides stack up: each sets BROWSER anew for the call that follows it, and they are
  // destroyed in reverse order at the end of the test.
  test::ScopedEnv ok("BROWSER", "true");
  EXPECT_EQ(open_in_browser("http://127.0.0.1:1"), std::nullopt);
  test::ScopedEnv fails("BROWSER", "false");
  EXPECT_EQ(open_in_browser("http://127.0.0.1:1"), "false exited with status 1");
  test::ScopedEnv missing("BROWSER", (dir / "no-such-browser").string());
  // A program that cannot be started is reported with the system's reason, unlike one that ran and
  // exited with a failure.
  EXPECT_EQ(
      open_in_browser("http://127.0.0.1:1"),
      "failed to start " + (dir / "no-such-browser").string() + ": No such file or directory");
}

}  // namespace
}  // namespace corbel::explore::testing
