#pragma once
// What the explore server says: where it binds and serves, a browser that did not open, and the
// requests it answered with a server error.

#include <string>
#include <variant>

#include "common/diagnostics.hpp"

namespace corbel::explore::events {

// The server binds to `bind`, the address text it was given.
struct BindingTo {
  std::string bind;
  bool operator==(const BindingTo&) const = default;
};

// The address text `bind` names no loopback address: the graph can be read from the network.
struct NotLoopback {
  std::string bind;
  bool operator==(const NotLoopback&) const = default;
};

// The server is bound to `address` (its text, with the port it was given) and serves there.
struct Serving {
  std::string address;
  bool operator==(const Serving&) const = default;
};

// The browser could not be opened on `url`; `reason` is the error's text.
struct BrowserNotOpened {
  std::string url;
  std::string reason;
  bool operator==(const BrowserNotOpened&) const = default;
};

// A request was answered with a server error (a status of 500 or more) whose body is `body`.
struct ResponseFailed {
  std::string method;
  std::string target;
  int status = 0;
  std::string body;
  bool operator==(const ResponseFailed&) const = default;
};

using Event = std::variant<BindingTo, NotLoopback, Serving, BrowserNotOpened, ResponseFailed>;

inline void emit(diagnostics::Sink& sink, Event event) {
  sink.event(diagnostics::Event(std::move(event)));
}

}  // namespace corbel::explore::events
