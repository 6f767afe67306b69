#pragma once
// A small access graph whose matrix repeats itself the way a real account's does: one "no usage
// on the parent" cell for most (user, table) pairs, a role's cell shared by its members, rows
// equal between users, besides cells of every mode, reasons in several orders, an empty cell and
// a user without a row. Deterministic: a file written from it is kept as test data.

#include <string>
#include <vector>

#include "core/graph/access_graph.hpp"
#include "graph_fixtures.hpp"

namespace corbel::core::graph::fixtures {

inline AccessGraph shared_cells_graph() {
  Graph store;
  std::vector<NodeIndex> users;
  for (int i = 0; i < 7; ++i) users.push_back(add(store, user_node("u" + std::to_string(i))));
  NodeIndex db = add(store, asset_node("sf", {"DB"}, "DATABASE"));
  std::vector<NodeIndex> schemas;
  std::vector<NodeIndex> objects;
  for (int s = 0; s < 2; ++s) {
    const std::string schema = "S" + std::to_string(s);
    schemas.push_back(add(store, asset_node("sf", {"DB", schema}, "SCHEMA")));
    for (int t = 0; t < 5; ++t) {
      const bool view = t % 2 == 1;
      objects.push_back(add(store, asset_node("sf", {"DB", schema, "T" + std::to_string(t)},
                                              view ? "VIEW" : "TABLE")));
    }
  }
  NodeIndex workbook = add(store, asset_node("tab", {"site", "wb"}, "Workbook"));

  const std::string no_parent = "User does not have usage on the parent db and schema.";
  const EffectivePermissionSet unreachable_table{
      EffectivePermission("SELECT", PermissionMode::deny(), {no_parent}),
      EffectivePermission("INSERT", PermissionMode::deny(), {no_parent}),
      EffectivePermission("DELETE", PermissionMode::deny(), {no_parent})};
  const EffectivePermissionSet unreachable_view{
      EffectivePermission("SELECT", PermissionMode::deny(), {no_parent})};
  const EffectivePermissionSet role_select{
      EffectivePermission("SELECT", PermissionMode::allow(), {"Explicitly granted."})};
  const EffectivePermissionSet public_select{
      EffectivePermission("SELECT", PermissionMode::allow(), {"Granted to PUBLIC."})};
  const EffectivePermissionSet usage{
      EffectivePermission("USAGE", PermissionMode::allow(), {"Explicitly granted."})};

  GraphMatrix matrix;
  for (std::size_t u = 0; u < users.size(); ++u) {
    if (u == 6) break;  // the last user has no row
    auto& row = matrix[UserIndex{users[u]}];
    row[AssetIndex{db}] = u < 4 ? usage : EffectivePermissionSet{};
    for (std::size_t s = 0; s < schemas.size(); ++s) {
      // Users 0 and 1 reach both schemas, 2 and 3 only the first, the others none.
      const bool reach = u < 2 || (u < 4 && s == 0);
      row[AssetIndex{schemas[s]}] = reach ? usage : EffectivePermissionSet{};
      for (std::size_t t = 0; t < 5; ++t) {
        const NodeIndex object = objects[s * 5 + t];
        const bool view = t % 2 == 1;
        if (!reach) {
          row[AssetIndex{object}] = view ? unreachable_view : unreachable_table;
        } else if (t == 0) {
          row[AssetIndex{object}] = role_select;
        } else if (t == 2) {
          row[AssetIndex{object}] = public_select;
        } else {
          row[AssetIndex{object}] = EffectivePermissionSet{};
        }
      }
    }
  }
  // Cells that only one user holds: other modes, several reasons, reasons in another order.
  matrix[UserIndex{users[0]}][AssetIndex{workbook}] = {
      EffectivePermission("Read", PermissionMode::allow(), {"owner", "project leader"}),
      EffectivePermission("Write", PermissionMode::other_mode("maybe"), {}),
      EffectivePermission("Delete", PermissionMode::none(), {})};
  matrix[UserIndex{users[1]}][AssetIndex{workbook}] = {
      EffectivePermission("Read", PermissionMode::allow(), {"project leader", "owner"})};
  matrix[UserIndex{users[2]}][AssetIndex{objects[0]}] = {
      EffectivePermission("SELECT", PermissionMode::allow(), {"Explicitly granted."}),
      EffectivePermission("INSERT", PermissionMode::allow(), {"caf\xC3\xA9"})};

  translate::Translator translator;
  translator.cual_prefixes.insert(std::string("snowflake://acct"), "sf");
  return AccessGraph(std::move(store), EdgeSet{}, std::nullopt, std::move(matrix),
                     std::move(translator));
}

}  // namespace corbel::core::graph::fixtures
