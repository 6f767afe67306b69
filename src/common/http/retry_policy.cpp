#include "common/http/retry_policy.hpp"

#include <algorithm>
#include <cmath>
#include <random>
#include <thread>

#include "common/http/events.hpp"
#include "common/http/response.hpp"
#include "common/http/retry_after.hpp"
#include "common/http/transport_error.hpp"

namespace corbel::http {

namespace {

double thread_random_unit() {
  thread_local std::mt19937_64 engine{std::random_device{}()};
  return std::uniform_real_distribution<double>(0.0, 1.0)(engine);
}

}  // namespace

RetryPolicy RetryPolicy::exponential_backoff() {
  RetryPolicy policy;
  policy.sleeper = [](std::chrono::milliseconds wait) { std::this_thread::sleep_for(wait); };
  policy.random_unit = thread_random_unit;
  return policy;
}

std::chrono::milliseconds RetryPolicy::backoff(std::uint32_t retries_made) const {
  const double unit = random_unit ? random_unit() : thread_random_unit();
  const double factor = std::clamp(unit, 0.0, 1.0) * jitter_max;
  const double ms = static_cast<double>(min_interval.count()) *
                    std::pow(base, static_cast<double>(retries_made)) * factor;
  const double cap = static_cast<double>(max_interval.count());
  return std::chrono::milliseconds(static_cast<std::int64_t>(std::min(ms, cap)));
}

void RetryPolicy::wait_before_retry(std::uint32_t retries_made, std::chrono::milliseconds wait,
                                    const std::string& cause) const {
  events::emit(sink ? *sink : diagnostics::silent(),
               events::RetryScheduled{.retries_made = retries_made, .wait = wait, .cause = cause});
  if (sleeper) {
    sleeper(wait);
  } else {
    std::this_thread::sleep_for(wait);
  }
}

std::chrono::steady_clock::time_point RetryPolicy::current_time() const {
  return now ? now() : std::chrono::steady_clock::now();
}

bool RetryPolicy::is_transient(const Response& response) {
  return response.is_server_error() || response.status == 408 || response.status == 429;
}

bool RetryPolicy::is_transient(const TransportError& error) { return error.is_transient(); }

namespace {

bool unsafe_request(const Request& request) {
  return !request.safe_to_repeat &&
         (request.method == Method::Post || request.method == Method::Patch);
}

}  // namespace

bool RetryPolicy::may_retry(const Request& request, const Response& response) const {
  if (retry_unsafe_only_unsent && unsafe_request(request)) return false;
  return is_transient(response);
}

bool RetryPolicy::may_retry(const Request& request, const TransportError& error) const {
  if (retry_unsafe_only_unsent && unsafe_request(request)) {
    return error.kind() == TransportErrorKind::Connect;
  }
  return is_transient(error);
}

std::optional<std::chrono::milliseconds> RetryPolicy::connect_retry_wait_for(
    std::uint32_t retries_made, std::uint32_t& connect_retries_made) const {
  if (connect_retries_made >= max_connect_retries) return std::nullopt;
  ++connect_retries_made;
  return connect_retry_wait ? *connect_retry_wait : backoff(retries_made);
}

std::chrono::milliseconds RetryPolicy::wait_for(std::uint32_t retries_made,
                                                const Response* answer) const {
  if (honour_retry_after && answer != nullptr) {
    const auto wall = wall_now ? wall_now() : std::chrono::system_clock::now();
    if (const auto asked = retry_after_wait(*answer, wall)) return std::min(*asked, max_interval);
  }
  return backoff(retries_made);
}

}  // namespace corbel::http
