#include "core/config/files/name_places.hpp"

#include <fmt/format.h>

#include <exception>

#include "common/text/unicode_case.hpp"
#include "common/yaml/parse.hpp"
#include "common/yaml/read.hpp"

namespace corbel::core::config::files {

namespace {

const yaml::Node* find_in(const yaml::Node& node, std::string_view key, std::string_view value) {
  for (const yaml::MapEntry& entry : node.entries()) {
    if (entry.key.is_scalar() && entry.key.text() == key) {
      if (entry.value.is_scalar() && entry.value.text() == value) return &entry.value;
      for (const yaml::Node& item : entry.value.items()) {
        if (item.is_scalar() && item.text() == value) return &item;
      }
    }
    if (const yaml::Node* found = find_in(entry.value, key, value)) return found;
  }
  for (const yaml::Node& item : node.items()) {
    if (const yaml::Node* found = find_in(item, key, value)) return found;
  }
  return nullptr;
}

}  // namespace

std::optional<yaml::Mark> find_value_mark(std::string_view text, std::string_view key,
                                          std::string_view value) {
  try {
    const auto documents = yaml::parse_documents(text);
    if (documents.empty()) return std::nullopt;
    if (const yaml::Node* found = find_in(documents.front(), key, value)) return found->mark();
  } catch (const std::exception&) {
    // A text that does not parse was refused where it was read; here it only has no place.
  }
  return std::nullopt;
}

std::string position_text(const std::optional<yaml::Mark>& mark) {
  if (!mark) return {};
  return fmt::format(" at line {} column {}", mark->line + 1, mark->column + 1);
}

std::optional<std::string> same_but_for_case(std::string_view name,
                                             const std::vector<std::string>& names) {
  const std::string folded = text::unicode_lowercase(name);
  for (const std::string& other : names) {
    if (other != name && text::unicode_lowercase(other) == folded) return other;
  }
  return std::nullopt;
}

std::optional<std::string> nearest_existing_name(std::string_view name,
                                                 const std::vector<std::string>& names) {
  if (auto same = same_but_for_case(name, names)) return same;
  return yaml::nearest_name(name, names);
}

}  // namespace corbel::core::config::files
