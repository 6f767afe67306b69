#pragma once
// Keys of databases, schemas and objects made of their names. The dotted name ("a.b.c") is no
// key: database "a.b" with schema "c" and database "a" with schema "b.c" share it, and so do a
// database whose name holds a dot and a schema. A key holds each name with its length.

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "snowflake/model/names.hpp"
#include "snowflake/model/rows.hpp"

namespace corbel::snowflake::model {

// The key of the names, database first, then schema, then object.
std::string asset_key(std::initializer_list<std::string_view> names);
std::string asset_key(const std::vector<std::string>& names);

std::string asset_key(const SnowflakeAsset& asset);

// The names of a grant's asset (database; database, schema; database, schema, object); none for
// a kind that is not accepted.
std::optional<std::vector<std::string>> grant_asset_names(const StandardGrant& grant);
// The key of a grant's asset; none for a kind that is not accepted.
std::optional<std::string> grant_asset_key(const StandardGrant& grant);

}  // namespace corbel::snowflake::model
