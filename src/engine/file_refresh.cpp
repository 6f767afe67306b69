#include "engine/file_refresh.hpp"

#include <exception>
#include <system_error>

#include "core/config/assets/asset_refresh.hpp"
#include "core/config/users/user_files.hpp"
#include "core/project/paths.hpp"
#include "engine/events.hpp"

namespace corbel::engine {

std::optional<std::filesystem::path> first_bootstrapped_path(
    const std::filesystem::path& project_dir) {
  for (const auto& path :
       {core::project::groups_file(project_dir), core::project::assets_dir(project_dir),
        core::project::users_dir(project_dir)}) {
    std::error_code ec;
    if (std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found) {
      return path.lexically_relative(project_dir);
    }
  }
  return std::nullopt;
}

void refresh_asset_files_from_graph(const std::filesystem::path& files_dir,
                                    const core::graph::AccessGraph& graph, diagnostics::Sink& sink,
                                    const std::optional<std::set<std::string>>& fetched_connectors,
                                    const std::set<core::model::NodeId>* known_asset_ids) {
  try {
    core::config::assets::update_asset_configs_from_graph(
        graph, files_dir, core::config::assets::FetchCompleteness::Complete, sink,
        fetched_connectors, known_asset_ids);
  } catch (const std::exception& e) {
    events::emit(sink, events::FilesNotRefreshed{.files = events::FilesNotRefreshed::Files::Assets,
                                                 .reason = e.what()});
  }
}

void refresh_user_files_from_graph(const core::project::Corbel& project,
                                   const core::graph::AccessGraph& graph, diagnostics::Sink& sink,
                                   const std::optional<std::set<std::string>>& fetched_connectors) {
  try {
    core::config::users::update_user_configs_from_graph(
        project, graph, {.fetched_connectors = fetched_connectors}, sink);
  } catch (const std::exception& e) {
    events::emit(sink, events::FilesNotRefreshed{.files = events::FilesNotRefreshed::Files::Users,
                                                 .reason = e.what()});
  }
}

}  // namespace corbel::engine
