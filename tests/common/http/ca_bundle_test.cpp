/*
 * Checks that an HTTPS exchange succeeds when the client is given the server's certificate as its
 * CA bundle and fails as a TLS error when it is not. The fixture makes a fresh self-signed
 * certificate and key in a temporary directory, then starts a loopback TLS server with them. Both
 * tests request the same address, so the client options are what differs between them.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "common/http/client.hpp"
#include "loopback_server.hpp"
#include "support/test_support.hpp"

namespace corbel::http {
namespace {

using fixtures::Loopback;

// Writes a self-signed certificate for 127.0.0.1 and its key as PEM files.
void make_test_certificate(const std::filesystem::path& cert_path,
                           const std::filesystem::path& key_path) {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_RSA_gen(2048), EVP_PKEY_free);
  ASSERT_TRUE(key);
  std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), X509_free);
  // The version field counts from zero, so 2 means X.509 v3, which the extensions added below
  // require.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -60);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600);
  X509_set_pubkey(cert.get(), key.get());
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("corbel test"), -1, -1, 0);
  // Subject and issuer are the same name, so a verifier looking for the issuer finds this
  // certificate itself in the bundle.
  X509_set_issuer_name(cert.get(), name);
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert.get(), cert.get(), nullptr, nullptr, 0);
  // The client connects by address, so the name check needs an IP entry; the CN is not an address.
  // CA:TRUE lets the certificate act as its own issuer.
  for (auto [nid, value] : {std::pair{NID_subject_alt_name, "IP:127.0.0.1"},
                            std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    ASSERT_NE(ext, nullptr);
    X509_add_ext(cert.get(), ext, -1);
    X509_EXTENSION_free(ext);
  }
  // The signature covers the fields and extensions set above, so signing comes last. The call
  // returns the signature's length, or 0 on failure.
  ASSERT_GT(X509_sign(cert.get(), key.get(), EVP_sha256()), 0);
  FILE* f = std::fopen(cert_path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  PEM_write_X509(f, cert.get());
  std::fclose(f);
  f = std::fopen(key_path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  PEM_write_PrivateKey(f, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
  std::fclose(f);
}

class CaBundleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    make_test_certificate(dir_ / "cert.pem", dir_ / "key.pem");
    server_ = std::make_unique<Loopback<httplib::SSLServer>>((dir_ / "cert.pem").c_str(),
                                                             (dir_ / "key.pem").c_str());
    server_->server().Get("/secure", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("over tls", "text/plain");
    });
    server_->start();
  }

  test::TempDir dir_;
  std::unique_ptr<Loopback<httplib::SSLServer>> server_;
};

TEST_F(CaBundleTest, ServerSignedByTheBundleIsTrusted) {
  ClientOptions options;
  options.ca_bundle = dir_ / "cert.pem";
  Client client(options);
  auto response = client.send(Request::get(server_->url("/secure", "https")));
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, "over tls");
}

TEST_F(CaBundleTest, UnknownCertificateIsRefusedWithoutTheBundle) {
  Client client;
  try {
    client.send(Request::get(server_->url("/secure", "https")));
    FAIL() << "expected the certificate to be refused";
  } catch (const TransportError& e) {
    EXPECT_EQ(e.kind(), TransportErrorKind::Tls) << e.what();
    EXPECT_FALSE(e.is_transient());
  }
}

}  // namespace
}  // namespace corbel::http
