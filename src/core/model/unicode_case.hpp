#pragma once
// Full Unicode case mapping of UTF-8 texts, independent of the locale.

#include <string>
#include <string_view>

namespace corbel::core::access_graph {

std::string to_lowercase(std::string_view text);

}  // namespace corbel::core::access_graph
