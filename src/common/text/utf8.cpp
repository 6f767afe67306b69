#include "common/text/utf8.hpp"

#include <cstdint>
#include <cstring>

#include "common/error.hpp"

namespace corbel::text {

namespace {

// The maximal subpart at the start of `bytes` (not empty): the whole sequence when it is well
// formed, else the longest run of bytes that could begin one (at least one byte).
inline Utf8Step maximal_subpart(std::string_view bytes) {
  const auto lead = static_cast<unsigned char>(bytes[0]);
  if (lead < 0x80) return {1, true};
  std::size_t length = 0;
  // The range of the second byte; later continuation bytes are 0x80 to 0xBF.
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // no overlong forms
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return {1, false};
  }
  std::size_t taken = 1;
  for (; taken < length && taken < bytes.size(); ++taken) {
    const auto byte = static_cast<unsigned char>(bytes[taken]);
    if (byte < low || byte > high) return {taken, false};
    low = 0x80;
    high = 0xBF;
  }
  return {taken, taken == length};
}

// Index of the first byte at or after `from` that is not ASCII, or the size.
std::size_t skip_ascii(std::string_view bytes, std::size_t from) {
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  std::size_t i = from;
  while (i + 8 <= bytes.size()) {
    std::uint64_t word;
    std::memcpy(&word, bytes.data() + i, sizeof word);
    if (word & kHighBits) break;
    i += 8;
  }
  while (i < bytes.size() && static_cast<unsigned char>(bytes[i]) < 0x80) ++i;
  return i;
}

// Index of the first bad byte, or the size when the bytes are well formed.
std::size_t first_bad_byte(std::string_view bytes) {
  const std::size_t size = bytes.size();
  std::size_t i = 0;
  for (;;) {
    i = skip_ascii(bytes, i);
    // Multi-byte characters one after another without going back to the ASCII scan.
    while (i < size && static_cast<unsigned char>(bytes[i]) >= 0x80) {
      const Utf8Step step = maximal_subpart(bytes.substr(i));
      if (!step.valid) return i;
      i += step.length;
    }
    if (i == size) return i;
  }
}

}  // namespace

Utf8Step next_utf8_step(std::string_view bytes, BadBytes policy) {
  const Utf8Step step = maximal_subpart(bytes);
  if (step.valid || policy == BadBytes::ReplaceMaximalSubpart) return step;
  return {1, false};
}

std::size_t utf8_sequence_length(std::string_view bytes) {
  if (bytes.empty()) return 0;
  const Utf8Step step = maximal_subpart(bytes);
  return step.valid ? step.length : 0;
}

bool is_valid_utf8(std::string_view bytes) { return first_bad_byte(bytes) == bytes.size(); }

std::string decode_utf8(std::string_view bytes, BadBytes policy) {
  std::size_t good = first_bad_byte(bytes);
  if (good == bytes.size()) return std::string(bytes);
  if (policy == BadBytes::Reject) throw Error("text is not valid UTF-8");
  std::string out;
  out.reserve(bytes.size() + 2);
  out.append(bytes.substr(0, good));
  bytes.remove_prefix(good);
  while (!bytes.empty()) {
    const Utf8Step step = next_utf8_step(bytes, policy);
    if (step.valid) {
      out.append(bytes.substr(0, step.length));
    } else {
      out.append(kReplacementCharacter);
    }
    bytes.remove_prefix(step.length);
  }
  return out;
}

}  // namespace corbel::text
