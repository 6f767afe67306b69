// The privilege names each Snowflake object type knows.

#include "snowflake/model/capabilities.hpp"

#include <string>
#include <unordered_set>

namespace corbel::snowflake::model {

core::connectors::ConnectorCapabilities connector_capabilities() {
  using core::connectors::ReadCapability;
  using core::connectors::WriteCapability;
  const std::unordered_set<std::string> table_or_view = {
      "OWNERSHIP", "SELECT", "INSERT", "UPDATE", "DELETE", "TRUNCATE", "REFERENCES", "REBUILD"};
  core::connectors::ConnectorCapabilities capabilities;
  capabilities.read = {ReadCapability::users(), ReadCapability::groups(), ReadCapability::assets(),
                       ReadCapability::policies(true)};
  capabilities.write = {WriteCapability::groups(true), WriteCapability::policies(true)};
  capabilities.asset_privileges = {
      {"DATABASE",
       {"MODIFY", "MONITOR", "USAGE", "CREATE SCHEMA", "OWNERSHIP", "IMPORTED PRIVILEGES",
        "REFERENCE_USAGE"}},
      {"SCHEMA",
       {"OWNERSHIP",
        "MODIFY",
        "MONITOR",
        "USAGE",
        "CREATE EXTERNAL TABLE",
        "CREATE FILE FORMAT",
        "CREATE FUNCTION",
        "CREATE MASKING POLICY",
        "CREATE MATERIALIZED VIEW",
        "CREATE PASSWORD POLICY",
        "CREATE PIPE",
        "CREATE PROCEDURE",
        "CREATE ROW ACCESS POLICY",
        "CREATE SESSION POLICY",
        "CREATE SEQUENCE",
        "CREATE STAGE",
        "CREATE STREAM",
        "CREATE TAG",
        "CREATE TABLE",
        "CREATE TASK",
        "CREATE VIEW",
        "ADD SEARCH OPTIMIZATION",
        "CREATE TEMPORARY TABLE"}},
      {"TABLE", table_or_view},
      {"VIEW", table_or_view},
  };
  return capabilities;
}

}  // namespace corbel::snowflake::model
