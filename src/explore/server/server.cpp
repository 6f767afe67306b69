#include "explore/server/server.hpp"

#include <httplib.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "common/error.hpp"
#include "common/logging.hpp"
#include "common/text/ascii.hpp"
#include "explore/server/browser.hpp"
#include "explore/server/events.hpp"
#include "explore/server/gzip.hpp"
#include "explore/server/http_engine.hpp"
#include "explore/server/log_targets.hpp"

namespace corbel::explore {

namespace {

// Requests carry no body; anything longer is refused before it is read.
constexpr std::size_t kMaxPayload = 64 * 1024;
// An internal header that marks an answer which must go out without a Content-Type; it never
// leaves the server.
constexpr const char* kNoContentTypeMark = "X-Corbel-No-Content-Type";

// Address reuse lets a new server take a port whose last connections are still closing; unlike
// port sharing it never lets two running servers listen on one port.
void listener_options(socket_t sock) {
  int yes = 1;
  ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
}

void open_browser_on(const ExploreOptions& options, diagnostics::Sink& sink,
                     const std::string& url) {
  std::optional<std::string> failure =
      options.open_browser ? options.open_browser(url) : open_in_browser(url);
  if (failure) {
    events::emit(sink, events::BrowserNotOpened{.url = url, .reason = std::move(*failure)});
  } else {
    logging::debug(log_targets::kExplore, "Opened browser successfully.");
  }
}

}  // namespace

bool host_allowed(const SocketAddress& listener, const std::string& host) {
  if (!listener.is_loopback()) return true;
  std::string name;
  if (!host.empty() && host.front() == '[') {
    const std::size_t close = host.find(']');
    name = host.substr(0, close == std::string::npos ? close : close + 1);
  } else {
    name = host.substr(0, host.find(':'));
  }
  name = text::ascii_lowercase(name);
  const std::string own = listener.ipv6 ? "[" + listener.ip + "]" : listener.ip;
  return name == "localhost" || name == "127.0.0.1" || name == "[::1]" || name == own;
}

ExploreServer::ExploreServer(Router app, diagnostics::Sink& sink)
    : app_(std::move(app)),
      sink_(sink),
      http_(std::make_unique<ExploreHttpEngine>(ConnectionLimits{})) {
  http_->set_socket_options(listener_options);
  http_->set_payload_max_length(kMaxPayload);
  // The engine writes an answer's head and body separately; without this each small answer would
  // wait for the client's delayed acknowledgement of the head (tens of milliseconds).
  http_->set_tcp_nodelay(true);
  http_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    const auto start = std::chrono::steady_clock::now();
    logging::debug(logging::kHttpServerTarget, "started processing request: {} {}", req.method,
                   req.target);
    const bool gzip = accepts_gzip(req.get_header_value("Accept-Encoding"));
    // Answers are compressed only where a gzip form is kept: the engine would otherwise compress
    // every other answer itself, with brotli at its highest quality for a browser that accepts
    // it, which takes over a minute for a large answer, far more than sending it over the local
    // connection. The request object is the engine's own mutable one, handed here by const
    // reference.
    const_cast<httplib::Request&>(req).headers.erase("Accept-Encoding");
    std::vector<std::string> hosts;
    for (auto [it, end] = req.headers.equal_range("Host"); it != end; ++it) {
      hosts.push_back(it->second);
    }
    HttpResponse answer = this->answer(req.method, req.target, hosts);
    res.status = answer.status;
    if (!answer.borrowed_body.empty()) {
      // Embedded files and cached lists are written straight from where they are kept, never
      // copied; the owner keeps a cached one alive until it is written.
      const bool compressed = gzip && !answer.gzip_body.empty();
      const std::string_view bytes = compressed ? answer.gzip_body : answer.borrowed_body;
      res.set_content_provider(
          bytes.size(), answer.content_type.c_str(),
          [bytes, owner = answer.body_owner](std::size_t offset, std::size_t length,
                                             httplib::DataSink& sink) {
            return sink.write(bytes.data() + offset, length);
          });
      if (!answer.gzip_body.empty()) res.set_header("Vary", "Accept-Encoding");
      if (compressed) res.set_header("Content-Encoding", "gzip");
    } else if (answer.content_type.empty()) {
      // The engine gives every answer with a body a Content-Type of its own; the mark tells the
      // post-routing step, which runs after that, to take it out again.
      res.body = std::move(answer.body);
      res.set_header(kNoContentTypeMark, "1");
    } else {
      res.set_content(std::move(answer.body), answer.content_type.c_str());
    }
    for (const auto& [key, value] : answer.headers) res.set_header(key.c_str(), value);
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::steady_clock::now() - start)
                            .count();
    logging::debug(logging::kHttpServerTarget, "finished processing request: status {}, {} µs",
                   res.status, micros);
    if (res.status >= 500) {
      events::emit(
          sink_,
          events::ResponseFailed{
              .method = req.method, .target = req.target, .status = res.status, .body = res.body});
    }
    return httplib::Server::HandlerResponse::Handled;
  });
  http_->set_post_routing_handler([](const httplib::Request&, httplib::Response& res) {
    if (res.has_header(kNoContentTypeMark)) {
      res.headers.erase(kNoContentTypeMark);
      res.headers.erase("Content-Type");
    }
    // The engine offers byte ranges on HEAD answers only; ranges are never served (the engine
    // never sees a Range header), and a HEAD answer carries the headers of the GET answer.
    res.headers.erase("Accept-Ranges");
  });
}

ExploreServer::~ExploreServer() = default;

HttpResponse ExploreServer::answer(std::string_view method, std::string_view target,
                                   const std::vector<std::string>& hosts) const {
  if (hosts.size() > 1) return text_response(400, "the request has more than one Host header");
  if (!hosts.empty() && !host_allowed(address_, hosts.front())) {
    return text_response(403, "the Host header names a host this server does not answer for");
  }
  return app_.handle(method, target);
}

bool ExploreServer::bind(const SocketAddress& address, std::string* error) {
  errno = 0;
  if (address.port == 0) {
    const int port = http_->bind_to_any_port(address.ip);
    if (port > 0) {
      address_ = address;
      address_.port = static_cast<std::uint16_t>(port);
      return true;
    }
  } else if (http_->bind_to_port(address.ip, address.port)) {
    address_ = address;
    return true;
  }
  if (error != nullptr) *error = errno != 0 ? std::strerror(errno) : "the address cannot be bound";
  return false;
}

void ExploreServer::serve() {
  serving_ = true;
  if (stopping_) {
    serving_ = false;
    return;
  }
  const bool ok = http_->listen_after_bind();
  serving_ = false;
  if (!ok && !stopping_) throw Error("the explore server stopped: its listener failed");
}

void ExploreServer::stop() {
  stopping_ = true;
  // A serve that has begun but not yet reached its accept loop is waited for, so that it cannot
  // start listening after this stop.
  while (serving_) {
    if (http_->is_running()) {
      http_->stop();
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

std::unique_ptr<ExploreServer> start_server(Router app, const std::optional<std::string>& bind,
                                            ExploreOptions options) {
  diagnostics::Sink& sink = options.sink != nullptr ? *options.sink : diagnostics::silent();
  auto server = std::make_unique<ExploreServer>(std::move(app), sink);
  if (bind) {
    events::emit(sink, events::BindingTo{.bind = *bind});
    auto address = parse_socket_address(*bind);
    if (!address) {
      throw Error("invalid bind address \"" + *bind +
                  "\": expected an IP address and a port, such as 127.0.0.1:3000");
    }
    if (!address->is_loopback()) events::emit(sink, events::NotLoopback{.bind = *bind});
    std::string reason;
    if (!server->bind(*address, &reason)) {
      throw Error("error binding to " + *bind + ": " + reason);
    }
    // The bound address names the port that port 0 was given.
    const std::string bound = server->address().text();
    events::emit(sink, events::Serving{.address = bound});
    open_browser_on(options, sink, "http://" + bound);
    return server;
  }
  for (std::uint32_t port = options.first_port; port <= options.last_port; ++port) {
    SocketAddress address{.ip = "127.0.0.1", .port = static_cast<std::uint16_t>(port)};
    logging::debug(log_targets::kExplore, "trying to bind on {}", address.text());
    if (!server->bind(address)) continue;
    events::emit(sink, events::Serving{.address = address.text()});
    open_browser_on(options, sink, "http://" + address.text());
    return server;
  }
  return nullptr;
}

}  // namespace corbel::explore
