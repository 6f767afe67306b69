#pragma once
// The connection settings of a Snowflake connector, taken from the user's credentials file.

#include <optional>
#include <string>
#include <type_traits>

#include "common/fields/fields.hpp"

namespace corbel::snowflake::client {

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

// The codec of a credential whose value is a secret: never shown, never asked for in the clear.
struct Secret {};

// The credential keys in the order a missing-keys error lists them, `url` last and optional.
constexpr auto record_fields(std::type_identity<SnowflakeCredentials>) {
  using C = SnowflakeCredentials;
  using fields::field;
  return fields::fields(
      "SnowflakeCredentials", field("account", &C::account), field("role", &C::role),
      field("user", &C::user), field("warehouse", &C::warehouse),
      field("private_key", &C::private_key, Secret{}), field("public_key_fp", &C::public_key_fp),
      fields::optional_field("url", &C::url));
}

// Shown wherever the credentials are printed, in place of the private key.
inline constexpr const char* kRedactedPrivateKey = "<redacted>";

// The multi-line diagnostic text of the credentials, one line per field in table order; a secret
// is shown as kRedactedPrivateKey.
std::string diagnostic_text(const SnowflakeCredentials& credentials);

}  // namespace corbel::snowflake::client
