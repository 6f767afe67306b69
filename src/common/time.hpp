#pragma once
// Date and time texts in RFC 3339 form.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace corbel::datetime {

// `at` in UTC as an RFC 3339 date-time with microseconds, e.g. "2024-05-01T12:30:05.123456Z".
// Nothing when the year is outside 0000-9999 and so cannot be written in that form.
std::optional<std::string> format_rfc3339(std::chrono::system_clock::time_point at);

// The current time, formatted as format_rfc3339 does.
std::optional<std::string> now_rfc3339();

// True when the whole of `text` is an RFC 3339 date-time: "YYYY-MM-DD", "T" (or "t"),
// "hh:mm:ss", an optional fraction of one or more digits, and "Z" (or "z") or an offset "+hh:mm"
// or "-hh:mm". Every field is range-checked (the day against its month, with leap years; a leap
// second 60 is allowed). Nothing else is accepted: no space for "T", no missing seconds.
bool is_rfc3339_datetime(std::string_view text);

}  // namespace corbel::datetime
