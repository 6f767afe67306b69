#include "common/http/retry_after.hpp"

#include <chrono>
#include <ctime>
#include <optional>
#include <string>

#include "common/http/response.hpp"

namespace corbel::http {
namespace {

// At most a day: a larger number is refused as unreadable rather than waited for.
constexpr long long kMaxRetryAfterSeconds = 24 * 3600;

std::optional<long long> delay_seconds(const std::string& text) {
  if (text.empty() || text.size() > 9) return std::nullopt;
  long long value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value > kMaxRetryAfterSeconds) return std::nullopt;
  return value;
}

// An IMF-fixdate, the form HTTP dates are sent in, as seconds since the epoch.
std::optional<long long> http_date(const std::string& text) {
  std::tm parts{};
  const char* end = strptime(text.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &parts);
  if (end == nullptr || *end != '\0') return std::nullopt;
  const std::time_t seconds = timegm(&parts);
  if (seconds == static_cast<std::time_t>(-1)) return std::nullopt;
  return static_cast<long long>(seconds);
}

std::string retry_after_trimmed(const std::string& text) {
  const auto begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos) return {};
  const auto end = text.find_last_not_of(" \t");
  return text.substr(begin, end - begin + 1);
}

}  // namespace

std::optional<std::chrono::milliseconds> retry_after_delay(const Response& response) {
  const auto header = response.header("Retry-After");
  if (!header) return std::nullopt;
  if (const auto seconds = delay_seconds(retry_after_trimmed(*header))) {
    return std::chrono::seconds(*seconds);
  }
  return std::nullopt;
}

std::optional<std::chrono::milliseconds> retry_after_wait(
    const Response& response, std::chrono::system_clock::time_point now) {
  const auto header = response.header("Retry-After");
  if (!header) return std::nullopt;
  if (const auto delay = retry_after_delay(response)) return delay;
  const std::string value = retry_after_trimmed(*header);
  const auto date = http_date(value);
  if (!date) return std::nullopt;
  // Compared in whole seconds first: the clock holds only the years 1678 to 2262, and a date it
  // cannot hold is a date not given.
  using Clock = std::chrono::system_clock;
  const auto held = [](Clock::time_point at) {
    return std::chrono::floor<std::chrono::seconds>(at.time_since_epoch()).count();
  };
  if (*date <= held(Clock::time_point::min()) || *date >= held(Clock::time_point::max())) {
    return std::nullopt;
  }
  const long long now_seconds = held(now);
  if (*date > now_seconds + kMaxRetryAfterSeconds) return std::nullopt;
  if (*date <= now_seconds) return std::chrono::milliseconds(0);
  const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::seconds(*date) - now.time_since_epoch());
  if (wait.count() <= 0) return std::chrono::milliseconds(0);
  return wait;
}

}  // namespace corbel::http
