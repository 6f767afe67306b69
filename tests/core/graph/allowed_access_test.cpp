// The matrix queries that count only Allow permissions.

#include <gtest/gtest.h>

#include "core/graph/build/graph_editor.hpp"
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

}  // namespace
}  // namespace corbel::core::graph
