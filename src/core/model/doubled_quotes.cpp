/*
 * Doubles the double quotes in a name and undoes that doubling.
 */
#include "core/model/doubled_quotes.hpp"

#include <cstddef>

namespace corbel::core::model::cual {

std::string double_quotes(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (char c : name) {
    out.push_back(c);
    if (c == '"') out.push_back('"');
  }
  return out;
}

std::optional<std::string> name_of_doubled_quote_form(std::string_view text) {
  if (text.find("\"\"") == std::string_view::npos) return std::nullopt;
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    out.push_back(text[i]);
    // Skips the second quote of a pair, so four quotes in a row become two; a lone quote is kept.
    if (text[i] == '"' && i + 1 < text.size() && text[i + 1] == '"') ++i;
  }
  return out;
}

}  // namespace corbel::core::model::cual
