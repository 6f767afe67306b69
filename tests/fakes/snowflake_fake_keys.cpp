// Test keys (RSA and elliptic-curve, made at test time) and the check of the key-pair tokens the
// fake receives.

#include "fakes/snowflake_fake_keys.hpp"

#include <openssl/bio.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <cctype>
#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string_view>

#include "common/text/ascii.hpp"
#include "fakes/snowflake_fake.hpp"

namespace corbel::test {

namespace {

using json = nlohmann::json;

// The memory BIO keeps ownership of its buffer, so the text is copied out here and the result
// stays usable after the BIO is freed.
std::string bio_text(BIO* bio) {
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<std::size_t>(size));
}

// Runs `write` on a fresh memory BIO and returns what it wrote. `write` must return 1 on success,
// as OpenSSL's PEM writers do; with other results the BIO is freed and an exception thrown.
template <class Write>
std::string pem_of(Write write) {
  BIO* bio = BIO_new(BIO_s_mem());
  if (write(bio) != 1) {
    BIO_free(bio);
    throw std::runtime_error("writing a test key failed");
  }
  std::string out = bio_text(bio);
  BIO_free(bio);
  return out;
}

// Restores the standard alphabet and the padding that base64url leaves out, then decodes. "eyI"
// becomes "eyI=", which decodes to three bytes and is trimmed to the two bytes of `{"`. Throws
// when the decoder rejects the text.
std::string base64url_decode(std::string_view text) {
  std::string s(text);
  for (char& c : s) {
    if (c == '-') c = '+';
    if (c == '_') c = '/';
  }
  while (s.size() % 4 != 0) s.push_back('=');
  std::string out(s.size() / 4 * 3, '\0');
  const int n =
      EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                      reinterpret_cast<const unsigned char*>(s.data()), static_cast<int>(s.size()));
  if (n < 0) throw std::runtime_error("bad base64url");
  std::size_t size = static_cast<std::size_t>(n);
  // EVP_DecodeBlock counts padding as zero bytes, so its length is a multiple of three. One byte
  // comes off for each padding sign, or stray zeros would end the JSON or the signature.
  if (s.ends_with("==")) {
    size -= 2;
  } else if (s.ends_with("=")) {
    size -= 1;
  }
  out.resize(size);
  return out;
}

struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};

}  // namespace

// The BIO reads straight from `public_pem` without copying it and is freed before returning. The
// key goes to the returned Pkey, with PkeyFree to release it.
Pkey read_public_key(const std::string& public_pem) {
  BIO* bio = BIO_new_mem_buf(public_pem.data(), static_cast<int>(public_pem.size()));
  EVP_PKEY* key = PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  if (key == nullptr) throw std::runtime_error("the fake's public key cannot be read");
  return Pkey(key, PkeyFree{});
}

// Splits the token at its first two dots, checks header and claims, then the signature. Malformed
// base64, bad JSON and claims of the wrong type throw inside the try block and count as invalid.
// `key` is borrowed, not freed.
bool token_valid(const std::string& token, EVP_PKEY* key, const std::string& qualified_user,
                 const std::string& fingerprint) {
  const auto first = token.find('.');
  const auto second = token.find('.', first == std::string::npos ? 0 : first + 1);
  if (first == std::string::npos || second == std::string::npos) return false;
  try {
    const json header = json::parse(base64url_decode(token.substr(0, first)));
    const json claims = json::parse(base64url_decode(token.substr(first + 1, second - first - 1)));
    // Compares whole objects: member order is irrelevant, but an extra header member makes the
    // token invalid.
    if (header != json{{"typ", "JWT"}, {"alg", "RS256"}}) return false;
    if (claims.value("sub", "") != qualified_user) return false;
    if (claims.value("iss", "") != qualified_user + "." + fingerprint) return false;
    const auto now =
        static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                       std::chrono::system_clock::now().time_since_epoch())
                                       .count());
    // A missing expiry reads as 0 and so fails, and a token expiring in the current second is
    // already expired.
    if (claims.value("exp", std::uint64_t{0}) <= now) return false;
    // Decoded before the digest context exists, so a throw here leaks nothing.
    const std::string signature = base64url_decode(token.substr(second + 1));
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // The signed bytes are the encoded header, the dot and the encoded claims, which is the
    // token's first `second` bytes: for "aa.bb.cc" that is 5, "aa.bb". OpenSSL may return 0 or a
    // negative number on failure, hence the comparison with 1.
    const bool ok =
        EVP_DigestVerifyInit(ctx, nullptr, EVP_sha256(), nullptr, key) == 1 &&
        EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(signature.data()),
                         signature.size(), reinterpret_cast<const unsigned char*>(token.data()),
                         second) == 1;
    EVP_MD_CTX_free(ctx);
    return ok;
  } catch (const std::exception&) {
    return false;
  }
}

// Writes one key pair in four PEM forms, so the results can be checked against each other: PKCS#8,
// public key, PKCS#1 and encrypted PKCS#8.
TestRsaKey generate_test_rsa_key(int bits) {
  EVP_PKEY* key = EVP_RSA_gen(static_cast<unsigned>(bits));
  if (key == nullptr) throw std::runtime_error("generating a test RSA key failed");
  TestRsaKey out;
  out.private_pem = pem_of([&](BIO* b) {
    return PEM_write_bio_PrivateKey(b, key, nullptr, nullptr, 0, nullptr, nullptr);
  });
  out.public_pem = pem_of([&](BIO* b) { return PEM_write_bio_PUBKEY(b, key); });
  out.pkcs1_private_pem = pem_of([&](BIO* b) {
    return PEM_write_bio_PrivateKey_traditional(b, key, nullptr, nullptr, 0, nullptr, nullptr);
  });
  static char passphrase[] = "test passphrase";
  out.encrypted_private_pem = pem_of([&](BIO* b) {
    // The length leaves out the array's terminating zero, which would otherwise become part of the
    // passphrase.
    return PEM_write_bio_PKCS8PrivateKey(b, key, EVP_aes_256_cbc(), passphrase,
                                         static_cast<int>(sizeof(passphrase) - 1), nullptr,
                                         nullptr);
  });
  EVP_PKEY_free(key);
  return out;
}

std::string generate_test_ec_private_pem() {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  if (key == nullptr) throw std::runtime_error("generating a test EC key failed");
  std::string out = pem_of([&](BIO* b) {
    return PEM_write_bio_PrivateKey(b, key, nullptr, nullptr, 0, nullptr, nullptr);
  });
  EVP_PKEY_free(key);
  return out;
}

namespace {

// Reads the words and names of one statement, left to right.
class StatementWords {
 public:
  explicit StatementWords(std::string_view text) : text_(text) {}

  void skip_space() {
    while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_]))) ++at_;
  }
  // Consumes `word` (any case) when it comes next, followed by something that is not a name
  // character.
  bool word(std::string_view word) {
    skip_space();
    // The length test comes first so that a word longer than the remaining text fails without a
    // comparison.
    if (text_.size() - at_ < word.size() ||
        !text::equals_ignore_ascii_case(text_.substr(at_, word.size()), word)) {
      return false;
    }
    // Keeps "USER" from matching the start of "USERS". A failed match consumes only white space,
    // so the caller can try another word at the same place.
    if (at_ + word.size() < text_.size() && name_char(text_[at_ + word.size()])) return false;
    at_ += word.size();
    return true;
  }
  bool symbol(char c) {
    skip_space();
    if (at_ >= text_.size() || text_[at_] != c) return false;
    ++at_;
    return true;
  }
  // An unquoted name in upper case, or a double-quoted one as written ("" for one quote).
  std::optional<std::string> name() {
    skip_space();
    if (at_ < text_.size() && text_[at_] == '"') return quoted('"');
    const std::size_t start = at_;
    while (at_ < text_.size() && name_char(text_[at_])) ++at_;
    if (at_ == start) return std::nullopt;
    return text::ascii_uppercase(text_.substr(start, at_ - start));
  }
  // A single-quoted text ('' for one quote).
  std::optional<std::string> text() {
    skip_space();
    if (at_ >= text_.size() || text_[at_] != '\'') return std::nullopt;
    return quoted('\'');
  }
  bool at_end() {
    skip_space();
    return at_ == text_.size();
  }

 private:
  static bool name_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$';
  }
  // Expects `at_` on the opening quote and leaves it just past the closing one. `'it''s'` gives
  // it's, and an empty pair gives an empty text. Without a closing quote the result is nothing and
  // the input is used up.
  std::optional<std::string> quoted(char quote) {
    std::string out;
    for (++at_; at_ < text_.size(); ++at_) {
      if (text_[at_] != quote) {
        out += text_[at_];
        continue;
      }
      if (at_ + 1 < text_.size() && text_[at_ + 1] == quote) {
        out += quote;
        ++at_;
        continue;
      }
      ++at_;
      return out;
    }
    return std::nullopt;
  }

  // A view, not a copy: the statement must outlive this object.
  std::string_view text_;
  // Index of the next unread character. It never passes the text's size, which keeps the
  // subtraction in `word` from wrapping around.
  std::size_t at_ = 0;
};

}  // namespace

// Accepts one whole statement, with an optional IF EXISTS and closing semicolon, and rebuilds the
// quoted key body as PEM. The body is not checked to be a key here; read_public_key throws if it
// cannot be read.
std::optional<UserPublicKey> parse_alter_user_public_key(std::string_view statement) {
  StatementWords words(statement);
  if (!words.word("ALTER") || !words.word("USER")) return std::nullopt;
  if (words.word("IF") && !words.word("EXISTS")) return std::nullopt;
  auto user = words.name();
  if (!user || !words.word("SET") || !words.word("RSA_PUBLIC_KEY") || !words.symbol('=')) {
    return std::nullopt;
  }
  const auto body = words.text();
  if (!body) return std::nullopt;
  // The result is ignored because the semicolon is optional; anything after it fails the next
  // check.
  words.symbol(';');
  if (!words.at_end()) return std::nullopt;
  std::string base64;
  for (const char c : *body) {
    if (!std::isspace(static_cast<unsigned char>(c))) base64 += c;
  }
  std::string pem = "-----BEGIN PUBLIC KEY-----\n";
  // PEM lines hold 64 characters: a body of 150 becomes lines of 64, 64 and 22.
  for (std::size_t at = 0; at < base64.size(); at += 64) pem += base64.substr(at, 64) + "\n";
  pem += "-----END PUBLIC KEY-----\n";
  return UserPublicKey{.user = std::move(*user), .public_pem = std::move(pem)};
}

// Tries the text as a statement, then as a public key, then as a private key. A statement names
// its own user, so `user` applies only to the two PEM forms.
std::optional<UserPublicKey> key_registration(std::string_view text, const std::string& user) {
  if (auto statement = parse_alter_user_public_key(text)) return statement;
  BIO* bio = BIO_new_mem_buf(text.data(), static_cast<int>(text.size()));
  EVP_PKEY* key = PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  if (key == nullptr) {
    // The first attempt has consumed its BIO, so the private key is read from a new one that
    // starts at the beginning.
    bio = BIO_new_mem_buf(text.data(), static_cast<int>(text.size()));
    // An encrypted key is refused, never asked a passphrase for.
    key = PEM_read_bio_PrivateKey(
        bio, nullptr, [](char*, int, int, void*) { return 0; }, nullptr);
    BIO_free(bio);
  }
  if (key == nullptr) return std::nullopt;
  // Writing the public half gives the same form for both kinds of PEM, and private material does
  // not reach the result.
  std::string pem = pem_of([&](BIO* b) { return PEM_write_bio_PUBKEY(b, key); });
  EVP_PKEY_free(key);
  return UserPublicKey{.user = user, .public_pem = std::move(pem)};
}

// Hashes the DER encoding of the public key, so PEM line breaks do not affect the fingerprint. The
// encoding is allocated by OpenSSL and freed before either outcome of the hash is handled.
std::string public_key_fingerprint(EVP_PKEY* key) {
  unsigned char* der = nullptr;
  const int size = i2d_PUBKEY(key, &der);
  if (size <= 0) throw std::runtime_error("the public key cannot be encoded");
  unsigned char digest[32];
  unsigned int digest_size = 0;
  const bool hashed = EVP_Digest(der, static_cast<std::size_t>(size), digest, &digest_size,
                                 EVP_sha256(), nullptr) == 1;
  OPENSSL_free(der);
  if (!hashed) throw std::runtime_error("hashing the public key failed");
  // Rounds up to whole groups of three bytes: a 32-byte digest gives 11 groups, 44 characters with
  // padding. The zero byte EVP_EncodeBlock appends falls on the string's own terminator.
  std::string encoded(4 * ((digest_size + 2) / 3), '\0');
  EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()), digest,
                  static_cast<int>(digest_size));
  return "SHA256:" + encoded;
}

}  // namespace corbel::test
