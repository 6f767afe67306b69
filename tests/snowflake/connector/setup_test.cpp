#include <gtest/gtest.h>

#include "common/error.hpp"
#include "fakes/snowflake_fake.hpp"
#include "snowflake/connector.hpp"
#include "snowflake/events.hpp"
#include "snowflake/model/names.hpp"
#include "snowflake/snowflake_test_env.hpp"
#include "support/recording_sink.hpp"

namespace corbel::snowflake {
namespace {

using core::connectors::ConnectorClient;
using model::IncludeSet;
using nlohmann::json;
using test::SnowflakeFake;

std::vector<std::string> construction_error(const core::connectors::ConnectorConfig& config,
                                            const core::connectors::CredentialsMap& credentials) {
  try {
    Connector::new_connector(config, credentials, std::nullopt, std::nullopt);
  } catch (const std::exception& e) {
    return error_chain(e);
  }
  return {};
}

TEST(SnowflakeSetup, MissingCredentialKeysAreListedInSetForm) {
  const auto chain =
      construction_error({"snowflake", {}}, {{"account", "a"}, {"user", "u"}, {"role", "r"}});
  ASSERT_EQ(chain.size(), 1u);
  EXPECT_EQ(chain[0],
            "Snowflake config missing required fields: {\n"
            "    \"warehouse\",\n"
            "    \"private_key\",\n"
            "    \"public_key_fp\",\n"
            "}");
}

TEST(SnowflakeSetup, EmptyRequiredValueIsTheClientsCredentialsError) {
  SnowflakeFake fake;
  auto credentials = fixtures::credentials_for(fake);
  credentials["warehouse"] = "";
  const auto chain = construction_error({"snowflake", {}}, credentials);
  ASSERT_FALSE(chain.empty());
  EXPECT_TRUE(chain[0].starts_with("Credentials are missing."));
  EXPECT_EQ(chain[0].find("PRIVATE KEY"), std::string::npos);
}

TEST(SnowflakeSetup, UnknownCredentialKeysAreIgnoredAndTheClientKindDefaults) {
  SnowflakeFake fake;
  auto credentials = fixtures::credentials_for(fake);
  credentials["comment"] = "ignored";
  auto connector = Connector::new_connector({"snowflake", {}}, credentials, std::nullopt,
                                            std::filesystem::path("/nonexistent"));
  EXPECT_EQ(connector->client_kind(), ConnectorClient::Default);
  EXPECT_FALSE(connector->include_set());
  EXPECT_EQ(connector->client().credentials().url, fake.url());
}

TEST(SnowflakeSetup, OwnConfigurationKeysAreDecodedStrictly) {
  SnowflakeFake fake;
  struct Case {
    const char* label;
    std::map<std::string, json> own;
    std::optional<IncludeSet> include;  // expected when construction succeeds
    const char* cause_part;             // expected in the cause when it fails
  };
  const std::vector<Case> cases = {
      {"no include", {}, std::nullopt, nullptr},
      {"include null", {{"include", nullptr}}, std::nullopt, nullptr},
      {"include empty", {{"include", json::array()}}, IncludeSet{}, nullptr},
      {"include entries",
       {{"include", {"DB1.S1.T1", "DB2.*"}}},
       IncludeSet{{.names = {"DB1"}},
                  {.names = {"DB1", "S1"}},
                  {.names = {"DB1", "S1", "T1"}},
                  {.names = {"DB2"}},
                  {.names = {"DB2", ""}, .prefix = true}},
       nullptr},
      {"include a quoted name",
       {{"include", {"\"dot.db\".PUBLIC"}}},
       IncludeSet{{.names = {"dot.db"}}, {.names = {"dot.db", "PUBLIC"}}},
       nullptr},
      {"include an unclosed quote",
       {{"include", {"\"dot.db"}}},
       std::nullopt,
       "the double quote that opens a name is not closed"},
      {"include a text", {{"include", "DB1"}}, std::nullopt, "expected a sequence"},
      {"include of numbers", {{"include", {1, 2}}}, std::nullopt, "expected a string"},
      {"misspelt key", {{"includes", {"DB1"}}}, std::nullopt, "unknown field `includes`"},
  };
  for (const auto& c : cases) {
    const core::connectors::ConnectorConfig config("snowflake", c.own);
    if (c.cause_part == nullptr) {
      auto connector = Connector::new_connector(config, fixtures::credentials_for(fake),
                                                ConnectorClient::Default, std::nullopt);
      EXPECT_EQ(connector->include_set(), c.include) << c.label;
      continue;
    }
    const auto chain = construction_error(config, fixtures::credentials_for(fake));
    ASSERT_EQ(chain.size(), 2u) << c.label;
    EXPECT_EQ(chain[0], "Failed to parse Snowflake connector configuration") << c.label;
    EXPECT_NE(chain[1].find(c.cause_part), std::string::npos) << c.label << ": " << chain[1];
  }
}

TEST(SnowflakeSetup, EachConnectorKeepsTheCualAccountOfItsOwnCredentials) {
  SnowflakeFake fake;
  auto credentials = fixtures::credentials_for(fake);
  const auto first =
      Connector::new_connector({"snowflake", {}}, credentials, std::nullopt, std::nullopt);
  credentials["account"] = "A2";
  const auto second =
      Connector::new_connector({"snowflake", {}}, credentials, std::nullopt, std::nullopt);
  EXPECT_EQ(first->settings().cual_account, "xy12345.eu-west-1.snowflakecomputing.com");
  EXPECT_EQ(second->settings().cual_account, "a2.snowflakecomputing.com");
  EXPECT_EQ(first->settings().role, "CORBEL_ADMIN");
}

TEST(SnowflakeSetup, ConnectionTestPassesOnAnyAnswerThatIsNotAnError) {
  SnowflakeFake fake;
  fake.require_token(fixtures::test_key().public_pem, fixtures::kAccount, fixtures::kUser,
                     fixtures::kFingerprint);
  fixtures::RecordingHooks hooks;
  test::RecordingSink sink;
  auto connector = fixtures::connector_for(fake, {}, {}, hooks.hooks(), sink);
  EXPECT_TRUE(connector->check());
  ASSERT_EQ(fake.statements(), std::vector<std::string>{"SELECT 1"});

  // A statement still running is followed to its end: its status request decides.
  fake.set_pending_polls(1);
  EXPECT_TRUE(connector->check()) << "an accepted statement that then finishes passes";
  ASSERT_EQ(fake.requests().size(), 3u);
  EXPECT_EQ(fake.requests()[2].method, "GET");
  EXPECT_TRUE(sink.events.empty());
  fake.set_pending_polls(0);
  fake.answer_statements_later("SELECT 1", 1, test::SnowflakeAnswer{422, R"({"message":"no"})"}, 1);
  EXPECT_FALSE(connector->check()) << "an accepted statement that then fails fails";
  sink.events.clear();

  // A failed check says its error, in its multi-line form, to the connector's sink.
  struct Case {
    const char* label;
    const char* key;
    const char* value;
    const char* error_start;
  } cases[] = {
      {"refused token", "public_key_fp", "SHA256:wrong=", "HTTP status client error (401"},
      {"no server", "url", "http://127.0.0.1:1/api/v2/statements", "couldn't send request\n"},
  };
  for (const auto& c : cases) {
    auto credentials = fixtures::credentials_for(fake);
    credentials[c.key] = c.value;
    test::RecordingSink failed;
    EXPECT_FALSE(Connector::create({"snowflake", {}}, credentials, std::nullopt, std::nullopt,
                                   hooks.hooks(), failed)
                     ->check())
        << c.label;
    const auto said = failed.layer_events_of<events::ConnectionCheckFailed, events::Event>();
    ASSERT_EQ(said.size(), 1u) << c.label;
    EXPECT_TRUE(said[0].error.starts_with(c.error_start)) << c.label << ": " << said[0].error;
    EXPECT_EQ(failed.events_of<events::Event>().size(), 1u) << c.label;
  }
}

TEST(SnowflakeCapabilities, FixedRecordWithPrivilegesPerObjectType) {
  SnowflakeFake fake;
  auto connector = fixtures::connector_for(fake);
  const auto capabilities = connector->get_connector_capabilities();
  EXPECT_EQ(capabilities, connector->get_connector_capabilities());
  EXPECT_EQ(capabilities.group_writing(), core::connectors::GroupWriting::Nested);
  const auto& privileges = capabilities.asset_privileges;
  ASSERT_EQ(privileges.size(), 4u);
  EXPECT_EQ(privileges.at("DATABASE").size(), 9u);
  EXPECT_EQ(privileges.at("SCHEMA").size(), 50u);
  EXPECT_EQ(privileges.at("TABLE").size(), 10u);
  // A view has the table privileges that do not change data: SELECT, REFERENCES, OWNERSHIP.
  EXPECT_EQ(privileges.at("VIEW"),
            (std::unordered_set<std::string>{"SELECT", "REFERENCES", "OWNERSHIP"}));
  for (const auto& privilege : privileges.at("VIEW")) {
    EXPECT_TRUE(privileges.at("TABLE").contains(privilege)) << privilege;
  }
  EXPECT_TRUE(privileges.at("DATABASE").count("REFERENCE_USAGE"));
  EXPECT_FALSE(privileges.at("DATABASE").count("REFERENCE USAGE"));
  EXPECT_TRUE(privileges.at("SCHEMA").count("CREATE TEMPORARY TABLE"));
  using core::connectors::ReadCapability;
  using core::connectors::WriteCapability;
  EXPECT_EQ(capabilities.read, (std::unordered_set<ReadCapability>{
                                   ReadCapability::users(), ReadCapability::groups(),
                                   ReadCapability::assets(), ReadCapability::policies(true)}));
  EXPECT_EQ(capabilities.write,
            (std::unordered_set<WriteCapability>{WriteCapability::groups(true),
                                                 WriteCapability::policies(true)}));
}

}  // namespace
}  // namespace corbel::snowflake
