#pragma once
// Checks that a connector's effective permissions come back from the graph file cell for cell:
// they are put into an access graph by the graph build (a user node per user, an asset node per
// cual, typed as `type_of` says), the graph is written and read back, and every user's row of
// the loaded graph must hold, in the same order, the cells of the built graph, which must be the
// connector's cells. Returns how many cells were compared.

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/connectors/connector_data.hpp"
#include "core/graph/build/graph_build.hpp"
#include "core/graph/file/graph_file.hpp"
#include "core/graph/graph_fixtures.hpp"
#include "core/model/cell_row_sharing.hpp"

namespace corbel::core::graph::fixtures {

inline std::size_t expect_matrix_survives_graph_file(
    const connectors::LocalEffectivePermissions& permissions,
    const std::function<std::string(const model::cual::Cual&)>& type_of) {
  Graph store;
  NamedEffectivePermissions named;
  std::vector<std::pair<NodeName, NodeName>> assets_of_cells;
  for (const auto& [user, row] : permissions) {
    const NodeName user_name = NodeName::user(user);
    if (!store.untyped_index_from_name(user_name)) add(store, user_node(user));
    auto& named_row = named[user_name];
    for (const auto& [cual, cell] : row) {
      const std::string type = type_of(cual);
      const NodeName asset = asset_name("c", {cual.to_string()}, type);
      if (!store.untyped_index_from_name(asset))
        add(store, asset_node("c", {cual.to_string()}, type));
      named_row.emplace(asset, cell);
    }
  }
  AccessGraph built(std::move(store), {}, std::nullopt, {}, {});
  build::set_effective_permissions(built, std::move(named));
  const AccessGraph loaded = file::TEST_decode_access_graph(file::TEST_encode_access_graph(built));

  std::size_t cells = 0;
  std::size_t rows = 0;
  for (const auto& [user, row] : permissions) rows += row.empty() ? 0 : 1;
  EXPECT_EQ(loaded.effective_permissions().size(), rows);
  for (const auto& [user, row] : permissions) {
    if (row.empty()) continue;  // the graph build makes no row for a user without cells
    const UserIndex index{*built.store().untyped_index_from_name(NodeName::user(user))};
    const auto& built_row = built.effective_permissions().at(index);
    const auto& loaded_row = loaded.effective_permissions().at(index);
    EXPECT_EQ(loaded_row.size(), row.size()) << user;
    auto loaded_it = loaded_row.begin();
    for (const auto& [asset, cell] : built_row) {
      if (loaded_it == loaded_row.end()) {
        ADD_FAILURE() << user << ": the loaded row ends early";
        break;
      }
      EXPECT_EQ(loaded_it->first, asset) << user;
      EXPECT_TRUE(model::same_cell(loaded_it->second, cell)) << user;
      const auto& cual =
          built.graph()[asset.index].name().get_if<AssetName>()->path.segments.front();
      EXPECT_TRUE(model::same_cell(cell, row.at(model::cual::Cual(cual)))) << user << " " << cual;
      ++loaded_it;
      ++cells;
    }
  }
  return cells;
}

}  // namespace corbel::core::graph::fixtures
