/*
 * Dumps the text as one JSON string value on one line, leaving valid non-ASCII characters
 * unescaped.
 */
#include "common/text/json_quote.hpp"

#include <nlohmann/json.hpp>

namespace corbel::text {

std::string json_quote(std::string_view text) {
  return nlohmann::json(std::string(text))
      .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace corbel::text
