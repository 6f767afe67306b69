#pragma once
// A synthetic access graph for benchmarks: users, nested groups, a four-level asset hierarchy
// (database, schema, table, column) with lineage chains between tables, tags, policies, default
// policies and effective permissions. Deterministic for a given size and seed.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/graph/access_graph.hpp"

namespace corbel::bench {

struct GraphSize {
  std::size_t users = 10'000;
  std::size_t groups = 1'000;
  std::size_t assets = 200'000;
  std::size_t permission_cells = 1'000'000;

  // The full benchmark size divided by `divisor`.
  static GraphSize full_divided_by(std::size_t divisor);
};

// One effective-permission cell, naming its user and asset by position in `nodes`.
struct PermissionCell {
  std::uint32_t user_node;
  std::uint32_t asset_node;
  core::model::EffectivePermissionSet permissions;
};

struct GraphData {
  std::vector<core::model::CorbelNode> nodes;
  std::vector<core::model::CorbelEdge> edges;
  std::vector<PermissionCell> cells;
  // A column at the end of a lineage chain, under tagged ancestors.
  core::model::NodeName deep_asset;
  // A user with permission cells.
  core::model::NodeName sample_user;
};

GraphData generate_graph_data(const GraphSize& size, std::uint64_t seed = 42);

// Adds every node and edge of `data` to a new graph store.
core::graph::Graph build_store(const GraphData& data);

// The whole access graph: store, matrix, build time and a translator holding every user.
core::graph::AccessGraph build_access_graph(const GraphData& data);

}  // namespace corbel::bench
