#pragma once
// What the HTTP client says: the retries it waits for.

#include <chrono>
#include <cstdint>
#include <string>
#include <variant>

#include "common/diagnostics.hpp"

namespace corbel::http::events {

// A failed attempt is tried again after `wait`; `retries_made` earlier retries came before it,
// and `cause` says why the attempt failed.
struct RetryScheduled {
  std::uint32_t retries_made = 0;
  std::chrono::milliseconds wait{0};
  std::string cause;
  bool operator==(const RetryScheduled&) const = default;
};

using Event = std::variant<RetryScheduled>;

inline void emit(diagnostics::Sink& sink, Event event) {
  sink.event(diagnostics::Event(std::move(event)));
}

}  // namespace corbel::http::events
