// The running server's connection handling and answer forms: connections that send no request,
// or trickle one, next to normal clients; Range headers; HEAD answers; gzip forms; Host headers.

#include <gtest/gtest.h>
#include <poll.h>
#include <zlib.h>

#include <algorithm>
#include <map>
#include <thread>
#include <vector>

#include "common/text/ascii.hpp"
#include "explore/server/embedded_assets.hpp"
#include "explore/server/gzip.hpp"
#include "explore_fixture.hpp"

namespace corbel::explore::testing {
namespace {

// A client connection driven byte by byte.
class RawConnection {
 public:
  explicit RawConnection(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
  }
  ~RawConnection() { ::close(fd_); }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool connected() const { return connected_; }
  bool send(const std::string& text) {
    return ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
  }
  // Whether the server has closed the connection (without waiting); what it wrote before that
  // is kept in `received`.
  bool closed_by_server() {
    pollfd p{.fd = fd_, .events = POLLIN, .revents = 0};
    if (::poll(&p, 1, 0) <= 0) return false;
    char buf[4096];
    const ssize_t n = ::recv(fd_, buf, sizeof(buf), MSG_DONTWAIT);
    if (n > 0) received.append(buf, static_cast<std::size_t>(n));
    return n <= 0;
  }

  std::string received;

 private:
  int fd_;
  bool connected_ = false;
};

// An answer read off the wire: status, headers with lower-case names, body.
struct RawAnswer {
  int status = 0;
  std::multimap<std::string, std::string> headers;
  std::string body;

  std::string header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
};

RawAnswer parse_answer(const std::string& wire) {
  RawAnswer out;
  const std::size_t head_end = wire.find("\r\n\r\n");
  if (wire.rfind("HTTP/1.1 ", 0) != 0 || head_end == std::string::npos) return out;
  out.status = std::stoi(wire.substr(9, 3));
  std::size_t line = wire.find("\r\n") + 2;
  while (line < head_end) {
    const std::size_t eol = wire.find("\r\n", line);
    const std::string text = wire.substr(line, eol - line);
    const std::size_t colon = text.find(':');
    out.headers.emplace(text::ascii_lowercase(text.substr(0, colon)),
                        text.substr(text.find_first_not_of(' ', colon + 1)));
    line = eol + 2;
  }
  out.body = wire.substr(head_end + 4);
  return out;
}

// `method` on `target` over a new connection that the server closes after its answer, with
// further header lines.
RawAnswer exchange(std::uint16_t port, const std::string& method, const std::string& target,
                   const std::string& headers = "") {
  return parse_answer(raw_exchange(port, method + " " + target +
                                             " HTTP/1.1\r\nHost: localhost\r\nConnection: "
                                             "close\r\n" +
                                             headers + "\r\n"));
}

std::string gunzip(const std::string& data) {
  z_stream z{};
  if (inflateInit2(&z, 15 + 16) != Z_OK) return "<no inflater>";
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  std::string out;
  char buf[16384];
  int status = Z_OK;
  while (status == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof(buf);
    status = inflate(&z, Z_NO_FLUSH);
    out.append(buf, sizeof(buf) - z.avail_out);
  }
  const bool whole = status == Z_STREAM_END && z.avail_in == 0;
  inflateEnd(&z);
  return whole ? out : "<not one whole gzip member>";
}

// The path of the first embedded file whose key ends with `suffix` (the build names scripts and
// style sheets after their content).
std::string embedded_path(std::string_view suffix) {
  for (const EmbeddedFile& f : EmbeddedAssets::files()) {
    if (f.key.ends_with(suffix)) return "/" + std::string(f.key);
  }
  ADD_FAILURE() << "no embedded file ends with " << suffix;
  return "/";
}

class Connections : public ExploreServerTest {};

// Twice as many connections as one thread per core (at least eight) would serve: half of them
// send nothing, half trickle a header line now and then and never finish. A normal client is
// answered all the same, within a one-second time-out, as long as they stay; and the trickling
// ones are cut off once their request's deadline has passed.
TEST_F(Connections, HalfOpenConnectionsDoNotHoldBackARequest) {
  const std::size_t count = 2 * std::max(8u, std::thread::hardware_concurrency());
  std::vector<std::unique_ptr<RawConnection>> silent, trickling;
  for (std::size_t i = 0; i < count; ++i) {
    auto c = std::make_unique<RawConnection>(running_->port());
    ASSERT_TRUE(c->connected());
    if (i % 2 == 0) {
      silent.push_back(std::move(c));
    } else {
      ASSERT_TRUE(c->send("GET /api/users HTTP/1.1\r\nHost: localhost\r\n"));
      trickling.push_back(std::move(c));
    }
  }
  httplib::Client quick("127.0.0.1", running_->port());
  quick.set_connection_timeout(1);
  quick.set_read_timeout(1);
  quick.set_write_timeout(1);
  const auto expected = get("/api/users");
  ASSERT_TRUE(expected);
  // A line every 200 ms for at most 8 s, far past the deadline; a normal request now and then.
  std::size_t cut = 0;
  for (int round = 0; round < 40 && cut < trickling.size(); ++round) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    cut = 0;
    for (auto& c : trickling) {
      if (c->closed_by_server()) {
        ++cut;
      } else {
        c->send("X-Slow-" + std::to_string(round) + ": 1\r\n");
      }
    }
    if (round % 5 == 0) {
      quick.set_keep_alive(false);
      auto r = quick.Get("/api/users");
      ASSERT_TRUE(r) << "round " << round << ": " << httplib::to_string(r.error());
      EXPECT_EQ(r->status, 200);
      EXPECT_EQ(r->body, expected->body);
    }
  }
  EXPECT_EQ(cut, trickling.size());
  for (auto& c : trickling) EXPECT_EQ(c->received, "");
}

// An idle keep-alive connection is closed once it has been idle a while; one that sends its next
// request in time is served again.
TEST_F(Connections, KeepAliveConnectionsServeSeveralRequests) {
  RawConnection c(running_->port());
  ASSERT_TRUE(c.connected());
  const std::string request = "GET /api/last_fetch HTTP/1.1\r\nHost: localhost\r\n\r\n";
  // Two requests in one write, then a third: three answers on one connection.
  ASSERT_TRUE(c.send(request + request));
  ASSERT_TRUE(c.send(request));
  for (int i = 0; i < 100 && std::count(c.received.begin(), c.received.end(), '{') < 3; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(c.closed_by_server());
  }
  std::size_t answers = 0;
  for (std::size_t at = 0; (at = c.received.find("HTTP/1.1 200 OK\r\n", at)) != std::string::npos;
       ++at) {
    ++answers;
  }
  EXPECT_EQ(answers, 3u) << c.received;
}

TEST_F(Connections, RangeHeadersAreIgnored) {
  const std::string alice = id_of(NodeName::user("alice"));
  const std::vector<std::string> targets = {"/api/nodes", "/api/user/" + alice + "/assets", "/",
                                            embedded_path(".js"), "/favicon.ico"};
  const char* ranges[] = {"bytes=0-9",     "bytes=5-",  "bytes=-3",
                          "bytes=0-1,4-5", "bytes=abc", "bytes=100000000-"};
  for (const std::string& target : targets) {
    const RawAnswer whole = exchange(running_->port(), "GET", target);
    ASSERT_EQ(whole.status, 200) << target;
    for (const char* range : ranges) {
      const RawAnswer r =
          exchange(running_->port(), "GET", target, std::string("Range: ") + range + "\r\n");
      EXPECT_EQ(r.status, 200) << target << " " << range;
      EXPECT_EQ(r.headers.count("content-range"), 0u) << target << " " << range;
      EXPECT_EQ(r.headers.count("accept-ranges"), 0u) << target << " " << range;
      EXPECT_EQ(r.body, whole.body) << target << " " << range;
    }
  }
}

// HEAD answers carry exactly the headers of GET answers, with and without gzip, for every kind
// of answer: a cached list, a per-node answer, an embedded file, a not-found, a redirect.
TEST_F(Connections, HeadCarriesExactlyTheHeadersOfGet) {
  const std::string alice = id_of(NodeName::user("alice"));
  const std::vector<std::string> targets = {"/api/nodes",
                                            "/api/user/" + alice + "/tags",
                                            "/",
                                            embedded_path(".js"),
                                            "/api/other",
                                            "/api/nodes/",
                                            "/api/user/x/tags"};
  for (const std::string& target : targets) {
    for (const std::string& headers : {std::string(), std::string("Accept-Encoding: gzip\r\n")}) {
      const RawAnswer got = exchange(running_->port(), "GET", target, headers);
      const RawAnswer head = exchange(running_->port(), "HEAD", target, headers);
      EXPECT_NE(got.status, 0) << target;
      EXPECT_EQ(head.status, got.status) << target;
      EXPECT_EQ(head.headers, got.headers) << target << " " << headers;
      EXPECT_EQ(head.body, "") << target;
      EXPECT_EQ(got.header("content-length"), std::to_string(got.body.size())) << target;
    }
  }
}

// The node lists and the scripts and style sheets have a gzip form for clients that accept
// gzip; it decodes to the plain body. Both forms name Accept-Encoding in Vary.
TEST_F(Connections, GzipFormsDecodeToThePlainBodies) {
  const std::vector<std::string> targets = {"/api/nodes", "/api/users", "/api/tags",
                                            embedded_path(".js"), embedded_path(".css")};
  for (const std::string& target : targets) {
    const RawAnswer plain = exchange(running_->port(), "GET", target);
    ASSERT_EQ(plain.status, 200) << target;
    EXPECT_EQ(plain.header("vary"), "Accept-Encoding") << target;
    EXPECT_EQ(plain.headers.count("content-encoding"), 0u) << target;
    for (const char* accept : {"gzip", "gzip, deflate, br", "br;q=1, GZIP;q=0.5", "*"}) {
      const RawAnswer zipped = exchange(running_->port(), "GET", target,
                                        std::string("Accept-Encoding: ") + accept + "\r\n");
      EXPECT_EQ(zipped.status, 200) << target << " " << accept;
      EXPECT_EQ(zipped.header("content-encoding"), "gzip") << target << " " << accept;
      EXPECT_EQ(zipped.header("vary"), "Accept-Encoding") << target << " " << accept;
      EXPECT_EQ(zipped.header("content-type"), plain.header("content-type")) << target;
      EXPECT_EQ(zipped.header("content-length"), std::to_string(zipped.body.size())) << target;
      EXPECT_EQ(gunzip(zipped.body), plain.body) << target << " " << accept;
    }
    for (const char* refused : {"gzip;q=0", "br", "identity", "*;q=0", "deflate"}) {
      const RawAnswer r = exchange(running_->port(), "GET", target,
                                   std::string("Accept-Encoding: ") + refused + "\r\n");
      EXPECT_EQ(r.headers.count("content-encoding"), 0u) << target << " " << refused;
      EXPECT_EQ(r.body, plain.body) << target << " " << refused;
    }
  }
}

// Answers without a kept gzip form go out plain, whatever the client accepts.
TEST_F(Connections, OtherAnswersAreNeverCompressed) {
  const std::string alice = id_of(NodeName::user("alice"));
  for (const std::string& target : std::vector<std::string>{
           "/api/user/" + alice + "/tags", "/api/last_fetch", "/favicon.ico", "/api/other"}) {
    const RawAnswer plain = exchange(running_->port(), "GET", target);
    const RawAnswer r =
        exchange(running_->port(), "GET", target, "Accept-Encoding: gzip, deflate, br\r\n");
    EXPECT_EQ(r.status, plain.status) << target;
    EXPECT_EQ(r.headers.count("content-encoding"), 0u) << target;
    EXPECT_EQ(r.headers.count("vary"), 0u) << target;
    EXPECT_EQ(r.body, plain.body) << target;
  }
}

TEST_F(Connections, TwoHostHeadersAre400) {
  for (const std::string hosts :
       {"Host: localhost\r\nHost: evil.example\r\n", "Host: evil.example\r\nHost: localhost\r\n",
        "Host: localhost\r\nHost: localhost\r\n"}) {
    const RawAnswer r = parse_answer(raw_exchange(
        running_->port(), "GET /api/users HTTP/1.1\r\n" + hosts + "Connection: close\r\n\r\n"));
    EXPECT_EQ(r.status, 400) << hosts;
    EXPECT_EQ(r.body.find("alice"), std::string::npos) << hosts;
  }
}

TEST(Gzip, AcceptEncodingValues) {
  struct Case {
    const char* value;
    bool gzip;
  };
  const Case cases[] = {
      {"", false},
      {"gzip", true},
      {"GZip", true},
      {"x-gzip", true},
      {"deflate, gzip", true},
      {"gzip;q=0.001", true},
      {"gzip; q=1.0", true},
      {"gzip;q=0", false},
      {"gzip;q=0.000", false},
      {"gzip;Q=0", false},
      {"br, deflate", false},
      {"identity", false},
      {"*", true},
      {"*;q=0", false},
      {"*, gzip;q=0", false},
      {"gzip;q=0, *", false},
      {"gzipped", false},
  };
  for (const Case& c : cases) EXPECT_EQ(accepts_gzip(c.value), c.gzip) << c.value;
}

TEST(Gzip, CompressedFormsDecodeToTheInput) {
  std::string long_text;
  for (int i = 0; i < 100000; ++i) long_text += "{\"User\":\"u" + std::to_string(i) + "\"},";
  for (const std::string& input : {std::string(), std::string("x"), long_text}) {
    const std::string zipped = gzip_compress(input);
    EXPECT_EQ(zipped.substr(0, 2), "\x1f\x8b");
    EXPECT_EQ(gunzip(zipped), input);
  }
  EXPECT_LT(gzip_compress(long_text).size(), long_text.size() / 4);
}

}  // namespace
}  // namespace corbel::explore::testing
