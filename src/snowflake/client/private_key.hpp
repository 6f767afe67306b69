#pragma once
// Reading an RSA private key from its PEM text: the one reader behind the sign-in token and the
// key pair of the guided set-up.
//
//   std::shared_ptr<EVP_PKEY> key = read_pkcs8_rsa_key(pem_text);   // throws Error
//
// Only an unencrypted PKCS#8 block ("-----BEGIN PRIVATE KEY-----") holding an RSA key is read: a
// public key, an encrypted key, a PKCS#1 key or another kind of key is refused. Nothing of the
// key text goes into an error message.

#include <openssl/types.h>

#include <memory>
#include <string>
#include <string_view>

namespace corbel::snowflake::client {

// Standard base64 with "=" padding.
std::string base64_encode(std::string_view bytes);

// The key of the first PKCS#8 private key block of `pem_text`, shareable between threads.
std::shared_ptr<EVP_PKEY> read_pkcs8_rsa_key(std::string_view pem_text);

}  // namespace corbel::snowflake::client
