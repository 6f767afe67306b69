#include "engine/bootstrap.hpp"

#include <exception>
#include <filesystem>

#include "common/error.hpp"
#include "common/fs.hpp"
#include "common/temporary_files.hpp"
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
  }

  // The new files are written whole beside the project's, then swapped in: whatever ends the run
  // (a failure, a signal, a power cut) leaves the old files or the new ones, never a half. Both
  // stay below the project: a link on the way to either is refused before anything is written.
  const fs::ConfinedDir project_files(project.project_dir);
  project_files.make_dirs_for(paths::groups_file(project.project_dir));
  const fs::StagingDir staged(project_files, paths::data_dir(project.project_dir), "bootstrap");
  try {
    users::write_group_config_file(groups, staged.root());
  } catch (const std::exception& e) {
    events::emit(sink, events::GroupsFileNotWritten{.reason = e.what()});
  }
  assets::write_asset_docs(asset_docs, staged.root());
  // Its one flush for the whole file system puts the asset files on the disk too, before any of
  // them is swapped in.
  users::write_user_docs(std::move(user_docs), staged.root());
  // The assets without a policy get their files from the refresh, in the staged tree too, so
  // that the swap brings the whole new tree in at once.
  refresh_asset_files_from_graph(staged.root(), graph, sink);

  // What the swap replaces, before it: the groups file, and the asset and user directories.
  const auto exists = [](const std::filesystem::path& path) {
    return fs::entry_at(path) != fs::EntryKind::Missing;
  };
  const bool had_groups = exists(paths::groups_file(project.project_dir));
  const bool had_assets = exists(paths::assets_dir(project.project_dir));
  const bool had_users = exists(paths::users_dir(project.project_dir));
  {
    // The three renames are not cut in two by a signal: it waits until they are done.
    const temporary_files::SignalsHeld held;
    project_files.swap_in(paths::groups_file(staged.root()),
                          paths::groups_file(project.project_dir));
    project_files.swap_in(paths::assets_dir(staged.root()), paths::assets_dir(project.project_dir));
    project_files.swap_in(paths::users_dir(staged.root()), paths::users_dir(project.project_dir));
  }
  // A groups file that could not be written leaves none: the old one was replaced by nothing.
  if (had_groups) removed(RemovedConfiguration::GroupsFile);
  if (had_assets) removed(RemovedConfiguration::AssetDirectory);
  if (had_users) removed(RemovedConfiguration::UsersDirectory);

  // The user files written list the graph's accounts already, so this normally changes nothing.
  refresh_user_files_from_graph(project, graph, sink);
  hooks.configuration_written();

  const std::string schema = core::config::schema::generate_env_schema(project);
  core::config::schema::write_config_schema(schema, project.project_dir);
  return outcome;
}

}  // namespace corbel::engine
