/*
 * Turns the text of a UUID into its 16 bytes: the wrapping comes off first, then hyphens are
 * checked and dropped, then the digits are read in pairs.
 */
#include "explore/api/node_id.hpp"

#include <string>

#include "common/text/percent_encoding.hpp"

namespace corbel::explore {

std::optional<core::model::NodeId> parse_node_id(std::string_view text) {
  if (text.starts_with("urn:uuid:")) {
    text.remove_prefix(9);
    // After this prefix only the hyphenated form passes; 32 bare digits are refused.
    if (text.size() != 36) return std::nullopt;
  } else if (text.size() == 38 && text.front() == '{' && text.back() == '}') {
    text = text.substr(1, 36);
  }
  const bool hyphenated = text.size() == 36;
  if (!hyphenated && text.size() != 32) return std::nullopt;
  std::string digits;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (hyphenated && (i == 8 || i == 13 || i == 18 || i == 23)) {
      if (text[i] != '-') return std::nullopt;
      continue;
    }
    digits.push_back(text[i]);
  }
  if (digits.size() != 32) return std::nullopt;
  core::model::NodeId id{};
  for (std::size_t i = 0; i < 16; ++i) {
    const int high = text::hex_digit_value(digits[2 * i]);
    const int low = text::hex_digit_value(digits[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    // The pair "a7" gives 10 * 16 + 7 = 167.
    id.data[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
  return id;
}

}  // namespace corbel::explore
