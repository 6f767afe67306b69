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
