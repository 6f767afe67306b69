#pragma once
// What every fuzz target shares. A reader that refuses its input throws corbel::Error, which is
// the right answer; any other exception escapes the target, and libFuzzer reports it as it
// reports a sanitizer's finding or a time-out. A broken promise of the program's own (a file it
// writes that does not read back the same) is reported with finding().

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "common/error.hpp"

namespace corbel::fuzz {

inline std::string_view text_of(const std::uint8_t* data, std::size_t size) {
  return std::string_view(reinterpret_cast<const char*>(data), size);
}

// Runs `read`; a corbel::Error it throws is the reader refusing the input.
template <class F>
bool accepts(F&& read) {
  try {
    read();
    return true;
  } catch (const corbel::Error&) {
    return false;
  }
}

[[noreturn]] inline void finding(const char* what) {
  std::fprintf(stderr, "finding: %s\n", what);
  std::abort();
}

// Whether `text` holds a control character other than the line feed (which lays out multi-line
// messages): what a terminal could act on.
inline bool holds_control(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if ((byte < 0x20 && byte != '\n') || byte == 0x7f) return true;
    if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      return true;
    }
  }
  return false;
}

// Runs `read` as accepts() does; a refusal whose message holds a control character (a quote of
// the input not escaped) is a finding.
template <class F>
bool accepts_with_clean_refusal(F&& read) {
  try {
    read();
    return true;
  } catch (const corbel::Error& e) {
    if (holds_control(e.what())) finding("a refusal quotes a control character of its input");
    return false;
  }
}

// The input split at its first byte: a selector among a target's readers, and the rest.
struct Selected {
  unsigned which = 0;
  std::string_view rest;
};
inline Selected select(std::string_view input, unsigned choices) {
  if (input.empty()) return {0, input};
  return {static_cast<unsigned char>(input.front()) % choices, input.substr(1)};
}

}  // namespace corbel::fuzz
