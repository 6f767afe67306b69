#pragma once

#include <optional>
#include <string>
#include <vector>

namespace corbel::cli {

// The SVG rendering written by `fetch --visualize`.
inline constexpr const char* kGraphSvgPath = "/tmp/graph.svg";

// Fetches the selected connectors (all without `connectors`), builds the access graph, saves it
// to .data/corbel_graph and, with `visualize`, renders it to SVG.
void run_fetch(const std::optional<std::vector<std::string>>& connectors, bool visualize);

}  // namespace corbel::cli
