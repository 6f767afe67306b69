#pragma once
// The set-up questions of a new Tableau connector: the server, the site and a login (username and
// password, or a personal access token), proven by signing in; after a failed sign-in they are
// asked again, three times at most, then the connector is skipped.

#include <exception>
#include <string>
#include <string_view>

#include "core/connectors/setup_questions.hpp"

namespace corbel::tableau::setup {

// The credentials of the login that signed in; throws the skip error when the user skips.
core::connectors::CredentialsMap ask_questions(const core::connectors::SetupContext& setup);

// The server name of a Tableau URL as a user pastes it: a leading "https://" or "http://" (any
// case), and everything from the first "/", "?" or "#" after the host on, are left out, and so
// is surrounding white space. "https://tableau.example.com/" gives "tableau.example.com".
std::string tableau_server_name(std::string_view answer);

// Why a sign-in failed, as the set-up shows it: the status the server answered, or the transport
// failure; never what the server's answer held.
std::string sign_in_failure_reason(const std::exception& error);

}  // namespace corbel::tableau::setup
