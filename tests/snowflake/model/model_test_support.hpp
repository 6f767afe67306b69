#pragma once
// Shared set-up of the model tests: the process-wide CUAL account, a connector that never talks
// to a platform (it only lends its include set, role and privilege table), and log capture.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "snowflake/connector.hpp"
#include "support/captured_output.hpp"

namespace corbel::snowflake::model::fixtures {

// The account every test locator carries, set before any test runs.
inline constexpr const char* kAccount = "MyAcct";
inline constexpr const char* kPrefix = "snowflake://myacct.snowflakecomputing.com";

inline std::string table_cual(const std::string& db, const std::string& schema,
                              const std::string& table, const std::string& type = "TABLE") {
  return std::string(kPrefix) + "/" + db + "/" + schema + "/" + table + "?type=" + type;
}
inline std::string schema_cual(const std::string& db, const std::string& schema) {
  return std::string(kPrefix) + "/" + db + "/" + schema + "?type=SCHEMA";
}
inline std::string database_cual(const std::string& db) {
  return std::string(kPrefix) + "/" + db + "?type=DATABASE";
}

// A user row with only a name (and the disabled flag).
inline SnowflakeUser user(std::string name, bool disabled = false) {
  SnowflakeUser u;
  u.name = std::move(name);
  u.disabled = disabled;
  return u;
}

// A connector with the given include entries (none: no include filter). Construction reaches
// no server.
inline std::unique_ptr<SnowflakeConnector> make_connector(
    std::optional<std::vector<std::string>> include = std::nullopt) {
  std::map<std::string, nlohmann::json> own;
  if (include) own["include"] = *include;
  const core::connectors::CredentialsMap credentials = {
      {"account", kAccount},         {"role", "CORBEL \"ADMIN\""}, {"user", "corbel"},
      {"warehouse", "WH"},           {"private_key", "not used"},  {"public_key_fp", "not used"},
      {"url", "http://127.0.0.1:9/"}};
  return SnowflakeConnector::create(core::connectors::ConnectorConfig("snowflake", std::move(own)),
                                    credentials, std::nullopt, std::nullopt, {});
}

using corbel::test::captured_log;

}  // namespace corbel::snowflake::model::fixtures
