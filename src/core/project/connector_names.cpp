/*
 * Tests a connector name rule by rule and returns the text of the first one it breaks.
 */
#include "core/project/connector_names.hpp"

namespace corbel::core::project {

std::optional<std::string> connector_name_refusal(std::string_view name) {
  if (name.empty()) return "it is empty";
  if (name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos) {
    return "it holds a path separator";
  }
  if (name.find("..") != std::string_view::npos) return "it holds \"..\"";
  if (name.front() == '.') return "it starts with \".\"";
  // Read as unsigned, because UTF-8 bytes from 0x80 up could otherwise be negative and pass for
  // control characters.
  for (const unsigned char c : name) {
    if (c < 0x20 || c == 0x7f) return "it holds a control character";
  }
  return std::nullopt;
}

}  // namespace corbel::core::project
