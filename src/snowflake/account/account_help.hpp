#pragma once
// The help of a set-up question for a Snowflake account identifier, which the questions of every
// connector type that names a Snowflake account show.

#include <string>
#include <string_view>

namespace corbel::snowflake::account {

// Snowflake's page on account identifiers; shown only, never requested.
inline constexpr std::string_view kAccountLink =
    "https://docs.snowflake.com/en/user-guide/admin-account-identifier";

std::string account_help();

}  // namespace corbel::snowflake::account
