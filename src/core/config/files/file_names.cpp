#include "core/config/files/file_names.hpp"

#include <fmt/format.h>

#include <cstdint>

namespace corbel::core::config::files {

namespace {

constexpr std::string_view kReplaced = "/\\?|<>:*\"+,;=[]";

// FNV-1a over the text: stable across runs and machines, which the file names must be.
std::uint32_t name_hash(std::string_view text) {
  std::uint32_t hash = 2166136261u;
  for (char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 16777619u;
  }
  return hash;
}

}  // namespace

std::string sanitize_file_name(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    const auto byte = static_cast<unsigned char>(c);
    if (kReplaced.find(c) != std::string_view::npos || byte < 0x20 || byte == 0x7f) c = '_';
  }
  if (out.size() > kMaxFileStemBytes) {
    constexpr std::size_t kSuffixBytes = 9;  // "~" and 8 hex digits
    std::size_t cut = kMaxFileStemBytes - kSuffixBytes;
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
    out = fmt::format("{}~{:08x}", out.substr(0, cut), name_hash(text));
  }
  if (!out.empty() && out.back() == '.') out += '_';
  return out;
}

}  // namespace corbel::core::config::files
