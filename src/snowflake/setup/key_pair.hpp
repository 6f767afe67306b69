#pragma once
// The RSA key pair of a Snowflake connector's key-pair login: the private key stays among the
// connector's credentials, the public key is registered with the Snowflake user.
//
//   KeyPair pair = KeyPair::generate();
//   pair.save(ssh_dir() / "prod.p8");        // writes prod.pub, then prod.p8 (mode 0600)
//   "ALTER USER ... SET rsa_public_key='" + pair.public_key_body() + "';"
//
// Both PEM texts end every line, the boundary lines included, with CR LF and carry 64 base64
// characters per body line; the fingerprint is "SHA256:" and the padded standard base64 of the
// SHA-256 digest of the public key's SubjectPublicKeyInfo DER (51 characters).

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace corbel::snowflake::setup {

class KeyPair {
 public:
  // A new RSA key: 2048-bit modulus, two primes, public exponent 65537. A failing generator is a
  // broken invariant ("failed to generate a key").
  static KeyPair generate();
  // The texts of `private_key`, an EVP_PKEY holding an RSA private key. Errors: the encoder's.
  static KeyPair from_private_key(const void* private_key);
  // Reads an unencrypted PKCS#8 RSA private key PEM file. Errors: the read error, or the
  // parser's error for anything else (a public key, an encrypted key, a PKCS#1 key).
  static KeyPair load(const std::filesystem::path& path);

  // Writes the public key to `path` with the extension "pub", then the private key to `path`
  // (owner read and write only), creating missing parent directories. Existing files are
  // replaced whole.
  void save(const std::filesystem::path& path) const;
  // Writes the pair as save does, but never replaces a file: when `wanted` or its ".pub" file
  // exists, the first name <stem>-1, <stem>-2, ... (same extension) whose two files are both free
  // is taken. Each file appears whole or not at all. Returns the path of the private key written.
  // Errors: the operating system's message; "no free name for key files beside <wanted>".
  std::filesystem::path save_under_free_name(const std::filesystem::path& wanted) const;

  // The base64 body of the public key on one line: the PEM text without its boundary lines and
  // line breaks.
  std::string public_key_body() const;
  std::string fingerprint() const { return fingerprint_; }
  std::string private_key_pem() const { return private_key_; }
  std::string public_key_pem() const { return public_key_; }

 private:
  KeyPair() = default;
  std::string public_key_;
  std::string private_key_;
  std::string fingerprint_;
};

// PEM text of `der` under `label`, 64 characters per body line, every line ended by CR LF.
std::string pem_with_crlf(std::string_view label, std::string_view der);

// Replaces `path` with a file holding `text` whole (written beside it and renamed over it), with
// the permission bits `mode`. Errors: the operating system's message.
void write_text_file(std::string_view text, const std::filesystem::path& path, mode_t mode);

// Creates `path` holding `text` whole, with the permission bits `mode`, unless the name is taken:
// written beside it and linked into place, so that an existing file (or link) is never touched.
// False when the name is taken. Errors: the operating system's message.
bool create_text_file(std::string_view text, const std::filesystem::path& path, mode_t mode);

// The ".pub" path beside a private key path.
std::filesystem::path public_key_path(const std::filesystem::path& private_key_path);

}  // namespace corbel::snowflake::setup
