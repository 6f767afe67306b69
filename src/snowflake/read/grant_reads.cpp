// The grant reads of a fetch: privilege grants of the account, grants of each role, future
// grants of each schema and database.

#include "common/error.hpp"
#include "common/logging.hpp"
#include "snowflake/model/names.hpp"
#include "snowflake/read/reader.hpp"

namespace corbel::snowflake::read {

std::string grants_of_role_statement(const model::SnowflakeRole& role) {
  return "SHOW GRANTS OF ROLE " + model::quote_identifier(role.name);
}

std::string future_grants_in_schema_statement(const model::SnowflakeSchema& schema) {
  return "SHOW FUTURE GRANTS IN SCHEMA " + model::quote_identifier(schema.database_name) + "." +
         model::quote_identifier(schema.name);
}

std::string future_grants_in_database_statement(const model::SnowflakeDatabase& database) {
  return "SHOW FUTURE GRANTS IN DATABASE " + model::quote_identifier(database.name);
}

void Reader::get_standard_grants(const SharedRowsHandle<model::StandardGrant>& target,
                                 progress::Reporter& reporter) const {
  std::vector<model::StandardGrant> rows;
  try {
    rows = query_rows<model::StandardGrant>(kStandardGrantsStatement, reporter);
  } catch (const std::exception& error) {
    logging::error("corbel_snowflake", "failed to get privilege grants -- error: {}", error.what());
    std::throw_with_nested(Error("failed to get privilege grants"));
  }
  target->append(std::move(rows));
}

void Reader::get_grants_of_role(const model::SnowflakeRole& role,
                                const SharedRowsHandle<model::RoleGrant>& target) const {
  auto rows = with_context("failed to get grants of role " + role.name, [&] {
    return query_rows<model::RoleGrant>(grants_of_role_statement(role));
  });
  target->append(std::move(rows));
}

void Reader::get_future_grants_in_schema(const model::SnowflakeSchema& schema,
                                         const SharedRowsHandle<model::FutureGrant>& target) const {
  auto rows = with_context("failed to get future grants on schema " + schema.name, [&] {
    return query_rows<model::FutureGrant>(future_grants_in_schema_statement(schema));
  });
  target->append(std::move(rows));
}

void Reader::get_future_grants_in_database(
    const model::SnowflakeDatabase& database,
    const SharedRowsHandle<model::FutureGrant>& target) const {
  auto rows = with_context("failed to get future grants on database " + database.name, [&] {
    return query_rows<model::FutureGrant>(future_grants_in_database_statement(database));
  });
  target->append(std::move(rows));
}

}  // namespace corbel::snowflake::read
