#include "engine/bootstrap.hpp"

#include <exception>
#include <filesystem>
#include <system_error>

#include "common/error.hpp"
#include "core/config/assets/asset_docs.hpp"
#include "core/config/assets/asset_files.hpp"
#include "core/config/schema/env_schema.hpp"
#include "core/config/users/groups_config.hpp"
#include "core/config/users/groups_from_graph.hpp"
#include "core/config/users/user_files.hpp"
#include "core/project/paths.hpp"
#include "engine/events.hpp"
#include "engine/file_refresh.hpp"

namespace corbel::engine {

void BootstrapHooks::removed(RemovedConfiguration) {}
void BootstrapHooks::configuration_written() {}

BootstrapHooks& no_bootstrap_hooks() {
  static BootstrapHooks hooks;
  return hooks;
}

BootstrapOutcome bootstrap(const core::project::Corbel& project,
                           const core::graph::AccessGraph& graph, const BootstrapOptions& options,
                           diagnostics::Sink& sink, BootstrapHooks& hooks) {
  namespace assets = core::config::assets;
  namespace users = core::config::users;
  namespace paths = core::project;
  BootstrapOutcome outcome;

  // Every document is built before anything on disk is touched.
  const users::GroupConfig groups = users::bootstrap_group_config(graph);
  const auto asset_docs = assets::bootstrap_asset_docs(graph);
  users::UserDocs user_docs = users::bootstrap_user_docs(project, graph);

  const auto removed = [&](RemovedConfiguration what) {
    outcome.removed.push_back(what);
    hooks.removed(what);
  };
  if (!options.overwrite) {
    if (auto existing = first_bootstrapped_path(project.project_dir)) {
      throw Error(existing->string() +
                  " already exists; run `corbel bootstrap --overwrite` to overwrite the existing "
                  "configuration");
    }
  } else {
    std::error_code ec;
    if (std::filesystem::remove(paths::groups_file(project.project_dir), ec)) {
      removed(RemovedConfiguration::GroupsFile);
    }
    if (std::filesystem::remove_all(paths::assets_dir(project.project_dir), ec) > 0 && !ec) {
      removed(RemovedConfiguration::AssetDirectory);
    }
    if (std::filesystem::remove_all(paths::users_dir(project.project_dir), ec) > 0 && !ec) {
      removed(RemovedConfiguration::UsersDirectory);
    }
  }

  try {
    users::write_group_config_file(groups, project.project_dir);
  } catch (const std::exception& e) {
    events::emit(sink, events::GroupsFileNotWritten{.reason = e.what()});
  }
  assets::write_asset_docs(asset_docs, project.project_dir);
  refresh_asset_files_from_graph(project, graph, sink);
  users::write_user_docs(std::move(user_docs), project.project_dir);
  refresh_user_files_from_graph(project, graph, sink);
  hooks.configuration_written();

  const std::string schema = core::config::schema::generate_env_schema(project);
  core::config::schema::write_config_schema(schema, project.project_dir);
  return outcome;
}

}  // namespace corbel::engine
