#pragma once
// Addresses the set-up texts show: documentation pages and the support address. They are shown
// only, never requested.

#include <string_view>

namespace corbel::cli::setup {

// Snowflake's page on account identifiers.
inline constexpr std::string_view kSnowflakeAccountLink =
    "https://docs.snowflake.com/en/user-guide/admin-account-identifier";
// The prerequisites section of the product documentation.
inline constexpr std::string_view kPrerequisitesLink =
    "https://docs.corbel.dev/docs/getting-started#prerequisites";
// Tableau's page on personal access tokens.
inline constexpr std::string_view kTableauTokenLink =
    "https://help.tableau.com/current/server/en-us/security_personal_access_tokens.htm";
// Placeholders of the Tableau questions.
inline constexpr std::string_view kTableauServerExample = "prod-useast-a.online.tableau.com";
inline constexpr std::string_view kTableauUserExample = "user@example.com";
// Where the user can ask for help.
inline constexpr std::string_view kSupportAddress = "support@corbel.dev";

}  // namespace corbel::cli::setup
