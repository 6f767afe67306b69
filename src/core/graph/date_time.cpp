/*
 * Converts between calendar fields and instants on the system clock. from_sys_time splits an
 * instant into UTC fields, while unix_seconds rebuilds whole seconds from them and to_sys_time
 * adds the nanoseconds to that result. The conversions do not call is_valid, so fields from
 * elsewhere need that check first.
 */
#include "core/graph/date_time.hpp"

#include <chrono>
#include <cstdint>
#include <cstdlib>

namespace corbel::core::graph {

namespace {

bool is_leap(std::int32_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

}  // namespace

OffsetDateTime OffsetDateTime::now_utc() {
  return from_sys_time(
      std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now()));
}

OffsetDateTime OffsetDateTime::from_sys_time(std::chrono::sys_time<std::chrono::nanoseconds> t) {
  using namespace std::chrono;
  // Rounding down, not towards zero, keeps times before 1970 right: one second before the epoch
  // becomes 31 December 1969 with 23:59:59 since midnight, not a negative time of day.
  auto day = floor<days>(t);
  year_month_day ymd{day};
  auto start_of_year = sys_days{ymd.year() / January / 1};
  auto since_midnight = t - day;
  auto h = duration_cast<hours>(since_midnight);
  auto m = duration_cast<minutes>(since_midnight - h);
  auto s = duration_cast<seconds>(since_midnight - h - m);
  auto ns = since_midnight - h - m - s;
  OffsetDateTime out;
  out.year = static_cast<int>(ymd.year());
  // 1 January lies 0 days from the start of the year but has ordinal 1; unix_seconds takes the 1
  // off again.
  out.ordinal = static_cast<std::uint16_t>((day - start_of_year).count() + 1);
  out.hour = static_cast<std::uint8_t>(h.count());
  out.minute = static_cast<std::uint8_t>(m.count());
  out.second = static_cast<std::uint8_t>(s.count());
  out.nanosecond = static_cast<std::uint32_t>(ns.count());
  return out;
}

std::chrono::sys_time<std::chrono::nanoseconds> OffsetDateTime::to_sys_time() const {
  return std::chrono::sys_time<std::chrono::nanoseconds>{std::chrono::seconds{unix_seconds()} +
                                                         std::chrono::nanoseconds{nanosecond}};
}

std::int64_t OffsetDateTime::unix_seconds() const {
  using namespace std::chrono;
  const sys_days day = sys_days{std::chrono::year{year} / January / 1} + days{ordinal - 1};
  const seconds offset = hours{offset_hours} + minutes{offset_minutes} + seconds{offset_seconds};
  const seconds at = day.time_since_epoch() + hours{hour} + minutes{minute} + seconds{second};
  // The fields are local time, so the offset is subtracted: 01:00 at +02:00 on 1 January 1970
  // gives 3600 - 7200 = -3600.
  return (at - offset).count();
}

bool OffsetDateTime::is_valid() const {
  if (year < -9999 || year > 9999) return false;
  // Day 366 passes for 2000 but not for 1900, which 100 divides and 400 does not.
  if (ordinal < 1 || ordinal > (is_leap(year) ? 366 : 365)) return false;
  if (hour > 23 || minute > 59 || second > 59 || nanosecond >= 1'000'000'000u) return false;
  if (std::abs(offset_hours) > 25 || std::abs(offset_minutes) > 59 ||
      std::abs(offset_seconds) > 59) {
    return false;
  }
  return true;
}

}  // namespace corbel::core::graph
