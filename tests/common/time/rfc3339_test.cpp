/*
 * Pins down which strings count as RFC 3339 date-times and how a clock value is written as one. A
 * table covers the checker alone and fixed instants cover the formatter. The last test feeds the
 * current time's text back to the checker, so the two must agree on the format.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "common/time.hpp"

namespace corbel::datetime {
namespace {

TEST(Rfc3339Check, AcceptsDateTimesAndRejectsEverythingElse) {
  struct Case {
    std::string text;
    bool valid;
  };
  // Rejected rows mostly differ from a valid text in one place, so each isolates one rule.
  // 2000-02-29 passes and 1900-02-29 fails because a century is a leap year only when 400 divides
  // it; second 60 is a leap second, while 61 never exists.
  const std::vector<Case> cases = {
      {"2024-05-01T12:30:05Z", true},
      {"2024-05-01T12:30:05.123456789Z", true},
      {"2024-05-01t12:30:05z", true},
      {"2024-05-01T12:30:05+02:00", true},
      {"2024-05-01T12:30:05.5-11:30", true},
      {"2024-02-29T00:00:00Z", true},
      {"2000-02-29T00:00:00Z", true},
      {"2016-12-31T23:59:60Z", true},
      {"0000-01-01T00:00:00Z", true},
      {"9999-12-31T23:59:59Z", true},
      {"", false},
      {"2024-05-01", false},
      {"12:30:05", false},
      {"2024-05-01 12:30:05Z", false},
      {"2024-05-01T12:30Z", false},
      {"2024-05-01T12:30:05", false},
      {"2024-05-01T12:30:05.Z", false},
      {"2024-05-01T12:30:05+0200", false},
      {"2024-05-01T12:30:05+02", false},
      {"2024-05-01T12:30:05Z ", false},
      {" 2024-05-01T12:30:05Z", false},
      {"2024-13-01T12:30:05Z", false},
      {"2024-00-01T12:30:05Z", false},
      {"2023-02-29T12:30:05Z", false},
      {"1900-02-29T12:30:05Z", false},
      {"2024-04-31T12:30:05Z", false},
      {"2024-05-00T12:30:05Z", false},
      {"2024-05-01T24:00:00Z", false},
      {"2024-05-01T12:60:00Z", false},
      {"2024-05-01T12:30:61Z", false},
      {"2024-05-01T12:30:05+24:00", false},
      {"2024-05-01T12:30:05+02:60", false},
      {"24-05-01T12:30:05Z", false},
      {"2024-5-01T12:30:05Z", false},
      {"+2024-05-01T12:30:05Z", false},
      {"a1b2c3d4-0000-4000-8000-000000000000", false},
      {"0.1.0", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_rfc3339_datetime(c.text), c.valid) << c.text;
}

TEST(Rfc3339Format, WritesUtcWithMicroseconds) {
  using namespace std::chrono;
  const sys_days day = year{2024} / May / 1;
  // The sum is in microseconds, so it is converted explicitly to the clock's own duration.
  const auto at = system_clock::time_point(day + 12h + 30min + 5s + 123456us);
  EXPECT_EQ(format_rfc3339(at), "2024-05-01T12:30:05.123456Z");
  // A zero fraction still takes six digits.
  EXPECT_EQ(format_rfc3339(system_clock::time_point(sys_days(year{1970} / January / 1))),
            "1970-01-01T00:00:00.000000Z");
}

TEST(Rfc3339Format, CurrentTimeParsesAsRfc3339) {
  auto now = now_rfc3339();
  // Stops here on an empty result, which the next line would dereference.
  ASSERT_TRUE(now.has_value());
  EXPECT_TRUE(is_rfc3339_datetime(*now)) << *now;
}

}  // namespace
}  // namespace corbel::datetime
