#pragma once
// Retry with exponential backoff for transient failures: answers with status 500-599, 408 or
// 429, and transport errors that are time-outs, failed connections or cut-off answers. Anything
// else is passed on at once. A deadline, when set, bounds one send with all its attempts and
// waits: each attempt gets only the time left, and no retry starts whose wait would pass it.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "common/diagnostics.hpp"
#include "common/http/request.hpp"

namespace corbel::http {

struct Response;
class TransportError;

struct RetryPolicy {
  // Waits: min_interval * base^(n-1) * jitter before retry n (n counted from 1), where jitter is
  // drawn uniformly from [0, jitter_max); capped at max_interval.
  std::uint32_t max_retries = 4;
  std::chrono::milliseconds min_interval{1000};
  std::chrono::milliseconds max_interval{1800 * 1000};
  double base = 3.0;
  double jitter_max = 3.0;
  // Pauses the calling thread; tests inject one that only records the wait.
  std::function<void(std::chrono::milliseconds)> sleeper;
  // A number uniformly drawn from [0, 1); tests inject a fixed one.
  std::function<double()> random_unit;
  // Total time one send may take, attempts and waits included; none by default.
  std::optional<std::chrono::milliseconds> deadline;
  // Monotonic time for the deadline; the steady clock unless a test injects one.
  std::function<std::chrono::steady_clock::time_point()> now;
  // When set, a transient answer with a Retry-After header (common/http/retry_after.hpp) is
  // retried after the wait it asks for (at most max_interval) instead of the backoff.
  bool honour_retry_after = false;
  // Wall-clock time for a Retry-After given as a date; the system clock unless a test injects one.
  std::function<std::chrono::system_clock::time_point()> wall_now;
  // When set, a POST or PATCH (which may not be sent twice) is retried only after a failure that
  // shows it never reached the server: a connection that could not be made. Its answers, and
  // failures after the connection was made, are passed on at once. A request marked
  // safe_to_repeat (a query sent as POST) is retried as a GET.
  bool retry_unsafe_only_unsent = false;
  // A connection that could not be made (refused, an unknown host) means the address names no
  // platform that is there: it is retried this many times only, each after connect_retry_wait
  // (the backoff when none), so that a wrong setting is reported in a second instead of after the
  // whole schedule. 429, 5xx, time-outs and cut-off answers keep the schedule above.
  std::uint32_t max_connect_retries = 1;
  std::optional<std::chrono::milliseconds> connect_retry_wait = std::chrono::milliseconds(500);

  // The standard policy: 1 s minimum, 1800 s maximum, base 3, at most 4 retries, real sleeping
  // and a random jitter.
  static RetryPolicy exponential_backoff();

  // The wait before the retry that follows `retries_made` earlier retries.
  std::chrono::milliseconds backoff(std::uint32_t retries_made) const;

  // Says the retry to `sink` (http::events::RetryScheduled, with the wait and the cause of the
  // failed attempt), then waits.
  void wait_before_retry(std::uint32_t retries_made, std::chrono::milliseconds wait,
                         const std::string& cause) const;

  std::chrono::steady_clock::time_point current_time() const;

  // Where the retries are said; the silent sink when none is set. It outlives the policy.
  diagnostics::Sink* sink = nullptr;

  static bool is_transient(const Response& response);
  static bool is_transient(const TransportError& error);

  // Whether a send of `request` may be tried again after `response`, or after `error`.
  bool may_retry(const Request& request, const Response& response) const;
  bool may_retry(const Request& request, const TransportError& error) const;
  // The wait before the retry that follows `retries_made` earlier retries, after `answer` when
  // the failed attempt had one: what its Retry-After asks when that is honoured, else the backoff.
  std::chrono::milliseconds wait_for(std::uint32_t retries_made, const Response* answer) const;
  // For a failure to connect after `retries_made` retries of any kind: the wait before its
  // retry, counted in `connect_retries_made`, or none once max_connect_retries are spent (the
  // failure then stands).
  std::optional<std::chrono::milliseconds> connect_retry_wait_for(
      std::uint32_t retries_made, std::uint32_t& connect_retries_made) const;
};

}  // namespace corbel::http
