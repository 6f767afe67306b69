// The grant reads of a fetch: privilege grants of the account, grants of each role, future
// grants of each schema and database.

#include "common/error.hpp"
#include "common/logging.hpp"
#include "snowflake/log_targets.hpp"
#include "snowflake/model/names.hpp"
#include "snowflake/read/reader.hpp"

namespace corbel::snowflake::read {

using model::FutureGrant;
using model::quote_identifier;
using model::RoleGrant;
using model::SnowflakeDatabase;
using model::SnowflakeRole;
using model::SnowflakeSchema;
using model::StandardGrant;

std::string grants_of_role_statement(const SnowflakeRole& role) {
  return "SHOW GRANTS OF ROLE " + quote_identifier(role.name);
}

std::string future_grants_in_schema_statement(const SnowflakeSchema& schema) {
  return "SHOW FUTURE GRANTS IN SCHEMA " + quote_identifier(schema.database_name) + "." +
         quote_identifier(schema.name);
}

std::string future_grants_in_database_statement(const SnowflakeDatabase& database) {
  return "SHOW FUTURE GRANTS IN DATABASE " + quote_identifier(database.name);
}

void Reader::get_standard_grants(const SharedRowsHandle<StandardGrant>& target,
                                 progress::Reporter& reporter) const {
  std::vector<StandardGrant> rows;
  try {
    rows = query_rows<StandardGrant>(kStandardGrantsStatement, reporter);
  } catch (const std::exception& error) {
    logging::error(log_targets::kSnowflake, "failed to get privilege grants -- error: {}",
                   error.what());
    std::throw_with_nested(Error("failed to get privilege grants"));
  }
  // The view also lists grants to database roles, applications, application roles, instance
  // roles and users; their names are not account roles' names, so they are left out.
  SkippedRows others;
  std::erase_if(rows, [&](const StandardGrant& grant) {
    if (grant.GRANTED_TO == model::kGrantedToAccountRole) return false;
    others.add(grant.GRANTED_TO);
    return true;
  });
  for (const auto& [kind, count] : others.counts()) {
    logging::debug(log_targets::kSnowflake,
                   "skipping {} privilege {} granted to {} (not an account role)", count,
                   count == 1 ? "grant" : "grants", kind);
  }
  target->append(std::move(rows));
}

void Reader::get_grants_of_role(const SnowflakeRole& role,
                                const SharedRowsHandle<RoleGrant>& target) const {
  auto rows = with_context("failed to get grants of role " + role.name,
                           [&] { return query_rows<RoleGrant>(grants_of_role_statement(role)); });
  target->append(std::move(rows));
}

void Reader::get_future_grants_in_schema(const SnowflakeSchema& schema,
                                         const SharedRowsHandle<FutureGrant>& target) const {
  auto rows = with_context("failed to get future grants on schema " + schema.name, [&] {
    return query_rows<FutureGrant>(future_grants_in_schema_statement(schema));
  });
  target->append(std::move(rows));
}

void Reader::get_future_grants_in_database(const SnowflakeDatabase& database,
                                           const SharedRowsHandle<FutureGrant>& target) const {
  auto rows = with_context("failed to get future grants on database " + database.name, [&] {
    return query_rows<FutureGrant>(future_grants_in_database_statement(database));
  });
  target->append(std::move(rows));
}

}  // namespace corbel::snowflake::read
