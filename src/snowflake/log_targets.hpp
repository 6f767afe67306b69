#pragma once
// The log targets of the Snowflake connector: the names that `CORBEL_LOG` directives filter events
// by, such as "corbel_snowflake=debug". Each text is kept as it is: users and tests filter on it.

#include <string_view>

namespace corbel::snowflake::log_targets {

// Reading, modelling and writing Snowflake data.
inline constexpr std::string_view kSnowflake = "corbel_snowflake";
// The statement client's exchanges.
inline constexpr std::string_view kRest = "corbel_snowflake::rest";

}  // namespace corbel::snowflake::log_targets
