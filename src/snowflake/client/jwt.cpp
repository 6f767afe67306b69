#include "snowflake/client/jwt.hpp"

#include <openssl/evp.h>

#include <memory>
#include <nlohmann/json.hpp>

#include "common/error.hpp"
#include "common/text/unicode_case.hpp"
#include "snowflake/client/account_host.hpp"
#include "snowflake/client/private_key.hpp"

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
  out.key_ = read_pkcs8_rsa_key(normalise_private_key(key_text));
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
  return signing_input + "." + base64url_encode(sign_rs256(key.key_.get(), signing_input));
}

}  // namespace corbel::snowflake::client
