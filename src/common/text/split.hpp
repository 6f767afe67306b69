#pragma once
// Splitting a text at a delimiter.

#include <string>
#include <string_view>
#include <vector>

namespace corbel::text {

// Splits at every occurrence of `delimiter`; an empty input gives one empty piece.
std::vector<std::string> split(std::string_view text, char delimiter);

}  // namespace corbel::text
