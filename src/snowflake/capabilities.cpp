// The privilege names each Snowflake object type knows.

#include "snowflake/connector.hpp"

namespace corbel::snowflake {

std::map<std::string, std::set<std::string>> SnowflakeConnector::asset_privileges() {
  const std::set<std::string> table_or_view = {"OWNERSHIP", "SELECT",   "INSERT",     "UPDATE",
                                               "DELETE",    "TRUNCATE", "REFERENCES", "REBUILD"};
  return {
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
}

}  // namespace corbel::snowflake
