#pragma once
// The name of an asset for the graph tests, shared by the graph builders of both fixtures.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/model/node_name.hpp"

namespace corbel::core::graph::fixtures {

// The asset `path` of `connector`, of the asset type `type` (none when it is absent).
inline model::NodeName asset_name(const std::string& connector, std::vector<std::string> path,
                                  std::optional<std::string> type) {
  std::optional<model::AssetType> t;
  if (type) t = model::AssetType{*type};
  return model::NodeName::asset(connector, t, std::move(path));
}

}  // namespace corbel::core::graph::fixtures
