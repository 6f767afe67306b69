// The listing reads of a fetch (users, roles, databases, schemas) and the object read per schema.

#include "common/error.hpp"
#include "snowflake/model/names.hpp"
#include "snowflake/read/reader.hpp"

namespace corbel::snowflake::read {

using model::filter_included_databases;
using model::filter_included_objects;
using model::filter_included_schemas;
using model::quote_identifier;
using model::SnowflakeDatabase;
using model::SnowflakeObject;
using model::SnowflakeRole;
using model::SnowflakeSchema;
using model::SnowflakeUser;

std::string objects_in_schema_statement(const SnowflakeSchema& schema) {
  return "SHOW OBJECTS IN SCHEMA " + quote_identifier(schema.database_name) + "." +
         quote_identifier(schema.name);
}

void Reader::get_users(std::vector<SnowflakeUser>& target) const {
  target =
      with_context("failed to get users", [&] { return query_rows<SnowflakeUser>("SHOW USERS"); });
}

void Reader::get_roles(std::vector<SnowflakeRole>& target) const {
  target =
      with_context("failed to get roles", [&] { return query_rows<SnowflakeRole>("SHOW ROLES"); });
}

void Reader::get_databases(std::vector<SnowflakeDatabase>& target) const {
  auto rows = with_context("failed to get databases",
                           [&] { return query_rows<SnowflakeDatabase>("SHOW DATABASES"); });
  if (settings_.include) filter_included_databases(rows, settings_.include);
  target = std::move(rows);
}

void Reader::get_schemas(std::vector<SnowflakeSchema>& target) const {
  auto rows = with_context("failed to get schemas",
                           [&] { return query_rows<SnowflakeSchema>("SHOW SCHEMAS IN ACCOUNT"); });
  if (settings_.include) filter_included_schemas(rows, settings_.include);
  target = std::move(rows);
}

void Reader::get_objects_in_schema(const SnowflakeSchema& schema,
                                   const SharedRowsHandle<SnowflakeObject>& target) const {
  auto rows = with_context("failed to get tables", [&] {
    return query_rows<SnowflakeObject>(objects_in_schema_statement(schema));
  });
  if (settings_.include) filter_included_objects(rows, settings_.include);
  target->append(std::move(rows));
}

}  // namespace corbel::snowflake::read
