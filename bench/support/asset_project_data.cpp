/*
 * Builds the data of a synthetic warehouse project from index arithmetic alone, with no random
 * source, so equal sizes and prefixes give equal results. generate_asset_project_data fills roles
 * and users first, then has add_warehouse_assets append the asset hierarchy, and uses the cuals it
 * gives back to write the policies and future grants. Remainders decide which parent, role or user
 * belongs to which number, so a count used as a divisor must not be zero while there is something
 * to spread over it.
 */
#include "support/asset_project_data.hpp"

#include <algorithm>
#include <utility>
#include <vector>

namespace corbel::bench {

namespace model = core::model;
namespace connectors = core::connectors;
using core::model::cual::Cual;

// Each count rounds down: a divisor of 4 gives 12'500 tables, 125 schemas, 1 database, 250 roles
// and 2'500 users. Keep the divisor between 1 and 500, so that at least one schema is left to hold
// the tables.
AssetProjectSize AssetProjectSize::full_divided_by(std::size_t divisor) {
  AssetProjectSize full;
  return {full.tables / divisor, full.schemas / divisor, std::max<std::size_t>(1, 5 / divisor),
          full.roles / divisor, full.users / divisor};
}

WarehouseAssets add_warehouse_assets(connectors::ConnectorData& data,
                                     const std::string& cual_prefix, std::size_t databases,
                                     std::size_t schemas, std::size_t tables) {
  auto cual_value = [&](const std::string& path, const char* type) {
    return cual_prefix + "/" + path + "?type=" + type;
  };
  // The data may already hold assets, so positions count from here: database d is at first + d and
  // schema s at first + databases + s. The parent links below rely on this order.
  const std::size_t first = data.assets.size();
  data.assets.reserve(first + databases + schemas + tables);
  WarehouseAssets made;
  for (std::size_t d = 0; d < databases; ++d) {
    connectors::RawAsset db;
    db.cual = Cual(cual_value("DB_" + std::to_string(d), "DATABASE"));
    db.name = "DB_" + std::to_string(d);
    db.asset_type = model::AssetType{"DATABASE"};
    data.assets.push_back(std::move(db));
  }
  std::vector<std::string> schema_paths(schemas);
  made.schemas.resize(schemas);
  for (std::size_t s = 0; s < schemas; ++s) {
    const std::size_t d = s % databases;
    schema_paths[s] = "DB_" + std::to_string(d) + "/SCHEMA_" + std::to_string(s);
    made.schemas[s] = cual_value(schema_paths[s], "SCHEMA");
    connectors::RawAsset schema;
    schema.cual = Cual(made.schemas[s]);
    schema.name = "SCHEMA_" + std::to_string(s);
    schema.asset_type = model::AssetType{"SCHEMA"};
    schema.child_of = {cual_value("DB_" + std::to_string(d), "DATABASE")};
    data.assets[first + d].parent_of.insert(made.schemas[s]);
    data.assets.push_back(std::move(schema));
  }
  made.tables.resize(tables);
  for (std::size_t t = 0; t < tables; ++t) {
    const std::size_t s = t % schemas;
    // With 500 schemas and 5 databases, table 1234 falls in schema 234 and that in database 4,
    // which gives the path DB_4/SCHEMA_234/TABLE_1234.
    made.tables[t] = cual_value(schema_paths[s] + "/TABLE_" + std::to_string(t), "TABLE");
    connectors::RawAsset table;
    table.cual = Cual(made.tables[t]);
    table.name = "TABLE_" + std::to_string(t);
    table.asset_type = model::AssetType{"TABLE"};
    table.child_of = {made.schemas[s]};
    data.assets[first + databases + s].parent_of.insert(made.tables[t]);
    data.assets.push_back(std::move(table));
  }
  return made;
}

connectors::ConnectorData generate_asset_project_data(const AssetProjectSize& size,
                                                      const std::string& cual_prefix) {
  connectors::ConnectorData data;
  data.cual_prefix = cual_prefix;
  auto role = [](std::size_t r) { return "ROLE_" + std::to_string(r); };
  auto user = [](std::size_t u) { return "USER_" + std::to_string(u); };

  data.groups.resize(size.roles);
  for (std::size_t r = 0; r < size.roles; ++r) data.groups[r].name = role(r);
  data.users.resize(size.users);
  for (std::size_t u = 0; u < size.users; ++u) {
    auto& entry = data.users[u];
    entry.name = user(u);
    entry.identifiers = {model::UserIdentifier::email("user" + std::to_string(u) + "@example.com")};
    // User 10 joins roles 10 and 73. The two numbers differ by 6u + 3, which is odd, so they
    // cannot coincide when the number of roles is even.
    for (std::size_t r : {u % size.roles, (u * 7 + 3) % size.roles}) {
      entry.member_of.insert(role(r));
      data.groups[r].includes_users.insert(entry.name);
    }
  }

  const auto hierarchy =
      add_warehouse_assets(data, cual_prefix, size.databases, size.schemas, size.tables);
  const auto& tables = hierarchy.tables;

  for (std::size_t s = 0; s < size.schemas; ++s) {
    connectors::RawPolicy read;
    read.name = "READ_" + std::to_string(s);
    read.privileges = {"SELECT"};
    read.granted_to_groups = {role(s % size.roles)};
    // Steps through the tables of schema s alone: with 500 schemas, schema 3 governs tables 3,
    // 503, 1003 and so on.
    for (std::size_t t = s; t < size.tables; t += size.schemas)
      read.governs_assets.insert(tables[t]);
    data.policies.push_back(std::move(read));
    connectors::RawDefaultPolicy future;
    future.root_asset = Cual(hierarchy.schemas[s]);
    future.matching_path = "/*";
    future.target_type = model::AssetType{"TABLE"};
    future.grantee = connectors::RawDefaultPolicyGrantee::group(role(s % size.roles));
    future.privileges = {"SELECT"};
    data.default_policies.push_back(std::move(future));
  }
  for (std::size_t t = 0; t < size.tables; t += 10) {
    connectors::RawPolicy write;
    write.name = "WRITE_" + std::to_string(t);
    write.privileges = {"INSERT", "UPDATE"};
    write.governs_assets = {tables[t]};
    // At full size the reader's number ends in 0 for these tables and the writer's in 1, so they
    // differ: table 10 is read by role 10 and written by role 71.
    write.granted_to_groups = {role((t * 7 + 1) % size.roles)};
    write.granted_to_users = {user(t % size.users)};
    data.policies.push_back(std::move(write));
  }
  return data;
}

}  // namespace corbel::bench
