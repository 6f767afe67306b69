/*
 * Renders texts, optional values and connector names in the debug form, escaping one byte at a
 * time.
 */
#include "core/model/debug_form.hpp"

#include <string_view>

#include "common/text/control_chars.hpp"

namespace corbel::core::model::debug_form {

using text::append_unicode_escape;
using text::quote_escape;
using text::whitespace_escape;

std::string quote_text(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (char ch : text) {
    // Unsigned, so that UTF-8 bytes from 0x80 up are not taken for controls and pass through
    // unchanged.
    const auto c = static_cast<unsigned char>(ch);
    if (std::string_view e = quote_escape(c); !e.empty()) {
      out += e;
    } else if (e = whitespace_escape(c); !e.empty()) {
      // The named escapes are tried first; the numeric form is for the controls left over.
      out += e;
    } else if (c == '\0') {
      out += "\\0";
    } else if (c < 0x20 || c == 0x7f) {
      append_unicode_escape(out, c);
    } else {
      out += ch;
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
