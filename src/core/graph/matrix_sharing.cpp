/*
 * Numbers the asset types of a graph and returns a sharer that maps each asset to its type's
 * number, so assets of one type get equal values.
 */
#include "core/graph/matrix_sharing.hpp"

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace corbel::core::graph {

using namespace corbel::core::model;

CellRowSharer<AssetIndex> matrix_row_sharer(const DirectedGraph& graph) {
  constexpr std::uint32_t kNoAsset = 0xFFFFFFFFu;
  // Sized by node_bound because node indices address it directly; slots without an asset keep
  // kNoAsset.
  auto groups = std::make_shared<std::vector<std::uint32_t>>(graph.node_bound(), kNoAsset);
  std::unordered_map<std::string, std::uint32_t> types;
  graph.for_each_node([&](NodeIndex index, const CorbelNode& node) {
    // The map's size before insertion is the next number: types A, B, A give 0, 1, 0.
    if (const auto* asset = node.get_if<AssetAttributes>()) {
      (*groups)[index.value] =
          types.try_emplace(asset->asset_type.value, static_cast<std::uint32_t>(types.size()))
              .first->second;
    }
  });
  return CellRowSharer<AssetIndex>([groups](const AssetIndex& asset) {
    return asset.index.value < groups->size() ? (*groups)[asset.index.value] : kNoAsset;
  });
}

}  // namespace corbel::core::graph
