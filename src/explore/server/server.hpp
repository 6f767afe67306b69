#pragma once
// The explore web server: a route table (the API's, explore/api/app.hpp) served on one listener
// with a thread per connection (http_engine.hpp), and its start-up (address choice, start-up
// events, the browser). What it says goes to a diagnostics sink as explore::events records.
//
//   auto server = start_server(std::move(app), bind_text, {});  // null when no port was bound
//   if (server) server->serve();                                // until the process ends

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/diagnostics.hpp"
#include "explore/server/router.hpp"
#include "explore/server/socket_address.hpp"

namespace httplib {
class Server;
}

namespace corbel::explore {

// Whether a request naming `host` (a Host header value, with or without its port) may be served
// by a listener on `listener`: on a loopback listener only localhost, 127.0.0.1, [::1] and the
// listener's own address are accepted, so a page of another site that a DNS name was pointed at
// 127.0.0.1 cannot read the answers; a listener on another address accepts any host.
bool host_allowed(const SocketAddress& listener, const std::string& host);

class ExploreServer {
 public:
  // Each request answered with a server error is said to `sink` (events::ResponseFailed), from
  // the request's worker thread; the sink outlives the server.
  explicit ExploreServer(Router app, diagnostics::Sink& sink = diagnostics::silent());
  ~ExploreServer();
  ExploreServer(const ExploreServer&) = delete;
  ExploreServer& operator=(const ExploreServer&) = delete;

  // Binds the listener (the address may be taken again at once after an earlier server, but never
  // shared with a running one); port 0 takes any free port, which `address` then names. On
  // failure false, with the reason in `error` when given.
  bool bind(const SocketAddress& address, std::string* error = nullptr);
  const SocketAddress& address() const { return address_; }

  // Serves requests until `stop`, each connection on a worker thread. Throws Error when the
  // listener fails.
  void serve();
  // Ends `serve` (from any thread); waits until the listener is down.
  void stop();

  // Answers one request the way the listener does, given the values of its Host headers: 400
  // for more than one, the Host check, then the router.
  HttpResponse answer(std::string_view method, std::string_view target,
                      const std::vector<std::string>& hosts) const;

 private:
  Router app_;
  diagnostics::Sink& sink_;
  SocketAddress address_;
  std::unique_ptr<httplib::Server> http_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> serving_{false};
};

struct ExploreOptions {
  // The ports tried on 127.0.0.1 without a bind text, in increasing order.
  std::uint16_t first_port = 3000;
  std::uint16_t last_port = 65534;
  // Opens a URL; the error's text on failure.
  std::function<std::optional<std::string>(const std::string&)> open_browser;
  // Where the start-up and the failed requests are said (explore::events), from the request
  // threads too; the silent sink when none is set. It outlives the server.
  diagnostics::Sink* sink = nullptr;
};

// Builds the server of `app` and binds it: with a bind text, that address (events::BindingTo
// first; an Error naming it when it is no socket address or cannot be bound; events::NotLoopback
// when it is no loopback address), else the first free port of the range on 127.0.0.1. Says
// events::Serving and opens the browser on the bound address (events::BrowserNotOpened when that
// fails). Null, having said nothing, when no port of the range could be bound.
std::unique_ptr<ExploreServer> start_server(Router app, const std::optional<std::string>& bind,
                                            ExploreOptions options);

}  // namespace corbel::explore
