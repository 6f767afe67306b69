// The grant reads of a fetch: privilege grants of the account, grants of each role, future
// grants of each schema and database.

#include "common/error.hpp"
#include "snowflake/events.hpp"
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

void Reader::get_standard_grants(const SharedRowsHandle<StandardGrant>& target) const {
  std::vector<StandardGrant> rows;
  try {
    rows = query_rows<StandardGrant>(kStandardGrantsStatement);
  } catch (const std::exception& error) {
    events::emit(sink_, events::PrivilegeGrantsUnread{.error = error.what()});
    std::throw_with_nested(Error("failed to get privilege grants"));
  }
  // The view also lists grants to database roles, applications, application roles and instance
  // roles; their names are not account roles' or users' names, so they are left out. Grants to
  // users are the users' own.
  const std::size_t listed = rows.size();
  SkippedRows others;
  std::erase_if(rows, [&](const StandardGrant& grant) {
    if (model::grantee_kind(grant.GRANTED_TO) != model::GranteeKind::Other) return false;
    others.add(grant.GRANTED_TO);
    return true;
  });
  // When nothing is kept of a view that had rows, the grantee kinds are likely written in a way
  // this reader does not know: every cell of the graph would be denied, so it must be said loudly.
  const bool nothing_kept = listed > 0 && rows.empty();
  for (const auto& [kind, count] : others.counts()) {
    events::emit(sink_, events::OtherGranteeGrantsSkipped{
                            .grantee_kind = kind, .count = count, .nothing_kept = nothing_kept});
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
