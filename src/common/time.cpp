/*
 * Writes UTC timestamps in a fixed-width form and checks date-time texts against the RFC 3339
 * grammar. The check moves one position through the text from left to right: read_number and
 * expect advance it past what they accept, and the first mismatch ends the check. The numbers read
 * serve only for range checks; no time value is built from them.
 */
#include "common/time.hpp"

#include <fmt/format.h>

#include "common/text/ascii.hpp"

namespace corbel::datetime {

namespace {

using text::is_ascii_digit;

// Reads exactly `count` digits at `pos` and advances past them.
bool read_number(std::string_view text, std::size_t& pos, std::size_t count, int& out) {
  if (pos + count > text.size()) return false;
  int value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    char c = text[pos + i];
    if (!is_ascii_digit(c)) return false;
    value = value * 10 + (c - '0');
  }
  // Position and result change only once all digits are read, so a failed read leaves both
  // untouched.
  pos += count;
  out = value;
  return true;
}

bool expect(std::string_view text, std::size_t& pos, char c) {
  if (pos >= text.size() || text[pos] != c) return false;
  ++pos;
  return true;
}

// Century years need divisibility by 400: 2000 is a leap year, 1900 is not.
bool is_leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
}

}  // namespace

std::optional<std::string> format_rfc3339(std::chrono::system_clock::time_point at) {
  using namespace std::chrono;
  const auto micros = time_point_cast<microseconds>(at);
  // Rounding down keeps the time of day non-negative before 1970: one microsecond before the epoch
  // falls on 1969-12-31 at 23:59:59.999999.
  const auto day = floor<days>(micros);
  const year_month_day ymd{day};
  if (!ymd.ok() || int(ymd.year()) < 0 || int(ymd.year()) > 9999) return std::nullopt;
  const hh_mm_ss time{micros - day};
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z", int(ymd.year()),
                     unsigned(ymd.month()), unsigned(ymd.day()), time.hours().count(),
                     time.minutes().count(), time.seconds().count(), time.subseconds().count());
}

std::optional<std::string> now_rfc3339() {
  return format_rfc3339(std::chrono::system_clock::now());
}

bool is_rfc3339_datetime(std::string_view text) {
  std::size_t pos = 0;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!read_number(text, pos, 4, year) || !expect(text, pos, '-') ||
      !read_number(text, pos, 2, month) || !expect(text, pos, '-') ||
      !read_number(text, pos, 2, day)) {
    return false;
  }
  // The month is checked first because days_in_month uses it as a table index.
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month)) return false;
  if (pos >= text.size() || (text[pos] != 'T' && text[pos] != 't')) return false;
  ++pos;
  if (!read_number(text, pos, 2, hour) || !expect(text, pos, ':') ||
      !read_number(text, pos, 2, minute) || !expect(text, pos, ':') ||
      !read_number(text, pos, 2, second)) {
    return false;
  }
  // Lower bounds need no test, since read_number accepts digits only and no sign. Second 60 passes
  // at any hour and minute.
  if (hour > 23 || minute > 59 || second > 60) return false;
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    const std::size_t start = pos;
    while (pos < text.size() && is_ascii_digit(text[pos])) ++pos;
    // A point needs at least one digit after it, so "12:30:05.Z" is refused.
    if (pos == start) return false;
  }
  if (pos >= text.size()) return false;
  const char zone = text[pos++];
  if (zone == 'Z' || zone == 'z') return pos == text.size();
  if (zone != '+' && zone != '-') return false;
  int offset_hour, offset_minute;
  if (!read_number(text, pos, 2, offset_hour) || !expect(text, pos, ':') ||
      !read_number(text, pos, 2, offset_minute)) {
    return false;
  }
  // The position must have reached the end, so text after the offset is refused.
  return offset_hour <= 23 && offset_minute <= 59 && pos == text.size();
}

}  // namespace corbel::datetime
