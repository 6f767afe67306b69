#pragma once
// Key-pair access tokens: RS256-signed JSON Web Tokens made from the connector's credentials.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "snowflake/client/credentials.hpp"
#include "snowflake/client/private_key.hpp"

namespace corbel::snowflake::client {

// The token account of the account identifier (see token_account) and the user, both
// upper-cased, joined by ".".
std::string qualified_user_name(const SnowflakeCredentials& credentials);

// The key text with every space removed and the PKCS#8 begin and end labels repaired, so a key
// whose line breaks were replaced by spaces reads like the original.
std::string normalise_private_key(std::string_view key);

// base64url without padding.
std::string base64url_encode(std::string_view bytes);

// A private key read from its PEM text, ready to sign with; shareable between threads.
class SigningKey {
 public:
  // Reads an unencrypted PKCS#8 RSA private key after normalising the text. Throws Error when the
  // text holds no such key; nothing of the key text goes into the message.
  static SigningKey parse(std::string_view key_text);

 private:
  friend std::string make_jwt(const SnowflakeCredentials&, const SigningKey&, std::uint64_t,
                              std::uint64_t);
  std::shared_ptr<EVP_PKEY> key_;
};

// The signed token for the given issue times, with a key read beforehand.
std::string make_jwt(const SnowflakeCredentials& credentials, const SigningKey& key,
                     std::uint64_t first_reading, std::uint64_t second_reading);

// The signed token for the given issue times (exp = first_reading + 3600, iat = second_reading).
// Throws Error when the key is not an unencrypted PKCS#8 RSA private key or signing fails.
std::string make_jwt(const SnowflakeCredentials& credentials, std::uint64_t first_reading,
                     std::uint64_t second_reading);

}  // namespace corbel::snowflake::client
