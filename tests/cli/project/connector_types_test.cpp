// What the connector-type table tells of each platform beyond its constructor: the credential
// that names its platform's address, and who asks its set-up questions.
#include "platforms/connector_types.hpp"

#include <gtest/gtest.h>

#include "core/connectors/platform_errors.hpp"

namespace corbel::platforms {
namespace {

namespace connectors = core::connectors;

const connectors::ConnectorType& type_named(std::string_view name) {
  const auto* type = connectors::find_connector_type(connector_types(), name);
  if (type == nullptr) throw std::runtime_error("no connector type " + std::string(name));
  return *type;
}

TEST(PlatformContext, TheAddressSettingOfEachType) {
  struct Case {
    const char* type;
    connectors::CredentialsMap credentials;
    std::optional<std::string> setting;
  } cases[] = {
      {"tableau", {{"server_name", "t.example.com"}}, "server_name"},
      {"snowflake", {{"account", "xy12345"}, {"url", "http://127.0.0.1:1/"}}, "url"},
      {"snowflake", {{"account", "xy12345"}, {"url", ""}}, "account"},
      {"snowflake", {{"account", "xy12345"}}, "account"},
      {"dbt", {{"project_dir", "/p"}}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(connectors::address_setting(type_named(c.type), c.credentials), c.setting) << c.type;
  }
}

TEST(ConnectorTypeTable, EveryTypeAsksItsOwnSetUpQuestions) {
  for (const auto& type : connector_types()) {
    EXPECT_NE(type.setup_questions, nullptr) << type.name;
  }
  // Only dbt is tied to another type, whose name the table must hold.
  for (const auto& type : connector_types()) {
    if (!type.chosen_with) continue;
    EXPECT_EQ(type.name, "dbt");
    EXPECT_NE(connectors::find_connector_type(connector_types(), type.chosen_with->type), nullptr)
        << type.name;
  }
  ASSERT_TRUE(type_named("dbt").chosen_with.has_value());
  EXPECT_EQ(type_named("dbt").chosen_with->type, "snowflake");
}

}  // namespace
}  // namespace corbel::platforms
