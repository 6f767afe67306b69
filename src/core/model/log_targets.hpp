#pragma once
// The log targets of core's layers (model to config): the names that `CORBEL_LOG` directives filter
// events by, such as "corbel_core::access_graph=debug". Each text is kept as it is: users and tests
// filter on it.

#include <string_view>

namespace corbel::core::log_targets {

// Building the access graph from connector data.
inline constexpr std::string_view kAccessGraph = "corbel_core::access_graph";
// The graph's node and edge store.
inline constexpr std::string_view kGraphStore = "corbel_core::access_graph::graph";
// Local data turned into processed data.
inline constexpr std::string_view kTranslate = "corbel_core::access_graph::translate";
// The processed records of the connectors.
inline constexpr std::string_view kProcessedNodes = "corbel_core::connectors::processed_nodes";
// Opening the project handle.
inline constexpr std::string_view kProjectHandle = "corbel_core::corbel";
// The credentials file.
inline constexpr std::string_view kProject = "corbel_core::project";
// Building a project's connectors and reading the credentials file for them.
inline constexpr std::string_view kProjectConnectors = "corbel_lib";
// The files a new project is made of (the engine's new project and the
// credentials merged into the credentials file).
inline constexpr std::string_view kNewProjectFiles = "corbel_lib::new::fs";
// The policy states read from and written to the asset files.
inline constexpr std::string_view kWriteAssets = "corbel_core::write::assets";
// Every event of the watch of the project files (`dev`).
inline constexpr std::string_view kConfigWatcher = "corbel_core::write::config::watcher";

}  // namespace corbel::core::log_targets
