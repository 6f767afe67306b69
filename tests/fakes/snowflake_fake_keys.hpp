#pragma once
// The check of the bearer tokens the Snowflake fake receives: RS256 JWTs signed with a key pair.
// Internal to the fakes; the test keys themselves are declared in snowflake_fake.hpp.

#include <openssl/types.h>

#include <memory>
#include <string>

namespace corbel::test {

using Pkey = std::shared_ptr<EVP_PKEY>;

// The key of a SubjectPublicKeyInfo PEM; throws when the text holds none.
Pkey read_public_key(const std::string& public_pem);

// True when `token` is an RS256 JWT signed by `key` whose claims name the expected user and
// fingerprint and have not expired.
bool token_valid(const std::string& token, EVP_PKEY* key, const std::string& qualified_user,
                 const std::string& fingerprint);

}  // namespace corbel::test

#include <optional>
#include <string_view>

namespace corbel::test {

// The key an "ALTER USER <user> SET RSA_PUBLIC_KEY='<body>'" statement gives a user: the user's
// name as the account stores it (an unquoted name in upper case, a double-quoted one as written)
// and the key as a SubjectPublicKeyInfo PEM. None for any other statement.
struct UserPublicKey {
  std::string user;
  std::string public_pem;
};
std::optional<UserPublicKey> parse_alter_user_public_key(std::string_view statement);

// What a key file of a user asks to register: an ALTER USER statement as above (as `corbel new`
// prints it, a trailing line break or ";" allowed), or the PEM of a public key or of an unencrypted
// private key, registered for `user`. None for a text that is none of these.
std::optional<UserPublicKey> key_registration(std::string_view text, const std::string& user);

// "SHA256:" and the base64 of the SHA-256 digest of the key's DER SubjectPublicKeyInfo, as the
// account shows it in RSA_PUBLIC_KEY_FP.
std::string public_key_fingerprint(EVP_PKEY* key);

}  // namespace corbel::test
