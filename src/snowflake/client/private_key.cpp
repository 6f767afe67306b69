#include "snowflake/client/private_key.hpp"

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <vector>

#include "common/error.hpp"

namespace corbel::snowflake::client {

namespace {

constexpr std::string_view kPrivateKeyBegin = "-----BEGIN PRIVATE KEY-----";
constexpr std::string_view kPrivateKeyEnd = "-----END PRIVATE KEY-----";

std::vector<unsigned char> private_key_base64_decode(std::string_view text) {
  std::string clean;
  for (char c : text) {
    if (c == '\n' || c == '\r' || c == '\t' || c == ' ' || c == '\f' || c == '\v') continue;
    clean.push_back(c);
  }
  if (clean.empty() || clean.size() % 4 != 0) throw Error("invalid base64 in the key block");
  std::vector<unsigned char> out(clean.size() / 4 * 3);
  const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(clean.data()),
                                static_cast<int>(clean.size()));
  if (n < 0) throw Error("invalid base64 in the key block");
  std::size_t size = static_cast<std::size_t>(n);
  if (clean.ends_with("==")) {
    size -= 2;
  } else if (clean.ends_with("=")) {
    size -= 1;
  }
  out.resize(size);
  return out;
}

}  // namespace

std::string base64_encode(std::string_view bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()),
                                static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::shared_ptr<EVP_PKEY> read_pkcs8_rsa_key(std::string_view pem_text) {
  const auto begin = pem_text.find(kPrivateKeyBegin);
  if (begin == std::string_view::npos) {
    throw Error("invalid key: no PKCS#8 private key block (\"PRIVATE KEY\") was found");
  }
  const auto body_start = begin + kPrivateKeyBegin.size();
  const auto end = pem_text.find(kPrivateKeyEnd, body_start);
  if (end == std::string_view::npos)
    throw Error("invalid key: the private key block is not closed");
  const auto der = private_key_base64_decode(pem_text.substr(body_start, end - body_start));
  const unsigned char* cursor = der.data();
  PKCS8_PRIV_KEY_INFO* info =
      d2i_PKCS8_PRIV_KEY_INFO(nullptr, &cursor, static_cast<long>(der.size()));
  if (info == nullptr) throw Error("invalid key: the private key block cannot be read");
  std::shared_ptr<EVP_PKEY> key(EVP_PKCS82PKEY(info), EVP_PKEY_free);
  PKCS8_PRIV_KEY_INFO_free(info);
  if (!key) throw Error("invalid key: the private key block cannot be read");
  if (EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA) {
    throw Error("invalid key: the private key is not an RSA key");
  }
  return key;
}

}  // namespace corbel::snowflake::client
