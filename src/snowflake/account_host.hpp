#pragma once
// The fixed domain that follows the account identifier in the host name of an account.

#include <string_view>

namespace corbel::snowflake {

inline constexpr std::string_view kAccountHostSuffix = ".snowflakecomputing.com";

}  // namespace corbel::snowflake
