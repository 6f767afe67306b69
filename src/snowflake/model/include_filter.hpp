#pragma once
// The include set of a connector and the filters it applies to listed databases, schemas and
// objects.

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "snowflake/model/rows.hpp"

namespace corbel::snowflake::model {

using IncludeSet = std::set<std::string>;

// Every entry and each of its leading parts up to a "." (SALES.PUBLIC.ORDERS gives SALES,
// SALES.PUBLIC and SALES.PUBLIC.ORDERS). No quoting is recognised; empty parts stay.
IncludeSet expand_include(const std::vector<std::string>& entries);

// True without an include set; false for an empty set; otherwise true when an entry matches: an
// entry ending in "*" when the text before that "*" is a byte-wise prefix of the key, any other
// entry when it equals the key.
bool is_included(const std::optional<IncludeSet>& include, std::string_view key);

// Remove, in place and keeping the order, the records whose key the include set rejects (keys:
// name; database.schema; database.schema.object).
void filter_included_databases(std::vector<SnowflakeDatabase>& databases,
                               const std::optional<IncludeSet>& include);
void filter_included_schemas(std::vector<SnowflakeSchema>& schemas,
                             const std::optional<IncludeSet>& include);
void filter_included_objects(std::vector<SnowflakeObject>& objects,
                             const std::optional<IncludeSet>& include);

}  // namespace corbel::snowflake::model
