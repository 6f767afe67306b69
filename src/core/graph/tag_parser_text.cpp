#include "core/graph/tag_parser_text.hpp"

#include <fmt/format.h>

#include <ranges>
#include <span>
#include <vector>

#include "common/error.hpp"
#include "common/text/utf8.hpp"

namespace corbel::core::access_graph {

namespace {

constexpr std::string_view kRed = "\x1b[31m";
constexpr std::string_view kDefaultColour = "\x1b[39m";

// A line as shown: each maximal subpart of an ill-formed UTF-8 sequence becomes one U+FFFD.
std::string shown_line(std::string_view line) {
  return text::decode_utf8(line, text::BadBytes::ReplaceMaximalSubpart);
}

// Lines `from` to `to` (exclusive) as shown, one per line.
std::string join_lines(const std::vector<std::string_view>& lines, std::size_t from,
                       std::size_t to) {
  auto shown = std::span(lines).subspan(from, to - from) | std::views::transform(shown_line);
  return fmt::to_string(fmt::join(shown, "\n"));
}

}  // namespace

std::string format_error_snippet(std::string_view text, std::size_t position,
                                 std::size_t context_lines) {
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
  std::size_t column = position >= starts[target] ? position - starts[target] : 0;
  std::size_t before = target >= context_lines ? target - context_lines : 0;
  std::size_t after = std::min(lines.size(), target + 1 + context_lines);

  std::string out = fmt::format("{}:{}\n", target, column + 1);
  out += join_lines(lines, before, target);
  out += '\n';
  out += shown_line(lines[target]);
  out += '\n';
  out += kRed;
  out += std::string(column, '~');
  out += '^';
  out += kDefaultColour;
  out += '\n';
  out += join_lines(lines, target + 1, after);
  out += '\n';
  return out;
}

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

std::optional<std::string> get_optional_string(const yaml::Node& node, std::string_view key,
                                               std::string_view text) {
  const yaml::Node* value = find_last(node, key);
  if (!value) return std::nullopt;
  const yaml::Node& resolved = value->resolved();
  if (resolved.is_string()) return resolved.text();
  if (resolved.is_null()) return std::string();
  throw Error(fmt::format("\"{}\" is not a string: {}", key,
                          format_error_snippet(text, value->mark().offset, 2)));
}

std::optional<bool> get_optional_bool(const yaml::Node& node, std::string_view key,
                                      std::string_view text) {
  const yaml::Node* value = find_last(node, key);
  if (!value) return std::nullopt;
  const yaml::Node& resolved = value->resolved();
  if (resolved.kind() == yaml::NodeKind::Bool) return resolved.bool_value();
  throw Error(fmt::format("\"{}\" is not a boolean: {}", key,
                          format_error_snippet(text, value->mark().offset, 2)));
}

}  // namespace corbel::core::access_graph
