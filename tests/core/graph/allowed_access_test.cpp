// The matrix queries that count only Allow permissions.

#include <gtest/gtest.h>

#include "core/graph/build/graph_editor.hpp"
#include "core/graph/matrix_sharing.hpp"
#include "core/graph/queries/access.hpp"
#include "graph_fixtures.hpp"

namespace corbel::core::graph {

// The graph is made of the model's names, nodes and edges.
using namespace corbel::core::model;
using namespace corbel::core::graph::queries;
namespace {

using namespace fixtures;

EffectivePermission perm(const std::string& privilege, PermissionMode mode) {
  return EffectivePermission(privilege, std::move(mode), {"r"});
}

class AllowedAccess : public ::testing::Test {
 protected:
  void SetUp() override {
    Graph& g = build::GraphEditor(graph_).store();
    u_ = UserIndex{add(g, user_node("u"))};
    v_ = UserIndex{add(g, user_node("v"))};
    w_ = UserIndex{add(g, user_node("w"))};
    for (const char* name : {"A", "B", "C"}) {
      assets_.push_back(AssetIndex{add(g, asset_node("sf", {name}, "TABLE"))});
    }
    auto& m = build::GraphEditor(graph_).effective_permissions();
    // u: SELECT Allow and INSERT Deny on A, Allow on B; v: Deny on A, Other on B, Allow on C;
    // w: None on A only.
    m[u_][assets_[0]] = {perm("SELECT", PermissionMode::allow()),
                         perm("INSERT", PermissionMode::deny())};
    m[u_][assets_[1]] = {perm("SELECT", PermissionMode::allow())};
    m[v_][assets_[0]] = {perm("SELECT", PermissionMode::deny())};
    m[v_][assets_[1]] = {perm("SELECT", PermissionMode::other_mode("maybe"))};
    m[v_][assets_[2]] = {perm("SELECT", PermissionMode::allow())};
    m[w_][assets_[0]] = {perm("SELECT", PermissionMode::none())};
  }

  AccessGraph graph_;
  UserIndex u_, v_, w_;
  std::vector<AssetIndex> assets_;
};

TEST_F(AllowedAccess, RowsAndColumnsKeepOnlyAllowPermissions) {
  auto row = queries::user_allowed_assets(graph_, u_);
  ASSERT_EQ(row.size(), 2u);
  EXPECT_EQ(row.at(assets_[0]), (EffectivePermissionSet{perm("SELECT", PermissionMode::allow())}));
  EXPECT_EQ(queries::user_allowed_assets(graph_, v_).size(), 1u);
  EXPECT_TRUE(queries::user_allowed_assets(graph_, w_).empty());
  EXPECT_TRUE(queries::user_allowed_assets(graph_, UserIndex{assets_[0].index}).empty());

  auto column = queries::users_allowed_on_asset(graph_, assets_[0]);
  ASSERT_EQ(column.size(), 1u);
  EXPECT_EQ(column.at(u_), (EffectivePermissionSet{perm("SELECT", PermissionMode::allow())}));
  EXPECT_TRUE(queries::users_allowed_on_asset(graph_, AssetIndex{u_.index}).empty());
}

TEST_F(AllowedAccess, UsersOfASetOfAssetsWhicheverSideIsSmaller) {
  using Found = std::unordered_map<UserIndex, std::set<AssetIndex>>;
  // One asset asked for: the lookups go from the asset list into each row.
  EXPECT_EQ(queries::users_allowed_on_assets(graph_, {assets_[0]}), (Found{{u_, {assets_[0]}}}));
  // More assets than a row holds: each row is walked instead. A repeated asset counts once.
  EXPECT_EQ(
      queries::users_allowed_on_assets(graph_, {assets_[0], assets_[1], assets_[2], assets_[1]}),
      (Found{{u_, {assets_[0], assets_[1]}}, {v_, {assets_[2]}}}));
  EXPECT_TRUE(queries::users_allowed_on_assets(graph_, {}).empty());
}

// Rows in the shared form, as a fetch leaves them: rows over one layout with defaults and
// exceptions, rows that are one block, a row with keys outside its layout and an empty row. The
// answer for each list of assets is the one read cell by cell from the plain rows.
TEST(AllowedAccessShared, UsersOfASetOfAssetsAreThoseOfThePlainRows) {
  AccessGraph graph;
  Graph& g = build::GraphEditor(graph).store();
  std::vector<UserIndex> users;
  for (const char* name : {"u1", "u2", "u3", "u4", "u5", "u6"}) {
    users.push_back(UserIndex{add(g, user_node(name))});
  }
  std::vector<AssetIndex> assets;
  for (const char* name : {"T1", "T2", "T3", "T4"}) {
    assets.push_back(AssetIndex{add(g, asset_node("sf", {name}, "TABLE"))});
  }
  for (const char* name : {"V1", "V2"}) {
    assets.push_back(AssetIndex{add(g, asset_node("sf", {name}, "VIEW"))});
  }
  const EffectivePermissionSet allow{perm("SELECT", PermissionMode::allow())};
  const EffectivePermissionSet deny{perm("SELECT", PermissionMode::deny())};
  const EffectivePermissionSet mixed{perm("SELECT", PermissionMode::deny()),
                                     perm("INSERT", PermissionMode::allow())};
  using Plain = EffectivePermissionRow<AssetIndex>;
  // u1 and u2: tables allowed but T2, views denied but V2 (defaults with an exception each);
  // u3: the same keys, all denied; u4: two tables of a layout of their own; u5: u1's row and a
  // key outside its layout; u6: no cells.
  Plain first;
  for (std::size_t i = 0; i < assets.size(); ++i) first.emplace(assets[i], i < 4 ? allow : deny);
  first[assets[1]] = deny;
  first[assets[5]] = mixed;
  Plain all_denied;
  for (AssetIndex asset : assets) all_denied.emplace(asset, deny);
  Plain two{{assets[2], allow}, {assets[3], mixed}};
  std::unordered_map<UserIndex, Plain> plain{
      {users[0], first}, {users[1], first}, {users[2], all_denied}, {users[3], two}};

  auto sharer = matrix_row_sharer(graph.graph());
  auto& matrix = build::GraphEditor(graph).effective_permissions();
  for (const auto& [user, row] : plain) matrix.emplace(user, sharer.share_once(row));
  ASSERT_TRUE(matrix.at(users[0]).shares_with(matrix.at(users[1])));
  Plain fifth{{assets[0], deny}, {assets[1], deny}, {assets[2], deny},
              {assets[3], deny}, {assets[4], deny}, {assets[5], deny}};
  matrix.emplace(users[4], sharer.share(fifth));
  const AssetIndex outside{users[5].index};  // not among the row's keys
  matrix.at(users[4])[outside] = allow;
  fifth.emplace(outside, allow);
  plain.emplace(users[4], fifth);
  matrix.emplace(users[5], CellRow<AssetIndex>());
  ASSERT_TRUE(matrix.at(users[4]).has_extra());

  using Found = std::unordered_map<UserIndex, std::set<AssetIndex>>;
  const std::vector<std::vector<AssetIndex>> lists = {
      {assets[0]},
      {assets[1]},
      {assets[5], assets[2]},
      {assets[0], assets[1], assets[2], assets[3], assets[4], assets[5], assets[1]},
      {assets[4], outside},
      {outside, assets[3], assets[5], assets[0], assets[2], assets[1], assets[4], outside},
  };
  for (std::size_t i = 0; i < lists.size(); ++i) {
    SCOPED_TRACE("list " + std::to_string(i));
    Found expected;
    for (const auto& [user, row] : plain) {
      for (AssetIndex asset : lists[i]) {
        auto cell = row.find(asset);
        if (cell == row.end()) continue;
        for (const auto& p : cell->second) {
          if (p.mode.kind == PermissionMode::Kind::Allow) expected[user].insert(asset);
        }
      }
    }
    EXPECT_EQ(queries::users_allowed_on_assets(graph, lists[i]), expected);
  }
}

}  // namespace
}  // namespace corbel::core::graph
