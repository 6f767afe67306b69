#pragma once
// A calendar date and time of day with a UTC offset, as the graph keeps its build time.

#include <chrono>
#include <cstdint>

namespace corbel::core::graph {

struct OffsetDateTime {
  std::int32_t year = 1970;
  std::uint16_t ordinal = 1;  // day of the year, 1 to 366
  std::uint8_t hour = 0;
  std::uint8_t minute = 0;
  std::uint8_t second = 0;
  std::uint32_t nanosecond = 0;
  std::int8_t offset_hours = 0;
  std::int8_t offset_minutes = 0;
  std::int8_t offset_seconds = 0;

  // The current time in UTC.
  static OffsetDateTime now_utc();
  static OffsetDateTime from_sys_time(std::chrono::sys_time<std::chrono::nanoseconds> t);
  // The instant this value stands for; only for the years that the nanosecond clock holds (1678
  // to 2262), as a time that Corbel took itself.
  std::chrono::sys_time<std::chrono::nanoseconds> to_sys_time() const;
  // The instant in whole seconds since the epoch (rounded down), for any valid value: a time read
  // from a file may lie outside the nanosecond clock's years.
  std::int64_t unix_seconds() const;

  // True when the fields form a real date (year -9999 to 9999, a day the year has), a time of day
  // and an offset whose parts are at most 25 hours, 59 minutes and 59 seconds.
  bool is_valid() const;

  bool operator==(const OffsetDateTime&) const = default;
};

}  // namespace corbel::core::graph
