#pragma once
// The connection settings of a Tableau connector: server, site and how to sign in, taken from the
// connector's entry of the user's credentials file.
//
//   auto c = credentials_from_map({{"server_name", "srv"}, {"site_name", "sales"},
//                                  {"login_method", "personal_access_token"},
//                                  {"token_name", "ci"}, {"secret", "..."}});
//   to_map(c);  // the same five keys back

#include <string>
#include <variant>

#include "core/connectors/connector_config.hpp"

namespace corbel::tableau::client {

struct UsernameAndPassword {
  std::string username{};
  // A secret: sent only in the sign-in body, never shown.
  std::string password{};
  bool operator==(const UsernameAndPassword&) const = default;
};

struct PersonalAccessToken {
  std::string token_name{};
  // A secret: sent only in the sign-in body, never shown.
  std::string secret{};
  bool operator==(const PersonalAccessToken&) const = default;
};

using LoginMethod = std::variant<UsernameAndPassword, PersonalAccessToken>;

struct TableauCredentials {
  // The server's host, placed between "https://" and every request path.
  std::string server_name{};
  // The site's content URL, sent as "contentUrl" at sign-in.
  std::string site_name{};
  LoginMethod login_method{};
  bool operator==(const TableauCredentials&) const = default;
};

// The tag values of the login methods under the key "login_method".
inline constexpr const char* kUsernameAndPasswordTag = "username_and_password";
inline constexpr const char* kPersonalAccessTokenTag = "personal_access_token";

// Builds the record; no checks.
TableauCredentials make_credentials(LoginMethod login_method, std::string server_name,
                                    std::string site_name);

// The map form: "login_method", the method's two keys, "server_name" and "site_name".
core::connectors::CredentialsMap to_map(const TableauCredentials& credentials);

// Reads the map form; keys of the other login method and unknown keys are ignored. Throws
// corbel::Error: "missing field `server_name`" (then `site_name`, `login_method`, and the
// method's first and second key), or "unknown variant `x`, expected `username_and_password` or
// `personal_access_token`".
TableauCredentials credentials_from_map(const core::connectors::CredentialsMap& map);

// Shown in place of the password and the token secret wherever credentials are printed.
inline constexpr const char* kRedactedSecret = "<redacted>";

// The multi-line diagnostic text of the credentials; never shows a password or token secret.
std::string diagnostic_text(const TableauCredentials& credentials);

}  // namespace corbel::tableau::client
