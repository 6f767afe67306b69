/*
 * Turns control characters and malformed UTF-8 into visible escapes while copying other text
 * unchanged. Both public functions run one left-to-right pass, and a flag decides whether line
 * breaks, tabs and colour settings survive. Backslashes in the input are not escaped, so output
 * cannot be mapped back to its source.
 */
#include "common/control_chars.hpp"

#include <fmt/format.h>

#include <cstdint>

namespace corbel {

namespace {

// The length of the valid UTF-8 sequence at the start of `text` (which starts with a byte of
// 0x80 or above) and its code point, or 0 when the bytes there are not valid UTF-8.
std::size_t utf8_sequence(std::string_view text, std::uint32_t& code_point) {
  const auto b = static_cast<unsigned char>(text[0]);
  std::size_t len = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) {
    len = 2;
    code_point = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    len = 3;
    code_point = b & 0x0F;
    // E0 with a second byte below A0 would be an overlong form of a value under 0x800, and ED with
    // one above 9F a surrogate; the F0 and F4 bounds exclude overlong forms and values above
    // 0x10FFFF.
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED) hi = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    len = 4;
    code_point = b & 0x07;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (text.size() < len) return 0;
  for (std::size_t i = 1; i < len; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < (i == 1 ? lo : 0x80) || c > (i == 1 ? hi : 0xBF)) return 0;
    code_point = (code_point << 6) | (c & 0x3F);
  }
  return len;
}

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
      std::uint32_t code_point = 0;
      const std::size_t len = utf8_sequence(text.substr(i), code_point);
      // Consuming one byte lets decoding restart at the next, so a valid character after a stray
      // byte is kept.
      if (len == 0) {
        out += fmt::format("\\x{{{:x}}}", b);
        ++i;
      } else if (code_point <= 0x9F) {
        out += fmt::format("\\u{{{:x}}}", code_point);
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
    switch (b) {
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += fmt::format("\\u{{{:x}}}", b);
    }
    ++i;
  }
  return out;
}

}  // namespace

std::string escape_control(std::string_view text) { return escape(text, false); }

std::string escape_control_in_message(std::string_view text) { return escape(text, true); }

}  // namespace corbel
