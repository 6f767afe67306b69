// The Retry-After header of an answer (a server's or a proxy's 429 or 503): a number of seconds or
// an HTTP date, read against the clock. Whatever it holds, the wait asked for is none, or between
// nothing and a day.

#include "common/http/retry_after.hpp"

#include <chrono>
#include <string>

#include "common/http/response.hpp"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corbel;
  using namespace std::chrono_literals;
  http::Response response;
  response.status = 503;
  response.headers.emplace_back("Retry-After", std::string(fuzz::text_of(data, size)));
  // Read against a fixed time (2015-10-21 07:28:00 UTC, a quarter second in) and the clock's own.
  const auto fixed = std::chrono::system_clock::from_time_t(1445412480) + 250ms;
  for (const auto now : {fixed, std::chrono::system_clock::now()}) {
    const auto wait = http::retry_after_wait(response, now);
    if (wait && (*wait < 0ms || *wait > 24h)) fuzz::finding("a wait outside nothing to a day");
  }
  return 0;
}
