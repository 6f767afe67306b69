#include "common/text/ascii.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corbel::text {
namespace {

TEST(EqualsIgnoreAsciiCase, Cases) {
  struct Case {
    std::string a, b;
    bool equal;
  };
  const std::vector<Case> cases = {
      {"", "", true},
      {"Content-Type", "content-type", true},
      {"CONTENT-TYPE", "Content-Type", true},
      {"abc", "abd", false},
      {"a", "ab", false},
      {"ab", "a", false},
      // Only letters fold: these pairs differ by the case bit but are no letters.
      {"[", "{", false},
      {"@", "`", false},
      {"^", "~", false},
      // Non-ASCII bytes are compared as they are.
      {"\xC3\x89", "\xC3\xA9", false},  // "É" and "é"
      {"\xC3\xA9", "\xC3\xA9", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(equals_ignore_ascii_case(c.a, c.b), c.equal) << c.a << " / " << c.b;
  }
}

TEST(AsciiCase, OnlyAsciiLettersChange) {
  EXPECT_EQ(ascii_lowercase("MiXeD-Case_09 \xC3\x89"), "mixed-case_09 \xC3\x89");
  EXPECT_EQ(ascii_uppercase("MiXeD-Case_09 \xC3\xA9"), "MIXED-CASE_09 \xC3\xA9");
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    const bool upper = b >= 'A' && b <= 'Z';
    const bool lower = b >= 'a' && b <= 'z';
    EXPECT_EQ(ascii_lower(c), upper ? static_cast<char>(b + 32) : c) << b;
    EXPECT_EQ(ascii_upper(c), lower ? static_cast<char>(b - 32) : c) << b;
  }
}

}  // namespace
}  // namespace corbel::text
