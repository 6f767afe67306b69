#pragma once
// The fixed domain that follows the account identifier in the host name of an account.

#include <string_view>

#include "core/model/snowflake_locator.hpp"

namespace corbel::snowflake::client {

inline constexpr std::string_view kAccountHostSuffix = core::model::cual::kSnowflakeHostSuffix;

}  // namespace corbel::snowflake::client
