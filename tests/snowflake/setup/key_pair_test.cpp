/*
 * Checks how an RSA key pair becomes PEM texts and a fingerprint, how it is written to disk
 * without harming existing files, and which key files can be read back. Most tests generate or
 * load a pair, save it in a temporary directory and compare files, modes and texts. The helpers
 * decode base64 and split lines on their own, so the expected values do not come from the code
 * under test. Two tests cover create_text_file alone, for names already taken and for signals that
 * arrive during the write.
 */
#include "snowflake/setup/key_pair.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <csignal>
#include <string>

#include "fakes/snowflake_fake.hpp"
#include "support/signal_on_creation.hpp"
#include "support/test_support.hpp"

namespace corbel::snowflake::setup {
namespace {

using test::TempDir;

// Decoding gives 3 bytes for 4 characters, so a buffer as long as the text is enough. The padding
// has to come off afterwards: the 44 characters of a SHA-256 digest decode to 33 bytes, and the
// one = removes the last, leaving 32.
std::string base64_decode(const std::string& text) {
  std::string out(text.size(), '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<int>(text.size()));
  EXPECT_GT(n, 0);
  out.resize(static_cast<std::size_t>(n));
  // EVP_DecodeBlock counts the padding as zero bytes.
  for (std::size_t i = text.size(); i > 0 && text[i - 1] == '='; --i) out.pop_back();
  return out;
}

// A final CR LF does not add an empty last line. Text after the last CR LF is recorded as a
// failure and left out of the result.
std::vector<std::string> crlf_lines(const std::string& pem) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < pem.size()) {
    const std::size_t end = pem.find("\r\n", start);
    EXPECT_NE(end, std::string::npos) << "a line without CR LF at " << start;
    if (end == std::string::npos) break;
    lines.push_back(pem.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

mode_t mode_of(const std::filesystem::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0);
  // Keeps only the permission bits; st_mode also holds the file type.
  return st.st_mode & 0777;
}

TEST(KeyPair, PemTextsEndEveryLineWithCrlfAndWrapAt64) {
  const KeyPair pair = KeyPair::generate();
  for (const auto& [pem, label] : {std::pair{pair.private_key_pem(), std::string("PRIVATE KEY")},
                                   std::pair{pair.public_key_pem(), std::string("PUBLIC KEY")}}) {
    const auto lines = crlf_lines(pem);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines.front(), "-----BEGIN " + label + "-----");
    EXPECT_EQ(lines.back(), "-----END " + label + "-----");
    // Only the body lines before the last one must be full, so the loop stops two short of the
    // end: the last body line may be shorter, and the END line follows it. The fatal size check
    // above keeps the index of that last body line valid.
    for (std::size_t i = 1; i + 2 < lines.size(); ++i) EXPECT_EQ(lines[i].size(), 64u) << label;
    EXPECT_LE(lines[lines.size() - 2].size(), 64u);
    // The first LF must belong to the first CR LF. crlf_lines would keep a lone LF inside a line
    // without noticing it.
    EXPECT_EQ(pem.find('\n'), pem.find("\r\n") + 1);
  }
}

TEST(KeyPair, FingerprintIsTheDigestOfThePublicKeyBody) {
  const KeyPair pair = KeyPair::generate();
  const std::string fp = pair.fingerprint();
  // The prefix SHA256: has 7 characters and the base64 of 32 bytes has 44, the last of them one =,
  // which makes 51.
  EXPECT_EQ(fp.size(), 51u);
  EXPECT_EQ(fp.substr(0, 7), "SHA256:");
  EXPECT_EQ(fp.back(), '=');

  const std::string body = pair.public_key_body();
  EXPECT_EQ(body.find_first_of("\r\n"), std::string::npos);
  const std::string der = base64_decode(body);
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(der.data()), der.size(), digest);
  EXPECT_EQ(base64_decode(fp.substr(7)),
            std::string(reinterpret_cast<const char*>(digest), sizeof digest));
  // An RSA-2048 SubjectPublicKeyInfo with rsaEncryption and NULL parameters is 294 bytes.
  EXPECT_EQ(der.size(), 294u);
}

TEST(KeyPair, SaveWritesPublicBesidePrivateAndLoadGivesTheSameTexts) {
  TempDir dir;
  const KeyPair pair = KeyPair::generate();
  // The keys directory does not exist yet, so save has to create it, and its mode is checked
  // below.
  const auto path = dir / "keys/prod.p8";
  pair.save(path);
  EXPECT_EQ(test::read_text(dir / "keys/prod.pub"), pair.public_key_pem());
  EXPECT_EQ(test::read_text(path), pair.private_key_pem());
  EXPECT_EQ(mode_of(path), 0600u);
  // The directory made for the keys is its owner's alone.
  EXPECT_EQ(mode_of(dir / "keys"), 0700u);

  const KeyPair loaded = KeyPair::load(path);
  EXPECT_EQ(loaded.private_key_pem(), pair.private_key_pem());
  EXPECT_EQ(loaded.public_key_pem(), pair.public_key_pem());
  EXPECT_EQ(loaded.fingerprint(), pair.fingerprint());

  // A path without an extension gets ".pub" appended for the public key.
  pair.save(dir / "bare");
  EXPECT_EQ(test::read_text(dir / "bare.pub"), pair.public_key_pem());
}

TEST(KeyPair, SaveUnderFreeNameKeepsEveryExistingFile) {
  struct Case {
    const char* label;
    std::vector<std::string> existing;  // files there before, each holding "mine: <name>"
    std::string written;                // the private key file written
  };
  // A name counts as free only if both the private and the public file are missing, since the two
  // must share it. In the last case prod falls to its private key, prod-1 to a public key and
  // prod-2 to a private key again, so prod-3 is the first free pair.
  const Case cases[] = {
      {"both names free", {}, "prod.p8"},
      {"private key taken", {"prod.p8"}, "prod-1.p8"},
      {"public key taken", {"prod.pub"}, "prod-1.p8"},
      {"first two numbers taken", {"prod.p8", "prod-1.pub", "prod-2.p8"}, "prod-3.p8"},
  };
  const KeyPair pair = KeyPair::generate();
  for (const auto& c : cases) {
    TempDir dir;
    for (const auto& name : c.existing) test::write_text(dir / ("ssh/" + name), "mine: " + name);
    const auto written = pair.save_under_free_name(dir / "ssh/prod.p8");
    EXPECT_EQ(written, dir / ("ssh/" + c.written)) << c.label;
    EXPECT_EQ(test::read_text(written), pair.private_key_pem()) << c.label;
    EXPECT_EQ(test::read_text(public_key_path(written)), pair.public_key_pem()) << c.label;
    EXPECT_EQ(mode_of(written), 0600u) << c.label;
    EXPECT_EQ(mode_of(public_key_path(written)), 0644u) << c.label;
    // A directory made for the keys (~/.ssh) is its owner's alone.
    if (c.existing.empty()) {
      // In the other cases the directory was there before the save, so its mode would say nothing
      // about the code under test.
      EXPECT_EQ(mode_of(dir / "ssh"), 0700u) << c.label;
    }
    for (const auto& name : c.existing) {
      EXPECT_EQ(test::read_text(dir / ("ssh/" + name)), "mine: " + name) << c.label;
    }
    // Nothing but the existing files and the two new ones: no temporary file is left behind.
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir / "ssh")) {
      (void)entry;
      ++files;
    }
    EXPECT_EQ(files, c.existing.size() + 2) << c.label;
  }
}

TEST(CreateTextFile, NeverTouchesATakenName) {
  TempDir dir;
  test::write_text(dir / "taken", "old");
  // A link to a missing target still takes its name, although std::filesystem::exists follows it
  // and reports false. Writing through it would create elsewhere, which is checked below.
  std::filesystem::create_symlink(dir / "elsewhere", dir / "dangling");
  EXPECT_FALSE(create_text_file("new", dir / "taken", 0600));
  EXPECT_EQ(test::read_text(dir / "taken"), "old");
  EXPECT_FALSE(create_text_file("new", dir / "dangling", 0600));
  EXPECT_FALSE(std::filesystem::exists(dir / "elsewhere"));
  EXPECT_TRUE(create_text_file("new", dir / "free", 0640));
  EXPECT_EQ(test::read_text(dir / "free"), "new");
  EXPECT_EQ(mode_of(dir / "free"), 0640u);
  // A false result means that the name is taken. A missing directory is a different failure and
  // must throw.
  EXPECT_THROW(create_text_file("x", dir / "missing/dir/file", 0600), std::exception);
}

// A key file is written beside its name first: a signal the moment that file appears leaves
// nothing behind.
TEST(CreateTextFile, ASignalAsItsTemporaryFileAppearsLeavesNothing) {
  for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
    TempDir dir;
    const int status = test::signalled_on_creation(
        dir.path(), signal, [&] { create_text_file("private key", dir / "rsa_key.p8", 0600); });
    // The process must die of the signal itself, not exit with a code, so that whoever waits for
    // it sees the true cause. The temporary file has to be gone by then.
    ASSERT_TRUE(WIFSIGNALED(status)) << signal << ": status " << status;
    EXPECT_EQ(WTERMSIG(status), signal);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << signal;
  }
}

TEST(KeyPair, LoadReadsLfKeysToTheSameCrlfTexts) {
  TempDir dir;
  const auto key = test::generate_test_rsa_key();
  // Only the private key is written, so the public text compared below must have been derived from
  // it.
  test::write_text(dir / "lf.p8", key.private_pem);
  const KeyPair loaded = KeyPair::load(dir / "lf.p8");
  EXPECT_NE(loaded.private_key_pem().find("\r\n"), std::string::npos);
  std::string public_lf;
  for (char c : loaded.public_key_pem()) {
    if (c != '\r') public_lf += c;
  }
  EXPECT_EQ(public_lf, key.public_pem);
}

TEST(KeyPair, LoadRefusesEverythingButAnUnencryptedPkcs8RsaKey) {
  TempDir dir;
  const auto key = test::generate_test_rsa_key();
  // The PKCS#1 and elliptic-curve texts are valid private keys that a general PEM reader would
  // accept, so load has to check the form and the key type, not just whether the text can be
  // parsed.
  const std::pair<const char*, std::string> cases[] = {
      {"public key", key.public_pem},
      {"encrypted private key", key.encrypted_private_pem},
      {"PKCS#1 private key", key.pkcs1_private_pem},
      {"elliptic-curve key", test::generate_test_ec_private_pem()},
      {"not PEM", "hello\n"},
  };
  for (const auto& [label, text] : cases) {
    test::write_text(dir / "k.p8", text);
    EXPECT_THROW(KeyPair::load(dir / "k.p8"), std::exception) << label;
  }
  EXPECT_THROW(KeyPair::load(dir / "missing.p8"), std::exception);
}

}  // namespace
}  // namespace corbel::snowflake::setup
