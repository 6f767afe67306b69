#pragma once
// The host name of an account and the account part of its key-pair token, derived from the
// account identifier as the platform's own clients derive them.

#include <string>
#include <string_view>

#include "snowflake/account/cual.hpp"

namespace corbel::snowflake::client {

inline constexpr std::string_view kAccountHostSuffix = snowflake::account::kHostSuffix;
// Accounts in the China regions live under their own domain.
inline constexpr std::string_view kChinaAccountHostSuffix = ".snowflakecomputing.cn";

// "<account identifier>.snowflakecomputing.com", or ".snowflakecomputing.cn" when the region
// (the piece after the first ".") is a China region ("cn-...", in any case).
std::string account_host(std::string_view account);

// The account part of the key-pair token's user name, before upper-casing: for an identifier
// with ".global", what stands before its first "-"; otherwise what stands before its first ".".
std::string token_account(std::string_view account);

}  // namespace corbel::snowflake::client
