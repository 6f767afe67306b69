#pragma once
// Tableau's display names of database tables ("[SCHEMA].[TABLE]", "[DB].[SCHEMA].[TABLE]",
// "schema.table") as the name parts Snowflake's own cuals write.

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tableau/model/sql_identifiers.hpp"

namespace corbel::tableau::model {

// The parts of a name, outermost first, or the reason it cannot be read.
struct CleanedTableName {
  std::variant<std::vector<std::string>, std::string> value;

  bool ok() const { return value.index() == 0; }
  const std::vector<std::string>& parts() const { return std::get<0>(value); }
  const std::string& error() const { return std::get<1>(value); }
};

// The bracket form is rewritten into double-quoted identifiers, the name is read as the select
// item of "SELECT <name> from table_1;", and each identifier is rendered by
// `quote_identifier_parts`. The errors: "unable to parse identifier name for <rewritten name>",
// "didn't find identifer", "unreadable table name" (a wildcard or an alias) and "expected compound
// identifier" (any other expression).
CleanedTableName clean_table_name(std::string_view full_name);

// Each identifier's text, upper-cased by the Unicode rules unless it was quoted, with every double
// quote doubled.
std::vector<std::string> quote_identifier_parts(const std::vector<SqlIdentifier>& identifiers);

}  // namespace corbel::tableau::model
