/*
 * Turns the names of an asset, or of the asset a grant is on, into one string, so that the two can
 * be matched by plain equality. Both sides list the names from the database down and go through
 * the same encoding.
 */
#include "snowflake/model/asset_keys.hpp"

#include <variant>

namespace corbel::snowflake::model {

namespace {

// The names "a.b" and "c" give "3:a.b1:c", while "a" and "b.c" give "1:a3:b.c". Sizes count bytes,
// and a colon or digit inside a name cannot be taken for a boundary.
template <class Names>
std::string length_prefixed_key(const Names& names) {
  std::string key;
  for (std::string_view name : names) {
    key += std::to_string(name.size());
    key += ':';
    key += name;
  }
  return key;
}

}  // namespace

std::string asset_key(std::initializer_list<std::string_view> names) {
  return length_prefixed_key(names);
}

std::string asset_key(const std::vector<std::string>& names) { return length_prefixed_key(names); }

std::string asset_key(const SnowflakeAsset& asset) {
  if (const auto* object = std::get_if<SnowflakeObject>(&asset.value)) {
    return asset_key({object->database_name, object->schema_name, object->name});
  }
  if (const auto* schema = std::get_if<SnowflakeSchema>(&asset.value)) {
    return asset_key({schema->database_name, schema->name});
  }
  return asset_key({std::get<SnowflakeDatabase>(asset.value).name});
}

std::optional<std::vector<std::string>> grant_asset_names(const StandardGrant& grant) {
  // The kind stays out of the key, so a table grant and a view grant with equal names give the
  // same key.
  if (grant.GRANTED_ON == "TABLE" || grant.GRANTED_ON == "VIEW") {
    return std::vector<std::string>{grant.TABLE_CATALOG, grant.TABLE_SCHEMA, grant.NAME};
  }
  if (grant.GRANTED_ON == "SCHEMA")
    return std::vector<std::string>{grant.TABLE_CATALOG, grant.NAME};
  // A database is named by NAME; TABLE_CATALOG may be empty on its rows.
  if (grant.GRANTED_ON == "DATABASE") return std::vector<std::string>{grant.NAME};
  return std::nullopt;
}

std::optional<std::string> grant_asset_key(const StandardGrant& grant) {
  const auto names = grant_asset_names(grant);
  if (!names) return std::nullopt;
  return asset_key(*names);
}

}  // namespace corbel::snowflake::model
