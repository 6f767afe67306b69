#include "snowflake/client/jwt.hpp"

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

#include "common/error.hpp"
#include "common/text/unicode_case.hpp"
#include "snowflake/client/account_host.hpp"

namespace corbel::snowflake::client {

namespace {

constexpr std::string_view kBeginRun = "-----BEGINPRIVATEKEY-----";
constexpr std::string_view kEndRun = "-----ENDPRIVATEKEY-----";
constexpr std::string_view kBegin = "-----BEGIN PRIVATE KEY-----";
constexpr std::string_view kEnd = "-----END PRIVATE KEY-----";

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  std::size_t pos = 0;
  while ((pos = text.find(from, pos)) != std::string::npos) {
    text.replace(pos, from.size(), to);
    pos += to.size();
  }
}

std::vector<unsigned char> base64_decode(std::string_view text) {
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

struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

// Reads exactly one unencrypted PKCS#8 block holding an RSA key. Nothing of the key text goes
// into an error message.
Pkey read_pkcs8_rsa_key(std::string_view normalised) {
  const auto begin = normalised.find(kBegin);
  if (begin == std::string_view::npos) {
    throw Error("invalid key: no PKCS#8 private key block (\"PRIVATE KEY\") was found");
  }
  const auto body_start = begin + kBegin.size();
  const auto end = normalised.find(kEnd, body_start);
  if (end == std::string_view::npos)
    throw Error("invalid key: the private key block is not closed");
  const auto der = base64_decode(normalised.substr(body_start, end - body_start));
  const unsigned char* cursor = der.data();
  PKCS8_PRIV_KEY_INFO* info =
      d2i_PKCS8_PRIV_KEY_INFO(nullptr, &cursor, static_cast<long>(der.size()));
  if (info == nullptr) throw Error("invalid key: the private key block cannot be read");
  Pkey key(EVP_PKCS82PKEY(info));
  PKCS8_PRIV_KEY_INFO_free(info);
  if (!key) throw Error("invalid key: the private key block cannot be read");
  if (EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA) {
    throw Error("invalid key: the private key is not an RSA key");
  }
  return key;
}

// SHA-256 fetched once: an implicit fetch per signature takes the library's global locks, which
// serialises concurrent signing.
const EVP_MD* sha256() {
  static EVP_MD* const md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  return md != nullptr ? md : EVP_sha256();
}

std::string sign_rs256(EVP_PKEY* key, std::string_view input) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, sha256(), nullptr, key) != 1) {
    throw Error("failed to sign the token");
  }
  std::size_t size = 0;
  const auto* data = reinterpret_cast<const unsigned char*>(input.data());
  if (EVP_DigestSign(ctx.get(), nullptr, &size, data, input.size()) != 1) {
    throw Error("failed to sign the token");
  }
  std::string signature(size, '\0');
  if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &size, data,
                     input.size()) != 1) {
    throw Error("failed to sign the token");
  }
  signature.resize(size);
  return signature;
}

}  // namespace

std::string qualified_user_name(const SnowflakeCredentials& credentials) {
  return text::unicode_uppercase(token_account(credentials.account)) + "." +
         text::unicode_uppercase(credentials.user);
}

std::string normalise_private_key(std::string_view key) {
  std::string out;
  out.reserve(key.size());
  for (char c : key) {
    if (c != ' ') out.push_back(c);
  }
  replace_all(out, kEndRun, kEnd);
  replace_all(out, kBeginRun, kBegin);
  return out;
}

std::string base64_encode(std::string_view bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()),
                                static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::string base64url_encode(std::string_view bytes) {
  std::string out = base64_encode(bytes);
  while (!out.empty() && out.back() == '=') out.pop_back();
  for (char& c : out) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  return out;
}

SigningKey SigningKey::parse(std::string_view key_text) {
  SigningKey out;
  out.key_ = std::shared_ptr<void>(read_pkcs8_rsa_key(normalise_private_key(key_text)).release(),
                                   [](void* key) { EVP_PKEY_free(static_cast<EVP_PKEY*>(key)); });
  return out;
}

std::string make_jwt(const SnowflakeCredentials& credentials, std::uint64_t first_reading,
                     std::uint64_t second_reading) {
  return make_jwt(credentials, SigningKey::parse(credentials.private_key), first_reading,
                  second_reading);
}

std::string make_jwt(const SnowflakeCredentials& credentials, const SigningKey& key,
                     std::uint64_t first_reading, std::uint64_t second_reading) {
  const std::string qualified = qualified_user_name(credentials);
  nlohmann::ordered_json header;
  header["typ"] = "JWT";
  header["alg"] = "RS256";
  nlohmann::ordered_json claims;
  claims["exp"] = first_reading + 3600;
  claims["iat"] = second_reading;
  claims["iss"] = qualified + "." + credentials.public_key_fp;
  claims["sub"] = qualified;
  const std::string signing_input =
      base64url_encode(header.dump()) + "." +
      base64url_encode(claims.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  return signing_input + "." +
         base64url_encode(sign_rs256(static_cast<EVP_PKEY*>(key.key_.get()), signing_input));
}

}  // namespace corbel::snowflake::client
