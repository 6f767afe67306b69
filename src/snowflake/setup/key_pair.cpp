/*
 * Makes or loads an RSA key pair, holds it as PEM text with a fingerprint of the public key, and
 * writes it to disk. Both generate and load end in from_private_key, which derives all three
 * strings from the one private key, so they can't disagree. Saving goes two ways: save writes to
 * the given path, while save_under_free_name looks for a name where neither file exists and relies
 * on create_text_file to refuse one taken in the meantime. In both, the public file is written
 * before the private one.
 */
#include "snowflake/setup/key_pair.hpp"

#include <fcntl.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>
#include <openssl/x509.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <vector>

#include "common/error.hpp"
#include "common/fs.hpp"
#include "common/panic.hpp"
#include "common/temporary_files.hpp"
#include "snowflake/client/private_key.hpp"

namespace corbel::snowflake::setup {

namespace {

// The mode of a directory made to hold key files.
constexpr mode_t kKeyDirMode = 0700;

// These deleters let unique_ptr release the OpenSSL objects on every way out, including the
// exceptions thrown while encoding.
struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CtxFree {
  void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
};
struct P8Free {
  void operator()(PKCS8_PRIV_KEY_INFO* info) const { PKCS8_PRIV_KEY_INFO_free(info); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

// The library's text for its most recent error, or `fallback` when it recorded none.
std::string openssl_error(const std::string& fallback) {
  // Takes one code off this thread's error queue and empties the rest, so that a later failure
  // isn't explained by leftovers of this one.
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return fallback;
  char buffer[256];
  ERR_error_string_n(code, buffer, sizeof buffer);
  return buffer;
}

// Takes over the buffer that an i2d function allocated: it is copied, then released with
// OPENSSL_free, the counterpart of OpenSSL's own allocation. The caller must not use `der`
// afterwards. A length of zero or less means the encoding failed.
std::string der_text(unsigned char* der, int length, const std::string& what) {
  if (length <= 0 || der == nullptr) throw Error(openssl_error("unable to encode the " + what));
  std::string out(reinterpret_cast<const char*>(der), static_cast<std::size_t>(length));
  OPENSSL_free(der);
  return out;
}

std::string private_key_der(const EVP_PKEY* key) {
  std::unique_ptr<PKCS8_PRIV_KEY_INFO, P8Free> info(EVP_PKEY2PKCS8(key));
  if (!info) throw Error(openssl_error("unable to encode the private key"));
  // A null pointer asks the i2d call to allocate the buffer itself; der_text frees it.
  unsigned char* der = nullptr;
  const int length = i2d_PKCS8_PRIV_KEY_INFO(info.get(), &der);
  return der_text(der, length, "private key");
}

// Closes `fd` (unless -1), removes the temporary file `name` and throws the error `err`.
[[noreturn]] void give_up_temporary(int fd, const std::string& name, std::size_t slot, int err) {
  // `err` was copied from errno at the call, so the close and unlink here can't change which error
  // is reported.
  if (fd >= 0) ::close(fd);
  ::unlink(name.c_str());
  temporary_files::untrack(slot);
  throw Error(fs::os_error_text(err));
}

std::string public_key_der(const EVP_PKEY* key) {
  unsigned char* der = nullptr;
  const int length = i2d_PUBKEY(key, &der);
  return der_text(der, length, "public key");
}

}  // namespace

// Wraps the base64 text at 64 characters a line, each ending in CRLF: a body of 130 characters
// gives lines of 64, 64 and 2. The last line ends in CRLF too, which public_key_body relies on
// when it splits the text.
std::string pem_with_crlf(std::string_view label, std::string_view der) {
  constexpr std::size_t kColumns = 64;
  const std::string body = snowflake::client::base64_encode(der);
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
  // The order matters: the context must be initialised for key generation before the size and
  // prime count can be set, and the first failure skips the rest.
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

// `private_key` must point to an EVP_PKEY. It is borrowed for the call and not freed, so the
// caller keeps ownership.
KeyPair KeyPair::from_private_key(const void* private_key) {
  const auto* key = static_cast<const EVP_PKEY*>(private_key);
  KeyPair pair;
  pair.private_key_ = pem_with_crlf("PRIVATE KEY", private_key_der(key));
  const std::string spki = public_key_der(key);
  pair.public_key_ = pem_with_crlf("PUBLIC KEY", spki);
  // The digest covers the binary DER encoding and not the PEM text, so line endings and wrapping
  // have no effect on the fingerprint.
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(spki.data()), spki.size(), digest);
  pair.fingerprint_ = "SHA256:" + snowflake::client::base64_encode(std::string_view(
                                      reinterpret_cast<const char*>(digest), sizeof digest));
  return pair;
}

KeyPair KeyPair::load(const std::filesystem::path& path) {
  // The reader behind the sign-in token: a public key, an encrypted key or a PKCS#1 key fails
  // there with its message.
  return from_private_key(snowflake::client::read_pkcs8_rsa_key(fs::read_file(path)).get());
}

// Replaces the extension or adds one: `id.p8` gives `id.pub`, and so does plain `id`. Private keys
// that differ just in extension thus share one public path.
std::filesystem::path public_key_path(const std::filesystem::path& private_key_path) {
  std::filesystem::path path = private_key_path;
  path.replace_extension("pub");
  return path;
}

void KeyPair::save(const std::filesystem::path& path) const {
  // A directory made for a private key (~/.ssh) is its owner's alone, as ssh wants it.
  if (path.has_parent_path()) fs::create_dirs(path.parent_path(), kKeyDirMode);
  write_text_file(public_key_, public_key_path(path), 0644);
  write_text_file(private_key_, path, 0600);
}

// Tries the wanted name, then numbered ones up to 1000: for `keys/id.p8` the next is
// `keys/id-1.p8` with `keys/id-1.pub`. Returns the private key's path, which may differ from the
// one asked for.
std::filesystem::path KeyPair::save_under_free_name(const std::filesystem::path& wanted) const {
  constexpr int kMaxNumber = 1000;
  if (wanted.has_parent_path()) fs::create_dirs(wanted.parent_path(), kKeyDirMode);
  const std::string stem = wanted.stem().string();
  const std::string extension = wanted.extension().string();
  for (int number = 0; number <= kMaxNumber; ++number) {
    const std::filesystem::path path =
        number == 0 ? wanted
                    : wanted.parent_path() / (stem + "-" + std::to_string(number) + extension);
    std::error_code ignored;
    // symlink_status doesn't follow links, so a dangling link counts as taken. So does a path
    // whose status can't be read, since its type isn't not_found either.
    if (std::filesystem::symlink_status(path, ignored).type() !=
        std::filesystem::file_type::not_found) {
      continue;
    }
    const std::filesystem::path public_path = public_key_path(path);
    // The private name looked free, but the public one may belong to another key, for example
    // `id.pub` beside `id.pem`; then the next number is tried.
    if (!create_text_file(public_key_, public_path, 0644)) continue;
    if (!create_text_file(private_key_, path, 0600)) {
      // The private key's name was taken meanwhile: the public key written just now goes again.
      std::filesystem::remove(public_path, ignored);
      continue;
    }
    return path;
  }
  throw Error("no free name for key files beside " + wanted.string());
}

// Gives the base64 text on a single line, without the BEGIN and END lines.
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
  // Skips the first and last lines. Writing the bound as i + 1 avoids subtracting from an unsigned
  // zero when there are no lines at all.
  for (std::size_t i = 1; i + 1 < lines.size(); ++i) body += lines[i];
  return body;
}

void write_text_file(std::string_view text, const std::filesystem::path& path, mode_t mode) {
  fs::write_file_atomic(path, text, mode);
}

// Returns true when the file was created and false when the name is already taken, leaving that
// file untouched; other failures throw. The text goes to a temporary file in the same directory,
// because a hard link can't cross file systems, and appears under its real name once complete.
bool create_text_file(std::string_view text, const std::filesystem::path& path, mode_t mode) {
  const std::filesystem::path dir = path.has_parent_path() ? path.parent_path() : ".";
  const std::string name =
      (dir / temporary_files::temporary_name(path.filename().string())).string();
  // Tracked before it exists, so that no signal leaves it behind; created for its owner only, so
  // that a private key is never readable by others.
  const std::size_t slot = temporary_files::track(name);
  // O_EXCL makes the open fail on an existing name instead of writing into that file.
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    const int err = errno;
    temporary_files::untrack(slot);
    throw Error(fs::os_error_text(err));
  }
  // write may accept just part of the text, so the loop drops what was taken and goes on with the
  // rest; an interrupted call is repeated.
  for (std::string_view left = text; !left.empty();) {
    const ssize_t n = ::write(fd, left.data(), left.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      give_up_temporary(fd, name, slot, errno);
    }
    left.remove_prefix(static_cast<std::size_t>(n));
  }
  // fchmod sets the exact mode, which the umask would have narrowed had it been passed to open.
  // The sync comes before the link, so the final name isn't given to data still waiting to be
  // written.
  if (::fchmod(fd, mode) != 0 || ::fsync(fd) != 0) give_up_temporary(fd, name, slot, errno);
  // Passes -1 because the descriptor must not be closed a second time, even after a failed close.
  if (::close(fd) != 0) give_up_temporary(-1, name, slot, errno);
  // A hard link fails on an existing name, where a rename would replace it.
  const int linked = ::link(name.c_str(), path.c_str());
  // Saved before unlink can overwrite it. Removing the temporary name leaves the file itself in
  // place when the link succeeded.
  const int err = errno;
  ::unlink(name.c_str());
  temporary_files::untrack(slot);
  if (linked == 0) return true;
  if (err == EEXIST) return false;
  throw Error(fs::os_error_text(err));
}

}  // namespace corbel::snowflake::setup
