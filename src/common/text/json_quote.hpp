#pragma once
// A text written as a JSON string literal.

#include <string>
#include <string_view>

namespace corbel::text {

// The text as a JSON string literal (quotes included, escaped as JSON requires; bytes that are
// not UTF-8 become U+FFFD).
std::string json_quote(std::string_view text);

}  // namespace corbel::text
