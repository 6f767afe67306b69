#pragma once
// JSON from outside the program (platform answers, saved files) read and quoted within bounds.
//
// Nesting is bounded before a value is built: whatever then walks a value recursively
// (conversion, copies, dumps, destruction) stays within the stack, however deep the text nests.
// An error message quotes at most a prefix of an answer, escaped, on one line, so its size never
// follows the answer's.
//
//   auto answer = corbel::text::parse_json(response.body);  // refuses nesting past 128 levels
//   throw Error("unexpected answer: " + corbel::text::json_excerpt(answer));

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace corbel::text {

inline constexpr std::size_t kMaxJsonDepth = 128;
inline constexpr std::size_t kExcerptChars = 200;

// Whether no array or object of `text` lies deeper than `max_depth` (the top level is depth 1).
// Only the brackets outside strings count; the text need not be valid JSON.
bool json_depth_within(std::string_view text, std::size_t max_depth = kMaxJsonDepth);

// Throws corbel::Error("JSON nested deeper than 128 levels at line L column C") at the first
// bracket past the bound.
void check_json_depth(std::string_view text, std::size_t max_depth = kMaxJsonDepth);

// nlohmann::json::parse after check_json_depth; a syntax error throws corbel::Error with the
// parser's text ("[json.exception.parse_error.101] parse error at line 1, column 2: ...").
nlohmann::json parse_json(std::string_view text);

// The value, or a discarded value when the text is not JSON or nests too deeply.
nlohmann::json parse_json_or_discarded(std::string_view text);

// At most `max_chars` characters of `text`, control characters escaped, on one line; "..." ends
// a text that was cut.
std::string excerpt(std::string_view text, std::size_t max_chars = kExcerptChars);

// The value as compact JSON, cut as excerpt() cuts; only as much of the value is written as the
// excerpt shows.
std::string json_excerpt(const nlohmann::json& value, std::size_t max_chars = kExcerptChars);

}  // namespace corbel::text
