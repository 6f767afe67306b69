#include "cli/new/key_pair.hpp"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>
#include <openssl/x509.h>

#include <memory>
#include <vector>

#include "common/error.hpp"
#include "common/fs.hpp"
#include "common/panic.hpp"
#include "snowflake/jwt.hpp"

namespace corbel::cli::setup {

namespace {

struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CtxFree {
  void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
};
struct BioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
struct P8Free {
  void operator()(PKCS8_PRIV_KEY_INFO* info) const { PKCS8_PRIV_KEY_INFO_free(info); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

// The library's text for its most recent error, or `fallback` when it recorded none.
std::string openssl_error(const std::string& fallback) {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return fallback;
  char buffer[256];
  ERR_error_string_n(code, buffer, sizeof buffer);
  return buffer;
}

std::string der_text(unsigned char* der, int length, const std::string& what) {
  if (length <= 0 || der == nullptr) throw Error(openssl_error("unable to encode the " + what));
  std::string out(reinterpret_cast<const char*>(der), static_cast<std::size_t>(length));
  OPENSSL_free(der);
  return out;
}

std::string private_key_der(const EVP_PKEY* key) {
  std::unique_ptr<PKCS8_PRIV_KEY_INFO, P8Free> info(EVP_PKEY2PKCS8(key));
  if (!info) throw Error(openssl_error("unable to encode the private key"));
  unsigned char* der = nullptr;
  const int length = i2d_PKCS8_PRIV_KEY_INFO(info.get(), &der);
  return der_text(der, length, "private key");
}

std::string public_key_der(const EVP_PKEY* key) {
  unsigned char* der = nullptr;
  const int length = i2d_PUBKEY(key, &der);
  return der_text(der, length, "public key");
}

}  // namespace

std::string pem_with_crlf(std::string_view label, std::string_view der) {
  constexpr std::size_t kColumns = 64;
  const std::string body = snowflake::base64_encode(der);
  std::string out = "-----BEGIN " + std::string(label) + "-----\r\n";
  for (std::size_t at = 0; at < body.size(); at += kColumns) {
    out += body.substr(at, kColumns);
    out += "\r\n";
  }
  out += "-----END " + std::string(label) + "-----\r\n";
  return out;
}

KeyPair KeyPair::generate() {
  std::unique_ptr<EVP_PKEY_CTX, CtxFree> ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_RSA, nullptr));
  EVP_PKEY* raw = nullptr;
  if (!ctx || EVP_PKEY_keygen_init(ctx.get()) <= 0 ||
      EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), 2048) <= 0 ||
      EVP_PKEY_CTX_set_rsa_keygen_primes(ctx.get(), 2) <= 0 ||
      EVP_PKEY_keygen(ctx.get(), &raw) <= 0) {
    panic("failed to generate a key");
  }
  // The library's default public exponent is 65537.
  Pkey key(raw);
  return from_private_key(key.get());
}

KeyPair KeyPair::from_private_key(const void* private_key) {
  const auto* key = static_cast<const EVP_PKEY*>(private_key);
  KeyPair pair;
  pair.private_key_ = pem_with_crlf("PRIVATE KEY", private_key_der(key));
  const std::string spki = public_key_der(key);
  pair.public_key_ = pem_with_crlf("PUBLIC KEY", spki);
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(spki.data()), spki.size(), digest);
  pair.fingerprint_ = "SHA256:" + snowflake::base64_encode(std::string_view(
                                      reinterpret_cast<const char*>(digest), sizeof digest));
  return pair;
}

KeyPair KeyPair::load(const std::filesystem::path& path) {
  const std::string text = fs::read_file(path);
  std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
  if (!bio) throw Error(openssl_error("unable to read the key file"));
  // Only the label of an unencrypted PKCS#8 key is accepted: a public key, an encrypted key or a
  // PKCS#1 key fails here with the parser's message.
  char* name = nullptr;
  unsigned char* data = nullptr;
  long length = 0;
  ERR_clear_error();
  if (PEM_bytes_read_bio(&data, &length, &name, PEM_STRING_PKCS8INF, bio.get(), nullptr, nullptr) !=
      1) {
    throw Error(openssl_error("no PKCS#8 private key found"));
  }
  OPENSSL_free(name);
  const unsigned char* cursor = data;
  std::unique_ptr<PKCS8_PRIV_KEY_INFO, P8Free> info(
      d2i_PKCS8_PRIV_KEY_INFO(nullptr, &cursor, length));
  OPENSSL_free(data);
  if (!info) throw Error(openssl_error("invalid PKCS#8 private key"));
  Pkey key(EVP_PKCS82PKEY(info.get()));
  if (!key) throw Error(openssl_error("invalid PKCS#8 private key"));
  if (EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA)
    throw Error("the private key is not an RSA key");
  return from_private_key(key.get());
}

void KeyPair::save(const std::filesystem::path& path) const {
  if (path.has_parent_path()) fs::create_dirs(path.parent_path());
  std::filesystem::path public_path = path;
  public_path.replace_extension("pub");
  write_text_file(public_key_, public_path, 0644);
  write_text_file(private_key_, path, 0600);
}

std::string KeyPair::public_key_body() const {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < public_key_.size()) {
    std::size_t end = public_key_.find('\n', start);
    if (end == std::string::npos) end = public_key_.size();
    std::string line = public_key_.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  std::string body;
  for (std::size_t i = 1; i + 1 < lines.size(); ++i) body += lines[i];
  return body;
}

void write_text_file(std::string_view text, const std::filesystem::path& path, mode_t mode) {
  fs::write_file_atomic(path, text, mode);
}

}  // namespace corbel::cli::setup
