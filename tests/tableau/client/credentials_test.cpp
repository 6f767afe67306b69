// Tableau credentials: the map form both ways, the reader's errors, and secrets kept out of the
// diagnostic text.

#include "tableau/client/credentials.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/error_messages.hpp"

namespace corbel::tableau::client {
namespace {

using core::connectors::CredentialsMap;

// Checks the conversion between a string map and typed Tableau credentials from three sides: maps
// and values converted there and back, incomplete or wrongly tagged maps given to the reader, and
// the diagnostic text searched for secrets. The two constants are complete entries of five keys,
// one for each login method. Later tests copy them and change the copy, so a case differs from a
// valid entry only in what it names.
const CredentialsMap kPasswordEntry = {{"server_name", "tab.example.com"},
                                       {"site_name", "sales"},
                                       {"login_method", "username_and_password"},
                                       {"username", "ann"},
                                       {"password", "pw-123"}};

const CredentialsMap kTokenEntry = {{"server_name", "tab.example.com"},
                                    {"site_name", "sales"},
                                    {"login_method", "personal_access_token"},
                                    {"token_name", "ci"},
                                    {"secret", "tok-secret"}};

TEST(TableauCredentials, MapFormRoundTripsForBothLoginMethods) {
  for (const auto& method :
       {LoginMethod{UsernameAndPassword{.username = "ann", .password = "pw-123"}},
        LoginMethod{PersonalAccessToken{.token_name = "ci", .secret = "tok-secret"}}}) {
    const auto credentials = make_credentials(method, "tab.example.com", "sales");
    const auto map = to_map(credentials);
    EXPECT_EQ(map.size(), 5u);
    EXPECT_EQ(credentials_from_map(map), credentials);
  }
  // Starting from literal maps pins the key names and the login_method tags. The loop above builds
  // its maps with to_map, so it would still pass if both directions agreed on a wrong key.
  EXPECT_EQ(to_map(credentials_from_map(kPasswordEntry)), kPasswordEntry);
  EXPECT_EQ(to_map(credentials_from_map(kTokenEntry)), kTokenEntry);
}

TEST(TableauCredentials, ReadsTheVariantThatLoginMethodNames) {
  // Eight keys go in and five come out: the password method's fields and the unknown key are
  // neither an error nor carried along.
  CredentialsMap both = kTokenEntry;
  both["username"] = "ann";
  both["password"] = "pw";
  both["something_else"] = "ignored";
  const auto c = credentials_from_map(both);
  EXPECT_EQ(c.login_method,
            LoginMethod(PersonalAccessToken{.token_name = "ci", .secret = "tok-secret"}));
  EXPECT_EQ(to_map(c), kTokenEntry);

  // An empty site name is a value that is present, unlike an erased site_name key, which the
  // reader reports as a missing field.
  CredentialsMap empty_site = kPasswordEntry;
  empty_site["site_name"] = "";
  EXPECT_EQ(credentials_from_map(empty_site).site_name, "");
}

struct CredentialsErrorCase {
  std::string name;
  CredentialsMap entry;
  std::string message;
};

// The map is taken by value, so erasing keys leaves the shared constant whole for the other cases.
CredentialsMap without(CredentialsMap map, const std::vector<std::string>& keys) {
  for (const auto& k : keys) map.erase(k);
  return map;
}

// Overwrites a key that exists, as the login_method cases need, or adds a new one, as the token
// case does with username.
CredentialsMap with(CredentialsMap map, const std::string& key, const std::string& value) {
  map[key] = value;
  return map;
}

const std::string kUnknownTag = ", expected `username_and_password` or `personal_access_token`";

TEST(TableauCredentials, ReaderErrors) {
  // With several fields missing, the first one alone is reported, in the order server_name,
  // site_name, login_method, then the fields of the chosen method. NoSiteNorLoginMethod lacks two
  // and names site_name.
  const std::vector<CredentialsErrorCase> cases = {
      {"EmptyMap", {}, "missing field `server_name`"},
      {"NoSiteNorLoginMethod", without(kPasswordEntry, {"site_name", "login_method"}),
       "missing field `site_name`"},
      {"NoLoginMethod", without(kPasswordEntry, {"login_method"}), "missing field `login_method`"},
      {"TokenMethodWithPasswordKeys",
       with(without(kTokenEntry, {"token_name", "secret"}), "username", "ann"),
       "missing field `token_name`"},
      {"NoSecret", without(kTokenEntry, {"secret"}), "missing field `secret`"},
      {"NoUsernameNorPassword", without(kPasswordEntry, {"username", "password"}),
       "missing field `username`"},
      {"NoPassword", without(kPasswordEntry, {"password"}), "missing field `password`"},
      {"TagInOtherCase", with(kPasswordEntry, "login_method", "Username_And_Password"),
       "unknown variant `Username_And_Password`" + kUnknownTag},
      {"OtherWord", with(kPasswordEntry, "login_method", "oauth"),
       "unknown variant `oauth`" + kUnknownTag},
      {"EmptyTag", with(kPasswordEntry, "login_method", ""), "unknown variant ``" + kUnknownTag},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Comparing with a one-element vector also requires that no outer context is wrapped around
    // the message.
    EXPECT_EQ(test::error_messages([&] { credentials_from_map(c.entry); }),
              std::vector<std::string>{c.message});
  }
}

TEST(TableauCredentials, DiagnosticTextHidesSecrets) {
  // The user name must be present as well as the secret absent, otherwise an empty text would
  // pass.
  const auto password = diagnostic_text(credentials_from_map(kPasswordEntry));
  EXPECT_EQ(password.find("pw-123"), std::string::npos);
  EXPECT_NE(password.find("\"ann\""), std::string::npos);
  EXPECT_NE(password.find("<redacted>"), std::string::npos);
  const auto token = diagnostic_text(credentials_from_map(kTokenEntry));
  EXPECT_EQ(token.find("tok-secret"), std::string::npos);
  EXPECT_NE(token.find("\"ci\""), std::string::npos);
  EXPECT_NE(token.find("tab.example.com"), std::string::npos);
}

}  // namespace
}  // namespace corbel::tableau::client
