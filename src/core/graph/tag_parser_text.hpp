#pragma once
// Text helpers of the tags file reader: the snippet that shows where in the file a problem lies,
// and reading optional string and boolean keys with snippet errors.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/yaml/node.hpp"

namespace corbel::core::access_graph {

// Shows where `position` (a byte offset) lies in `text`: a "<line>:<column>" heading (line from
// 0, column from 1), up to `context_lines` lines before, the line itself, a red marker line of
// "~" up to the column and a "^", and up to `context_lines` lines after. The colour codes are
// always written. Invalid UTF-8 is shown with replacement characters.
std::string format_error_snippet(std::string_view text, std::size_t position,
                                 std::size_t context_lines);

// The value under `key` of a mapping: absent when `node` is not a mapping or has no such key; a
// string gives its text and null the empty text. Anything else throws corbel::Error
// "\"<key>\" is not a string: <snippet at the value>".
std::optional<std::string> get_optional_string(const yaml::Node& node, std::string_view key,
                                               std::string_view text);

// As get_optional_string for a boolean; anything else, null included, throws
// "\"<key>\" is not a boolean: <snippet at the value>".
std::optional<bool> get_optional_bool(const yaml::Node& node, std::string_view key,
                                      std::string_view text);

// The value of the last entry of a mapping whose key is the string `key` (aliases followed), or
// nullptr. A repeated key in the tags file means its later value.
const yaml::Node* find_last(const yaml::Node& node, std::string_view key);

}  // namespace corbel::core::access_graph
