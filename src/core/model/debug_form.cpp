#include "core/model/debug_form.hpp"

#include <fmt/format.h>

namespace corbel::core::model::debug_form {

std::string quote_text(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += fmt::format("\\u{{{:x}}}", c);
        } else {
          out += ch;
        }
    }
  }
  out += '"';
  return out;
}

std::string optional_of(const std::optional<std::string>& inner_debug) {
  return inner_debug ? "Some(" + *inner_debug + ")" : "None";
}

std::string connector(std::string_view name) {
  return "ConnectorNamespace(" + quote_text(name) + ")";
}

}  // namespace corbel::core::model::debug_form
