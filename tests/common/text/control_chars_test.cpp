#include "common/text/control_chars.hpp"

#include <gtest/gtest.h>

#include <string>

namespace corbel::text {
namespace {

using namespace std::string_literals;

struct EscapeCase {
  std::string text;
  std::string escaped;  // escape_control
  std::string message;  // escape_control_in_message
};

TEST(EscapeControl, ControlCharactersBecomeVisible) {
  const EscapeCase cases[] = {
      {"plain text, \\ and \"quotes\"", "plain text, \\ and \"quotes\"",
       "plain text, \\ and \"quotes\""},
      {"", "", ""},
      {"a\nb\tc\rd", "a\\nb\\tc\\rd", "a\nb\tc\\rd"},
      {"nul\0end"s, "nul\\u{0}end", "nul\\u{0}end"},
      {"\x1b[2Jclear", "\\u{1b}[2Jclear", "\\u{1b}[2Jclear"},
      {"\x1b]0;title\x07", "\\u{1b}]0;title\\u{7}", "\\u{1b}]0;title\\u{7}"},
      {"bell\x07 del\x7f unit\x1f", "bell\\u{7} del\\u{7f} unit\\u{1f}",
       "bell\\u{7} del\\u{7f} unit\\u{1f}"},
      // Colour settings are kept in messages only; other sequences are not colour settings.
      {"\x1b[31mred\x1b[39m", "\\u{1b}[31mred\\u{1b}[39m", "\x1b[31mred\x1b[39m"},
      {"\x1b[1;32mok\x1b[0m", "\\u{1b}[1;32mok\\u{1b}[0m", "\x1b[1;32mok\x1b[0m"},
      {"\x1b[31", "\\u{1b}[31", "\\u{1b}[31"},
      {"\x1b[3;4H", "\\u{1b}[3;4H", "\\u{1b}[3;4H"},
      // C1 controls written as UTF-8 (CSI is U+009B), and bytes that are not UTF-8.
      {"\xC2\x9B"
       "2J",
       "\\u{9b}2J", "\\u{9b}2J"},
      {"\xC2\x85next", "\\u{85}next", "\\u{85}next"},
      {"\x9B"
       "2J \xFF",
       "\\x{9b}2J \\x{ff}", "\\x{9b}2J \\x{ff}"},
      {"cut \xC3", "cut \\x{c3}", "cut \\x{c3}"},
      // Other non-ASCII text stays, the last character below U+00A0 included.
      {"caf\xC3\xA9 \xC2\xA0 \xE2\x82\xAC \xF0\x9F\x98\x80",
       "caf\xC3\xA9 \xC2\xA0 \xE2\x82\xAC \xF0\x9F\x98\x80",
       "caf\xC3\xA9 \xC2\xA0 \xE2\x82\xAC \xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(escape_control(c.text), c.escaped) << c.text;
    EXPECT_EQ(escape_control_in_message(c.text), c.message) << c.text;
  }
}

}  // namespace
}  // namespace corbel::text
