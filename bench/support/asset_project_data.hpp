#pragma once
// The connector data of a warehouse-shaped project for benchmarks of the project files and the
// graph build: databases of schemas of tables, roles, users in two roles each, a reading policy and
// a future grant per schema, and a writing policy on every tenth table. Deterministic for a given
// size.

#include <cstddef>
#include <string>
#include <vector>

#include "core/connectors/connector_data.hpp"

namespace corbel::bench {

struct AssetProjectSize {
  std::size_t tables = 50'000;
  std::size_t schemas = 500;
  std::size_t databases = 5;
  std::size_t roles = 1'000;
  std::size_t users = 10'000;

  // The full size divided by `divisor` (at least one database).
  static AssetProjectSize full_divided_by(std::size_t divisor);
};

// The asset hierarchy of a warehouse, appended to `data.assets`: the databases "DB_<d>", then the
// schemas "SCHEMA_<s>" (schema s in database s % databases), then the tables "TABLE_<t>" (table t
// in schema t % schemas), each with its parent and child links and a cual that starts with
// `cual_prefix`. Gives the cuals of the schemas and of the tables, by number.
struct WarehouseAssets {
  std::vector<std::string> schemas;
  std::vector<std::string> tables;
};
WarehouseAssets add_warehouse_assets(core::connectors::ConnectorData& data,
                                     const std::string& cual_prefix, std::size_t databases,
                                     std::size_t schemas, std::size_t tables);

// Every schema has a role ("ROLE_<n>") reading all its tables and a future grant of SELECT on its
// tables to that role (so those reads are implied and not written); every tenth table is also
// writable by another role and one user ("USER_<n>", e-mail "user<n>@example.com"); users are
// members of two roles. Asset cuals start with `cual_prefix`.
core::connectors::ConnectorData generate_asset_project_data(const AssetProjectSize& size,
                                                            const std::string& cual_prefix);

}  // namespace corbel::bench
