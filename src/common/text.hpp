#pragma once
// Small text helpers shared by every area.

#include <string>
#include <string_view>
#include <vector>

namespace corbel::text {

// True when `bytes` is well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);

// Splits at every occurrence of `delimiter`; an empty input gives one empty piece.
std::vector<std::string> split(std::string_view text, char delimiter);

// Equality of two texts with ASCII letters compared without regard to case.
bool equals_ignore_ascii_case(std::string_view a, std::string_view b);

// The text as a JSON string literal (quotes included, escaped as JSON requires).
std::string json_quote(std::string_view text);

}  // namespace corbel::text
