#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>

#include "common/error.hpp"
#include "fakes/snowflake_fake.hpp"
#include "fakes/tableau_fake.hpp"
#include "snowflake/client/account_host.hpp"
#include "snowflake/client/credentials.hpp"
#include "snowflake/client/jwt.hpp"
#include "snowflake/client/rest_client.hpp"
#include "snowflake/snowflake_test_env.hpp"
#include "support/scoped_environment.hpp"

namespace corbel::snowflake::client {
namespace {

using fixtures::test_key;

SnowflakeCredentials sample(std::string account = "xy12345.eu-west-1",
                            std::string user = "jane.doe") {
  SnowflakeCredentials c;
  c.account = std::move(account);
  c.role = "R";
  c.user = std::move(user);
  c.warehouse = "WH";
  c.private_key = test_key().private_pem;
  c.public_key_fp = "FP";
  return c;
}

std::string base64url_decode(std::string s) {
  for (char& c : s) {
    if (c == '-') c = '+';
    if (c == '_') c = '/';
  }
  while (s.size() % 4) s.push_back('=');
  static const std::string chars =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  int val = 0, bits = -8;
  for (char c : s) {
    if (c == '=') break;
    val = (val << 6) + static_cast<int>(chars.find(c));
    bits += 6;
    if (bits >= 0) {
      out.push_back(static_cast<char>((val >> bits) & 0xFF));
      bits -= 8;
    }
  }
  return out;
}

std::vector<std::string> token_parts(const std::string& token) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t dot; (dot = token.find('.', start)) != std::string::npos; start = dot + 1) {
    parts.push_back(token.substr(start, dot - start));
  }
  parts.push_back(token.substr(start));
  return parts;
}

TEST(SnowflakeCredentialsText, ShowsEveryFieldButThePrivateKey) {
  auto c = sample();
  c.url = "http://127.0.0.1:1/api/v2/statements";
  const std::string text = diagnostic_text(c);
  EXPECT_EQ(text,
            "SnowflakeCredentials {\n"
            "    account: \"xy12345.eu-west-1\",\n"
            "    role: \"R\",\n"
            "    user: \"jane.doe\",\n"
            "    warehouse: \"WH\",\n"
            "    private_key: \"<redacted>\",\n"
            "    public_key_fp: \"FP\",\n"
            "    url: \"http://127.0.0.1:1/api/v2/statements\",\n"
            "}");
  c.url.reset();
  EXPECT_NE(diagnostic_text(c).find("    url: None,\n"), std::string::npos);
  EXPECT_EQ(diagnostic_text(c).find("PRIVATE KEY"), std::string::npos);
}

TEST(SnowflakeCredentialsText, EmptyRequiredValueFailsConstructionWithoutShowingTheKey) {
  for (auto blank : {&SnowflakeCredentials::account, &SnowflakeCredentials::role,
                     &SnowflakeCredentials::user, &SnowflakeCredentials::warehouse,
                     &SnowflakeCredentials::private_key, &SnowflakeCredentials::public_key_fp}) {
    auto c = sample();
    c.*blank = "";
    try {
      SnowflakeRestClient client(c, true);
      FAIL() << "construction succeeded";
    } catch (const Error& e) {
      const std::string message = e.what();
      EXPECT_TRUE(message.starts_with(
          "Credentials are missing. Please make sure your connectors.yaml file is correct. "
          "Credentials received: SnowflakeCredentials {\n"));
      EXPECT_EQ(message.find("PRIVATE KEY"), std::string::npos);
      EXPECT_EQ(message.find(test_key().private_pem.substr(40, 30)), std::string::npos);
    }
  }
}

// The token is sent in clear text to this machine only, and the account identifier stays one
// host name.
TEST(SnowflakeCredentialsText, UrlsAndAccountsThatWouldLeakTheTokenAreRefused) {
  struct Case {
    std::string account;
    std::optional<std::string> url;
    std::string error;  // empty: accepted
  };
  const std::string clear =
      "\": it must start with https:// (http:// only for a loopback host "
      "such as 127.0.0.1), so that the token is never sent in clear text";
  const std::vector<Case> cases = {
      {"xy12345.eu-west-1", "https://proxy.example/api/v2/statements", ""},
      {"xy12345", "http://127.0.0.1:8080/api/v2/statements", ""},
      {"xy12345", "http://localhost:8080/api/v2/statements", ""},
      {"xy12345", "http://[::1]:8080/api/v2/statements", ""},
      {"my_org-acct.global", std::nullopt, ""},
      {"xy12345", "http://proxy.example/api/v2/statements",
       "refusing the Snowflake `url` \"http://proxy.example/api/v2/statements" + clear},
      {"xy12345", "http://127.0.0.1.evil.example/api",
       "refusing the Snowflake `url` \"http://127.0.0.1.evil.example/api" + clear},
      {"xy12345", "http://localhost@evil.example/api",
       "refusing the Snowflake `url` \"http://localhost@evil.example/api" + clear},
      {"xy12345", "http://localhost:8080@evil.example/api",
       "refusing the Snowflake `url` \"http://localhost:8080@evil.example/api" + clear},
      {"xy12345", "HTTP://proxy.example/api",
       "refusing the Snowflake `url` \"HTTP://proxy.example/api" + clear},
      {"evil.example/x?", std::nullopt,
       "the account identifier \"evil.example/x?\" may hold only letters, digits, \"_\", \"-\" "
       "and \".\""},
      {"a@b", std::nullopt,
       "the account identifier \"a@b\" may hold only letters, digits, \"_\", \"-\" and \".\""},
  };
  for (const Case& c : cases) {
    auto credentials = sample(c.account);
    credentials.url = c.url;
    std::string error;
    try {
      SnowflakeRestClient client(credentials, true);
    } catch (const Error& e) {
      error = e.what();
    }
    EXPECT_EQ(error, c.error) << c.account << " " << c.url.value_or("");
  }
}

// The client trusts the CA bundle that SSL_CERT_FILE names: a loopback HTTPS server with a
// certificate of its own is reached with it (and answers with its own refusal here), and refused
// without it.
TEST(SnowflakeClientTls, TheBundleOfSslCertFileIsTrusted) {
  test::TableauFake https;
  auto credentials = sample("xy12345");
  credentials.url = "https://" + https.server_name() + "/api/v2/statements";
  const auto chain_of = [&] {
    SnowflakeRestClient client(credentials, false);
    try {
      client.execute({"SELECT 1", true});
    } catch (const Error& e) {
      std::string chain;
      for (const auto& part : error_chain(e)) chain += part + "\n";
      return chain;
    }
    return std::string("no error");
  };
  {
    test::ScopedEnv unset("SSL_CERT_FILE", "");
    EXPECT_NE(chain_of().find("certificate"), std::string::npos) << chain_of();
  }
  test::ScopedEnv bundle("SSL_CERT_FILE", https.ca_bundle_path().string());
  const std::string trusted = chain_of();
  EXPECT_EQ(trusted.find("certificate"), std::string::npos) << trusted;
  // The server was reached and answered (it refuses the statement's token).
  EXPECT_NE(trusted.find("HTTP status client error"), std::string::npos) << trusted;
}

TEST(KeyPairToken, QualifiedUserNameUsesTheFirstAccountSegmentUpperCased) {
  struct Case {
    const char* account;
    const char* user;
    const char* expected;
  };
  for (const Case& c :
       {Case{"xy12345.eu-west-1", "jane.doe", "XY12345.JANE.DOE"},
        Case{"xy12345", "analyst", "XY12345.ANALYST"},
        Case{"xy12345", "AnAlYsT", "XY12345.ANALYST"}, Case{"ab.c.d", "straße", "AB.STRASSE"},
        // An identifier with ".global" is cut at its first "-", as the platform's key-pair
        // sample and its official Node.js driver cut it.
        Case{"myorg-acct.global", "jane", "MYORG.JANE"},
        Case{"xy12345-eu.west.global", "jane", "XY12345.JANE"},
        // Without "-" the cut stays at the first ".".
        Case{"xy12345.global", "jane", "XY12345.JANE"},
        Case{"my-org-acct.eu-west-1", "jane", "MY-ORG-ACCT.JANE"}}) {
    EXPECT_EQ(qualified_user_name(sample(c.account, c.user)), c.expected) << c.account;
  }
}

TEST(AccountHost, ChinaRegionsLiveUnderTheirOwnDomain) {
  struct Case {
    const char* account;
    const char* host;
  };
  for (const Case& c :
       {Case{"xy12345.cn-north-1.aws", "xy12345.cn-north-1.aws.snowflakecomputing.cn"},
        Case{"xy12345.CN-NORTHWEST-1", "xy12345.CN-NORTHWEST-1.snowflakecomputing.cn"},
        Case{"xy12345.eu-west-1", "xy12345.eu-west-1.snowflakecomputing.com"},
        Case{"cn-org-acct", "cn-org-acct.snowflakecomputing.com"},
        Case{"xy12345.canada-central.azure",
             "xy12345.canada-central.azure.snowflakecomputing.com"}}) {
    EXPECT_EQ(account_host(c.account), c.host) << c.account;
    auto credentials = sample(c.account, "jane");
    credentials.url.reset();
    EXPECT_EQ(SnowflakeRestClient(credentials, false).statements_endpoint(),
              std::string("https://") + c.host + "/api/v2/statements")
        << c.account;
  }
}

TEST(KeyPairToken, HeaderAndClaimsAreWrittenInTheirFixedOrder) {
  const std::string token = make_jwt(sample(), 1700000000, 1700000001);
  const auto parts = token_parts(token);
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(base64url_decode(parts[0]), R"({"typ":"JWT","alg":"RS256"})");
  EXPECT_EQ(
      base64url_decode(parts[1]),
      R"({"exp":1700003600,"iat":1700000001,"iss":"XY12345.JANE.DOE.FP","sub":"XY12345.JANE.DOE"})");
  for (const auto& part : parts) {
    EXPECT_EQ(part.find_first_of("=+/"), std::string::npos) << "not base64url without padding";
  }
}

// The client gives each request the token of the clock's readings at that moment, signed once per
// pair of readings: the same readings give the very token, a reading that moves on a new one.
TEST(KeyPairToken, ClientTokensFollowTheClockReadings) {
  std::vector<std::uint64_t> readings{1700000000, 1700000000, 1700000000, 1700000000, 1700000000,
                                      1700000001, 1700000001, 1700000001, 1700000000, 1700000000};
  std::size_t next = 0;
  ClientHooks hooks;
  hooks.clock_seconds = [&] { return readings.at(next++); };
  const SnowflakeRestClient client(sample(), false, hooks);
  const std::string first = client.get_jwt();
  EXPECT_EQ(first, make_jwt(sample(), 1700000000, 1700000000));
  EXPECT_EQ(client.get_jwt(), first);
  EXPECT_EQ(client.get_jwt(), make_jwt(sample(), 1700000000, 1700000001));
  EXPECT_EQ(client.get_jwt(), make_jwt(sample(), 1700000001, 1700000001));
  EXPECT_EQ(client.get_jwt(), first);
  EXPECT_EQ(next, readings.size());
}

TEST(KeyPairToken, KeyTextVariantsThatNormaliseToTheSameKeySignAlike) {
  const auto reference = make_jwt(sample(), 1700000000, 1700000000);
  // RS256 is deterministic: the same claims give the same token.
  EXPECT_EQ(make_jwt(sample(), 1700000000, 1700000000), reference);

  std::string one_line = test_key().private_pem;
  while (!one_line.empty() && one_line.back() == '\n') one_line.pop_back();
  for (char& c : one_line) {
    if (c == '\n') c = ' ';
  }
  std::string stray_spaces = test_key().private_pem;
  stray_spaces.insert(stray_spaces.find('\n') + 10, "  ");
  stray_spaces.insert(stray_spaces.rfind("-----END") - 20, " ");

  for (const auto& key : {one_line, stray_spaces}) {
    auto c = sample();
    c.private_key = key;
    EXPECT_EQ(make_jwt(c, 1700000000, 1700000000), reference);
  }
}

TEST(KeyPairToken, OnlyUnencryptedPkcs8RsaKeysAreAccepted) {
  struct Case {
    const char* label;
    std::string key;
  };
  const std::vector<Case> cases = {
      {"PKCS#1 RSA key", test_key().pkcs1_private_pem},
      {"encrypted PKCS#8", test_key().encrypted_private_pem},
      {"elliptic-curve PKCS#8", test::generate_test_ec_private_pem()},
      {"public key", test_key().public_pem},
      {"garbage", "not a key"},
      {"truncated", test_key().private_pem.substr(0, 200)},
  };
  for (const auto& c : cases) {
    auto creds = sample();
    creds.private_key = c.key;
    try {
      make_jwt(creds, 1, 1);
      ADD_FAILURE() << c.label << " was accepted";
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()).find("MII"), std::string::npos) << c.label;
    }
  }
}

TEST(KeyPairToken, BuildersReportFailedToGetJwtOverTheKeyError) {
  test::SnowflakeFake fake;
  auto creds = fixtures::snowflake_credentials_for(fake);
  creds.private_key = test_key().pkcs1_private_pem;
  SnowflakeRestClient client(creds, false);
  for (int poll = 0; poll < 2; ++poll) {
    try {
      if (poll) {
        client.build_poll_request({"SELECT 1", true}, "h");
      } else {
        client.build_request({"SELECT 1", true});
      }
      FAIL() << "no error";
    } catch (const Error& e) {
      EXPECT_STREQ(e.what(), "failed to get jwt");
      EXPECT_EQ(error_chain(e).size(), 2u);
    }
  }
  // Without authentication no token is made, so the bad key does not matter.
  EXPECT_FALSE(client.build_request({"SELECT 1", false}).header_value("Authorization"));
}

TEST(KeyPairToken, TheFakeAcceptsTheTokenForTheRegisteredKeyOnly) {
  test::SnowflakeFake fake;
  fake.require_token(test_key().public_pem, fixtures::kAccount, fixtures::kUser,
                     fixtures::kFingerprint);
  SnowflakeRestClient client(fixtures::snowflake_credentials_for(fake), false);
  EXPECT_NO_THROW(client.execute({"SELECT 1", true}));

  auto wrong_fp = fixtures::snowflake_credentials_for(fake);
  wrong_fp.public_key_fp = "SHA256:other=";
  SnowflakeRestClient wrong(wrong_fp, false);
  EXPECT_THROW(wrong.execute({"SELECT 1", true}), http::StatusError);

  const auto other_key = test::generate_test_rsa_key();
  auto wrong_key = fixtures::snowflake_credentials_for(fake);
  wrong_key.private_key = other_key.private_pem;
  EXPECT_THROW(SnowflakeRestClient(wrong_key, false).execute({"SELECT 1", true}),
               http::StatusError);
}

}  // namespace
}  // namespace corbel::snowflake::client
