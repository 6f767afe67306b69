#include "common/text/control_chars.hpp"

#include <fmt/format.h>

#include "common/text/utf8.hpp"

namespace corbel::text {

namespace {

// The length of the colour setting "ESC [ <digits and ;> m" at the start of `text`, or 0.
std::size_t colour_setting(std::string_view text) {
  if (text.size() < 3 || text[0] != '\x1b' || text[1] != '[') return 0;
  for (std::size_t i = 2; i < text.size(); ++i) {
    const char c = text[i];
    if (c == 'm') return i + 1;
    if ((c < '0' || c > '9') && c != ';') return 0;
  }
  return 0;
}

std::string escape(std::string_view text, bool message) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b >= 0x80) {
      const std::size_t len = utf8_sequence_length(text.substr(i));
      if (len == 0) {
        out += fmt::format("\\x{{{:x}}}", b);
        ++i;
      } else if (len == 2 && b == 0xC2 && static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
        // C1 controls, U+0080 to U+009F, are encoded as C2 80 to C2 9F.
        append_unicode_escape(out, static_cast<unsigned char>(text[i + 1]));
        i += len;
      } else {
        out.append(text.substr(i, len));
        i += len;
      }
      continue;
    }
    if (b >= 0x20 && b != 0x7F) {
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    if (message) {
      if (b == '\n' || b == '\t') {
        out += static_cast<char>(b);
        ++i;
        continue;
      }
      if (std::size_t len = colour_setting(text.substr(i))) {
        out.append(text.substr(i, len));
        i += len;
        continue;
      }
    }
    if (const std::string_view e = whitespace_escape(b); !e.empty()) {
      out += e;
    } else {
      append_unicode_escape(out, b);
    }
    ++i;
  }
  return out;
}

}  // namespace

std::string_view whitespace_escape(unsigned char byte) {
  switch (byte) {
    case '\n':
      return "\\n";
    case '\r':
      return "\\r";
    case '\t':
      return "\\t";
    default:
      return {};
  }
}

std::string_view quote_escape(unsigned char byte) {
  if (byte == '"') return "\\\"";
  if (byte == '\\') return "\\\\";
  return {};
}

void append_unicode_escape(std::string& out, unsigned code_point) {
  out += fmt::format("\\u{{{:x}}}", code_point);
}

std::string escape_control(std::string_view text) { return escape(text, false); }

std::string escape_control_in_message(std::string_view text) { return escape(text, true); }

}  // namespace corbel::text
