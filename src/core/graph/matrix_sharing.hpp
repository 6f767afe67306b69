#pragma once
// The sharing of a graph's matrix rows: the keys of one asset type form a group, whose keys take
// one default cell in each row.

#include "core/graph/graph_store.hpp"
#include "core/model/cell_row_sharing.hpp"
#include "core/model/typed_indices.hpp"

namespace corbel::core::graph {

// A sharer whose groups are the asset types of the graph's assets (a slot that holds no asset
// is a group of its own).
model::CellRowSharer<model::AssetIndex> matrix_row_sharer(const DirectedGraph& graph);

}  // namespace corbel::core::graph
