#pragma once
// Shared set-up of the model tests: the settings a connector would hand the model code (cual
// account, include set, role), and log capture.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "common/logging.hpp"
#include "snowflake/connector.hpp"
#include "snowflake/model/capabilities.hpp"
#include "snowflake/model/names.hpp"
#include "snowflake/model/rows.hpp"
#include "snowflake/settings.hpp"
#include "support/captured_output.hpp"

namespace corbel::snowflake::model::fixtures {

// The account every test cual carries.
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

// The settings of a connector for the test account with the given include entries (none: no
// include filter).
inline Settings make_settings(std::optional<std::vector<std::string>> include = std::nullopt) {
  return {.cual_account = cual_account(kAccount),
          .include = include ? std::optional<IncludeSet>(expand_include(*include)) : std::nullopt,
          .role = "CORBEL \"ADMIN\""};
}

using corbel::test::captured_log;

}  // namespace corbel::snowflake::model::fixtures
