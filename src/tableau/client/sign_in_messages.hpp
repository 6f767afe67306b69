#pragma once
// The sign-in failures that the connector names in its own words.

#include <exception>

namespace corbel::tableau::client {

// The messages that replace two sign-in failures.
inline constexpr const char* kInvalidTokenMessage =
    "The personal access token you provided for Tableau is invalid. Valid tokens expire after 15 "
    "days without use. Please update the token in ~/.corbel/connectors.yaml";
inline constexpr const char* kSignInFailedMessage =
    "Tableau was unable to sign in. Please check the credentials in ~/.corbel/connectors.yaml.";

// The message of a failed construction: the two known sign-in failures replaced by their
// messages (the invalid token first), any other error unchanged.
std::exception_ptr replace_sign_in_error(const std::exception_ptr& error);

}  // namespace corbel::tableau::client
