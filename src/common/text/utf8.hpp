#pragma once
// Reading bytes as UTF-8 text, with a named policy for the bytes that form no character.
//
// Well-formed UTF-8 is what the Unicode standard allows: no overlong forms, no encoded
// surrogates (U+D800 to U+DFFF), nothing above U+10FFFF, no sequence cut short and no
// continuation byte without a lead byte. Every other byte is a bad byte, and the policy says
// what becomes of it:
//
//   decode_utf8("a\xE2\x82" "b", BadBytes::ReplaceMaximalSubpart)  // "a\uFFFDb"
//   decode_utf8("a\xE2\x82" "b", BadBytes::ReplaceEachByte)        // "a\uFFFD\uFFFDb"
//   decode_utf8("a\xE2\x82" "b", BadBytes::Reject)                 // throws Error

#include <cstddef>
#include <string>
#include <string_view>

namespace corbel::text {

enum class BadBytes {
  // The text is refused: decode_utf8 throws Error("text is not valid UTF-8").
  Reject,
  // Every byte at which no well-formed sequence starts becomes one U+FFFD and reading resumes
  // at the next byte, so a three-byte sequence cut short after two bytes gives two U+FFFD.
  ReplaceEachByte,
  // Each maximal subpart of an ill-formed sequence (the longest run that starts a well-formed
  // sequence, else the one byte) becomes one U+FFFD, as the WHATWG decoder and the Unicode
  // standard's recommended practice do: a three-byte sequence cut short gives one U+FFFD.
  ReplaceMaximalSubpart,
};

// The UTF-8 replacement character U+FFFD.
inline constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// One step of decoding at the start of some bytes.
struct Utf8Step {
  std::size_t length = 0;  // bytes taken (at least 1 when any are left)
  bool valid = false;      // the bytes taken are one well-formed character
};

// The step that decoding under `policy` takes at the start of `bytes` (not empty). Under Reject
// an ill-formed step is one byte, as under ReplaceEachByte.
Utf8Step next_utf8_step(std::string_view bytes, BadBytes policy);

// Length of the well-formed sequence at the start of `bytes`, or 0 when none starts there (or
// `bytes` is empty).
std::size_t utf8_sequence_length(std::string_view bytes);

// True when `bytes` is well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);

// `bytes` as well-formed UTF-8, bad bytes treated as `policy` says.
std::string decode_utf8(std::string_view bytes, BadBytes policy);

}  // namespace corbel::text
