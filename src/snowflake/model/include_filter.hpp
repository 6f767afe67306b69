#pragma once
// The include set of a connector and the filters it applies to listed databases, schemas and
// objects.

#include <compare>
#include <initializer_list>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "snowflake/model/rows.hpp"

namespace corbel::snowflake::model {

// An include entry, or a leading part of one: the names it is made of (database, schema,
// object). When its last name ended in an unquoted "*", `prefix` is set and that name holds the
// text before the "*": the pattern takes every name that starts with it, and what lies below.
struct IncludePattern {
  std::vector<std::string> names;
  bool prefix = false;
  auto operator<=>(const IncludePattern&) const = default;
};

using IncludeSet = std::set<IncludePattern>;

// The patterns of every entry and of each of its leading parts: SALES.PUBLIC.ORDERS gives SALES,
// SALES.PUBLIC and SALES.PUBLIC.ORDERS. An entry is cut at each "." outside double quotes; a name
// in double quotes is taken as it is, "" standing for a quote, as in SQL ("dot.db".PUBLIC is the
// schema PUBLIC of the database dot.db). A "*" is a pattern only at the end of an unquoted name;
// empty names stay (A..B is the names A, "" and B). Names are compared as written, without case
// folding. Error: a quote that is not closed, or text between a closing quote and the next ".".
IncludeSet expand_include(const std::vector<std::string>& entries);

// True without an include set; false for an empty set; otherwise true when a pattern matches the
// names: one without `prefix` when it holds the same names, one with `prefix` when the names
// before its last are the same and the next name starts with its last (byte-wise).
bool is_included(const std::optional<IncludeSet>& include, const std::vector<std::string>& names);
bool is_included(const std::optional<IncludeSet>& include,
                 std::initializer_list<std::string_view> names);

// Remove, in place and keeping the order, the records whose names the include set rejects
// (database; database, schema; database, schema, object).
void filter_included_databases(std::vector<SnowflakeDatabase>& databases,
                               const std::optional<IncludeSet>& include);
void filter_included_schemas(std::vector<SnowflakeSchema>& schemas,
                             const std::optional<IncludeSet>& include);
void filter_included_objects(std::vector<SnowflakeObject>& objects,
                             const std::optional<IncludeSet>& include);

}  // namespace corbel::snowflake::model
