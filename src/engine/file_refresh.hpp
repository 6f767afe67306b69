#pragma once
// The project files that follow the access graph: whether a project was bootstrapped, and the
// refresh of its asset and user files after a fetch.

#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "common/diagnostics.hpp"
#include "core/project/corbel.hpp"

namespace corbel::engine {

// The first of the configuration paths that `bootstrap` writes (the groups file, the assets
// directory, the users directory, tested in that order) that exists in `project_dir`, as the
// relative path; none in a project that was never bootstrapped.
std::optional<std::filesystem::path> first_bootstrapped_path(
    const std::filesystem::path& project_dir);

// Bring the asset files (those under `files_dir`/assets: the project's, or a tree staged beside
// it), or the user files, in line with `graph`. A failure is said to `sink`
// (events::FilesNotRefreshed) and the workflow goes on. After a fetch of some connectors only
// (`fetched_connectors`), the assets and accounts of the other connectors, which the graph lacks,
// stay in their files. `known_asset_ids`, when given, holds the assets of the graph before the
// fetch: a file of an asset missing from both graphs is a person's, and stays.
void refresh_asset_files_from_graph(
    const std::filesystem::path& files_dir, const core::graph::AccessGraph& graph,
    diagnostics::Sink& sink,
    const std::optional<std::set<std::string>>& fetched_connectors = std::nullopt,
    const std::set<core::model::NodeId>* known_asset_ids = nullptr);
void refresh_user_files_from_graph(
    const core::project::Corbel& project, const core::graph::AccessGraph& graph,
    diagnostics::Sink& sink,
    const std::optional<std::set<std::string>>& fetched_connectors = std::nullopt);

// Both refreshes of a bootstrapped project after a fetch, as one change of the project: the files
// of a tree that changes (assets/, users/) are changed in a copy of it beside the project (each
// unchanged file a link, see fs::link_tree), and the copies are swapped in together at the end,
// so that whatever ends the run leaves the old trees or the new ones. A tree that nothing changes
// is not copied. A failure is said to `sink` as each refresh's are.
void refresh_files_after_fetch(const core::project::Corbel& project,
                               const core::graph::AccessGraph& graph, diagnostics::Sink& sink,
                               const std::optional<std::set<std::string>>& fetched_connectors,
                               const std::set<core::model::NodeId>* known_asset_ids);

}  // namespace corbel::engine
