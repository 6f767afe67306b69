#pragma once
// ASCII-only character classes and case handling: digits 0 to 9, letters A to Z and a to z; every
// other byte, UTF-8 included, stays as it is, whatever the process locale.

#include <string>
#include <string_view>

namespace corbel::text {

constexpr bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

constexpr char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
constexpr char ascii_upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string ascii_lowercase(std::string_view text);
std::string ascii_uppercase(std::string_view text);

// Equality of two texts with ASCII letters compared without regard to case.
bool equals_ignore_ascii_case(std::string_view a, std::string_view b);

}  // namespace corbel::text
