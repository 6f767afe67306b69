#pragma once
// File names made from display texts, for the user and asset files written from the graph.

#include <string>
#include <string_view>

namespace corbel::core::config::files {

// Replaces each of / \ ? | < > : * " + , ; = [ ] by "_", one for one, and appends "_" when the
// result ends with "." (so "." and ".." never stay path steps). Nothing else changes.
std::string sanitize_file_name(std::string_view text);

}  // namespace corbel::core::config::files
