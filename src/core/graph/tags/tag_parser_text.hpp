#pragma once
// Text helpers of the tags file reader: the snippet that shows where in the file a problem lies
// (a record: the command line shows it in its colours),
// and reading optional string and boolean keys with snippet errors.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/error.hpp"
#include "common/yaml/node.hpp"

namespace corbel::core::graph::tags {

// Where a position (a byte offset) lies in a text, with the lines around it as shown: invalid
// UTF-8 is shown with replacement characters.
struct ErrorSnippet {
  // The line of the position, from 0.
  std::size_t line = 0;
  // The bytes of its line before the position.
  std::size_t column = 0;
  // Up to the context lines before the line, the line itself, and up to the context lines after.
  std::vector<std::string> before;
  std::string marked;
  std::vector<std::string> after;

  bool operator==(const ErrorSnippet&) const = default;
};

// The snippet of `position` in `text` with up to `context_lines` lines on each side. A position
// past the end of the text falls on the last line; a line's "\n" belongs to it.
ErrorSnippet error_snippet(std::string_view text, std::size_t position, std::size_t context_lines);

// The snippet's text: a "<line>:<column>" heading (both from 1), the lines before, the marked
// line, a marker line of `column` "~" and a "^" passed through `mark`, and the lines after, each
// ended by a line feed (an empty group of lines gives one empty line). Without `mark` the marker
// is shown as it is.
std::string format_error_snippet(
    const ErrorSnippet& snippet,
    const std::function<std::string(std::string_view marker)>& mark = nullptr);

// A piece of an error message: text, or a snippet of the file the error is about.
using ErrorPiece = std::variant<std::string, ErrorSnippet>;

// An error whose message shows places in a file: its pieces in order. Its message is the pieces'
// text, each snippet in format_error_snippet's form without `mark`.
class SnippetError : public Error {
 public:
  explicit SnippetError(std::vector<ErrorPiece> pieces);

  const std::vector<ErrorPiece>& pieces() const { return pieces_; }

 private:
  std::vector<ErrorPiece> pieces_;
};

// The pieces' text, each snippet formatted with `mark` (see format_error_snippet).
std::string format_error_pieces(
    const std::vector<ErrorPiece>& pieces,
    const std::function<std::string(std::string_view marker)>& mark = nullptr);

// The value under `key` of a mapping: absent when `node` is not a mapping or has no such key; a
// string gives its text and null the empty text. Anything else throws a SnippetError
// "\"<key>\" is not a string: <snippet at the value>".
std::optional<std::string> optional_string(const yaml::Node& node, std::string_view key,
                                           std::string_view text);

// As optional_string for a boolean; anything else, null included, throws
// "\"<key>\" is not a boolean: <snippet at the value>".
std::optional<bool> optional_bool(const yaml::Node& node, std::string_view key,
                                  std::string_view text);

// The value of the last entry of a mapping whose key is the string `key` (aliases followed), or
// nullptr. A repeated key in the tags file means its later value.
const yaml::Node* find_last(const yaml::Node& node, std::string_view key);

}  // namespace corbel::core::graph::tags
