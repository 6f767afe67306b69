// The listing reads of a fetch (users, roles, databases, schemas) and the object read per schema.

#include "common/error.hpp"
#include "snowflake/model/names.hpp"
#include "snowflake/read/reader.hpp"

namespace corbel::snowflake::read {

std::string objects_in_schema_statement(const model::SnowflakeSchema& schema) {
  return "SHOW OBJECTS IN SCHEMA " + model::quote_identifier(schema.database_name) + "." +
         model::quote_identifier(schema.name);
}

void Reader::get_users(std::vector<model::SnowflakeUser>& target) const {
  target = with_context("failed to get users",
                        [&] { return query_rows<model::SnowflakeUser>("SHOW USERS"); });
}

void Reader::get_roles(std::vector<model::SnowflakeRole>& target) const {
  target = with_context("failed to get roles",
                        [&] { return query_rows<model::SnowflakeRole>("SHOW ROLES"); });
}

void Reader::get_databases(std::vector<model::SnowflakeDatabase>& target) const {
  auto rows = with_context("failed to get databases",
                           [&] { return query_rows<model::SnowflakeDatabase>("SHOW DATABASES"); });
  if (settings_.include) model::filter_included_databases(rows, settings_.include);
  target = std::move(rows);
}

void Reader::get_schemas(std::vector<model::SnowflakeSchema>& target) const {
  auto rows = with_context("failed to get schemas", [&] {
    return query_rows<model::SnowflakeSchema>("SHOW SCHEMAS IN ACCOUNT");
  });
  if (settings_.include) model::filter_included_schemas(rows, settings_.include);
  target = std::move(rows);
}

void Reader::get_objects_in_schema(const model::SnowflakeSchema& schema,
                                   const SharedRowsHandle<model::SnowflakeObject>& target) const {
  auto rows = with_context("failed to get tables", [&] {
    return query_rows<model::SnowflakeObject>(objects_in_schema_statement(schema));
  });
  if (settings_.include) model::filter_included_objects(rows, settings_.include);
  target->append(std::move(rows));
}

}  // namespace corbel::snowflake::read
