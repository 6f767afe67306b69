#pragma once
// File names made from display texts, for the user and asset files written from the graph.

#include <cstddef>
#include <string>
#include <string_view>

namespace corbel::core::config::files {

// The longest name, in bytes, that sanitize_file_name returns: room is left for a suffix such as
// " (12).yaml" within the 255 bytes that file systems allow for one name.
inline constexpr std::size_t kMaxFileStemBytes = 200;

// Replaces each of / \ ? | < > : * " + , ; = [ ] and each control character (NUL to US, DEL) by
// "_", one for one, and appends "_" when the result ends with "." (so "." and ".." never stay path
// steps). A result longer than kMaxFileStemBytes is cut at a character boundary and given "~" and
// 8 hexadecimal digits of a hash of the whole text, so that long names that share their start stay
// apart. Nothing else changes.
std::string sanitize_file_name(std::string_view text);

}  // namespace corbel::core::config::files
