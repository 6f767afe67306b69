#pragma once
// Full Unicode case mapping of UTF-8 texts, independent of the locale.

#include <string>
#include <string_view>

namespace corbel::snowflake {

std::string to_upper(std::string_view text);
std::string to_lower(std::string_view text);

}  // namespace corbel::snowflake
