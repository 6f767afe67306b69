#include "core/graph/tags/tag_parser_text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "common/error.hpp"
#include "common/text/utf8.hpp"

namespace corbel::core::graph::tags {

namespace {

// A line as shown: each maximal subpart of an ill-formed UTF-8 sequence becomes one U+FFFD.
std::string shown_line(std::string_view line) {
  return text::decode_utf8(line, text::BadBytes::ReplaceMaximalSubpart);
}

// Lines `from` to `to` (exclusive) as shown.
std::vector<std::string> shown_lines(const std::vector<std::string_view>& lines, std::size_t from,
                                     std::size_t to) {
  std::vector<std::string> out;
  for (std::size_t i = from; i < to; ++i) out.push_back(shown_line(lines[i]));
  return out;
}

}  // namespace

ErrorSnippet error_snippet(std::string_view text, std::size_t position, std::size_t context_lines) {
  std::vector<std::string_view> lines;
  std::vector<std::size_t> starts;
  std::size_t start = 0;
  while (true) {
    std::size_t end = text.find('\n', start);
    starts.push_back(start);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  // The target line holds the position among its bytes and its "\n"; a position past the end of
  // the text falls on the last line.
  std::size_t target = lines.size() - 1;
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    if (position < starts[i + 1]) {
      target = i;
      break;
    }
  }
  const std::size_t before = target >= context_lines ? target - context_lines : 0;
  const std::size_t after = std::min(lines.size(), target + 1 + context_lines);
  return ErrorSnippet{
      .line = target,
      .column = position >= starts[target] ? position - starts[target] : 0,
      .before = shown_lines(lines, before, target),
      .marked = shown_line(lines[target]),
      .after = shown_lines(lines, target + 1, after),
  };
}

std::string format_error_snippet(const ErrorSnippet& snippet,
                                 const std::function<std::string(std::string_view)>& mark) {
  const std::string marker = std::string(snippet.column, '~') + '^';
  std::string out = fmt::format("{}:{}\n", snippet.line + 1, snippet.column + 1);
  out += fmt::format("{}\n", fmt::join(snippet.before, "\n"));
  out += snippet.marked;
  out += '\n';
  out += mark ? mark(marker) : marker;
  out += '\n';
  out += fmt::format("{}\n", fmt::join(snippet.after, "\n"));
  return out;
}

std::string format_error_pieces(const std::vector<ErrorPiece>& pieces,
                                const std::function<std::string(std::string_view)>& mark) {
  std::string out;
  for (const ErrorPiece& piece : pieces) {
    if (const auto* text = std::get_if<std::string>(&piece)) {
      out += *text;
    } else {
      out += format_error_snippet(std::get<ErrorSnippet>(piece), mark);
    }
  }
  return out;
}

SnippetError::SnippetError(std::vector<ErrorPiece> pieces)
    : Error(format_error_pieces(pieces)), pieces_(std::move(pieces)) {}

const yaml::Node* find_last(const yaml::Node& node, std::string_view key) {
  const yaml::Node& map = node.resolved();
  if (!map.is_map()) return nullptr;
  const yaml::Node* found = nullptr;
  for (const auto& entry : map.entries()) {
    const yaml::Node& entry_key = entry.key.resolved();
    if (entry_key.is_string() && entry_key.text() == key) found = &entry.value;
  }
  return found;
}

std::optional<std::string> optional_string(const yaml::Node& node, std::string_view key,
                                           std::string_view text) {
  const yaml::Node* value = find_last(node, key);
  if (!value) return std::nullopt;
  const yaml::Node& resolved = value->resolved();
  if (resolved.is_string()) return resolved.text();
  if (resolved.is_null()) return std::string();
  throw SnippetError(
      {fmt::format("\"{}\" is not a string: ", key), error_snippet(text, value->mark().offset, 2)});
}

std::optional<bool> optional_bool(const yaml::Node& node, std::string_view key,
                                  std::string_view text) {
  const yaml::Node* value = find_last(node, key);
  if (!value) return std::nullopt;
  const yaml::Node& resolved = value->resolved();
  if (resolved.kind() == yaml::NodeKind::Bool) return resolved.bool_value();
  throw SnippetError({fmt::format("\"{}\" is not a boolean: ", key),
                      error_snippet(text, value->mark().offset, 2)});
}

}  // namespace corbel::core::graph::tags
