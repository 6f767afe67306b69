#pragma once
// The connection settings of a Snowflake connector, taken from the user's credentials file.

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace corbel::snowflake::client {

// The credential keys every connector needs, in the order a missing-keys error lists them.
inline constexpr std::array<std::string_view, 6> kRequiredCredentialKeys = {
    "account", "role", "user", "warehouse", "private_key", "public_key_fp"};
// The optional credential key: the complete statements endpoint address.
inline constexpr std::string_view kUrlCredentialKey = "url";

struct SnowflakeCredentials {
  std::string account;
  std::string role;
  std::string user;
  std::string warehouse;
  // RSA private key in PEM form; a secret, used only to sign access tokens.
  std::string private_key;
  std::string public_key_fp;
  // When present, the complete statements endpoint address (replaces the account's endpoint).
  std::optional<std::string> url;

  bool operator==(const SnowflakeCredentials&) const = default;
};

// Shown wherever the credentials are printed, in place of the private key.
inline constexpr const char* kRedactedPrivateKey = "<redacted>";

// The multi-line diagnostic text of the credentials; never shows the private key.
std::string diagnostic_text(const SnowflakeCredentials& credentials);

}  // namespace corbel::snowflake::client
