#pragma once
// The wait that a server asks for before the next attempt, in the Retry-After header of an answer
// (usually 429 or 503): a number of seconds ("120") or an HTTP date ("Wed, 21 Oct 2015 07:28:00
// GMT", read against the given wall-clock time; a date already past asks for no wait). A header
// that is missing or cannot be read asks for nothing.

#include <chrono>
#include <optional>

namespace corbel::http {

struct Response;

// The number-of-seconds form alone (at most a day); a date or anything else asks for nothing.
std::optional<std::chrono::milliseconds> retry_after_delay(const Response& response);

std::optional<std::chrono::milliseconds> retry_after_wait(
    const Response& response, std::chrono::system_clock::time_point now);

}  // namespace corbel::http
