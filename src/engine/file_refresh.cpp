/*
 * Brings a project's asset and user files in line with an access graph and turns a failed refresh
 * into an event instead of an exception. Two internal helpers do the guarded work and return
 * whether it succeeded. The single-tree entry points give them an empty stage and drop the result.
 * The combined refresh gives them callbacks that copy a tree on demand, then syncs the copies and
 * swaps in those whose refresh succeeded.
 */
#include "engine/file_refresh.hpp"

#include <exception>
#include <optional>
#include <system_error>

#include "common/fs.hpp"
#include "common/linked_copy.hpp"
#include "common/temporary_files.hpp"
#include "core/config/assets/asset_refresh.hpp"
#include "core/config/files/tree_changes.hpp"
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
    // The link itself is tested, so a dangling link counts as present. So does a path whose status
    // cannot be read, since its type is then not not_found. With only a users directory, the first
    // two tests fail and the result is "users".
    if (std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found) {
      return path.lexically_relative(project_dir);
    }
  }
  return std::nullopt;
}

namespace {

// Each says whether its refresh went through; a failed one is reported here.
bool refresh_asset_files(const std::filesystem::path& files_dir,
                         const core::graph::AccessGraph& graph, diagnostics::Sink& sink,
                         const std::optional<std::set<std::string>>& fetched_connectors,
                         const std::set<core::model::NodeId>* known_asset_ids,
                         const core::config::files::TreeChanges::Stage& stage) {
  try {
    core::config::assets::update_asset_configs_from_graph(
        graph, files_dir, core::config::assets::FetchCompleteness::Complete, sink,
        fetched_connectors, known_asset_ids, stage);
    return true;
  } catch (const std::exception& e) {
    // Only exceptions derived from std::exception become an event; anything else passes on to the
    // caller.
    events::emit(sink, events::FilesNotRefreshed{.files = events::FilesNotRefreshed::Files::Assets,
                                                 .reason = e.what()});
    return false;
  }
}

bool refresh_user_files(const core::project::Corbel& project, const core::graph::AccessGraph& graph,
                        diagnostics::Sink& sink,
                        const std::optional<std::set<std::string>>& fetched_connectors,
                        const core::config::files::TreeChanges::Stage& stage) {
  try {
    core::config::users::update_user_configs_from_graph(
        project, graph, {.fetched_connectors = fetched_connectors}, sink, stage);
    return true;
  } catch (const std::exception& e) {
    events::emit(sink, events::FilesNotRefreshed{.files = events::FilesNotRefreshed::Files::Users,
                                                 .reason = e.what()});
    return false;
  }
}

}  // namespace

void refresh_asset_files_from_graph(const std::filesystem::path& files_dir,
                                    const core::graph::AccessGraph& graph, diagnostics::Sink& sink,
                                    const std::optional<std::set<std::string>>& fetched_connectors,
                                    const std::set<core::model::NodeId>* known_asset_ids) {
  // The result can be dropped because the helper has already reported a failure to the sink.
  refresh_asset_files(files_dir, graph, sink, fetched_connectors, known_asset_ids, {});
}

void refresh_user_files_from_graph(const core::project::Corbel& project,
                                   const core::graph::AccessGraph& graph, diagnostics::Sink& sink,
                                   const std::optional<std::set<std::string>>& fetched_connectors) {
  refresh_user_files(project, graph, sink, fetched_connectors, {});
}

void refresh_files_after_fetch(const core::project::Corbel& project,
                               const core::graph::AccessGraph& graph, diagnostics::Sink& sink,
                               const std::optional<std::set<std::string>>& fetched_connectors,
                               const std::set<core::model::NodeId>* known_asset_ids) {
  using Files = events::FilesNotRefreshed::Files;
  const fs::ConfinedDir project_files(project.project_dir);
  // Empty until a refresh first asks for a copy; both trees then share this one directory.
  std::optional<fs::StagingDir> staged;
  struct Tree {
    std::filesystem::path path;
    Files files;
    // True only while a complete copy is waiting to be swapped in; the sync and the swaps below go
    // by this flag alone.
    bool copied = false;
  };
  Tree assets{.path = core::project::assets_dir(project.project_dir), .files = Files::Assets};
  Tree users{.path = core::project::users_dir(project.project_dir), .files = Files::Users};
  // Makes the callback that a refresh calls to get its working copy. It holds references to this
  // function's locals and a pointer to the tree, so it must not be called after this function
  // returns.
  const auto stage = [&](Tree* tree) -> core::config::files::TreeChanges::Stage {
    return [&staged, &project, &project_files, tree]() {
      if (!staged)
        staged.emplace(project_files, core::project::data_dir(project.project_dir), "refresh");
      const std::filesystem::path copy = staged->root() / tree->path.filename();
      fs::link_tree(tree->path, copy);
      // Set after linking, so a link_tree that throws leaves the flag false.
      tree->copied = true;
      return copy;
    };
  };
  // A refresh that failed part way leaves its tree as it was: its copy is never swapped in.
  if (!refresh_asset_files(project.project_dir, graph, sink, fetched_connectors, known_asset_ids,
                           stage(&assets)))
    assets.copied = false;
  // Runs even when the asset refresh failed: each tree succeeds or fails by itself.
  if (!refresh_user_files(project, graph, sink, fetched_connectors, stage(&users)))
    users.copied = false;
  // Also guards the uses of staged below, which is still empty if neither callback ran.
  if (!assets.copied && !users.copied) return;

  // The copies are on the disk before either is swapped in.
  try {
    fs::sync_file_system(staged->root());
  } catch (const std::exception& e) {
    // A failed sync gives up both copies before any swap, with one event for each tree that had
    // one.
    for (const Tree* tree : {&assets, &users}) {
      if (tree->copied)
        events::emit(sink, events::FilesNotRefreshed{.files = tree->files, .reason = e.what()});
    }
    return;
  }
  // The renames are not cut in two by a signal: it waits until they are done.
  const temporary_files::SignalsHeld held;
  // The try is inside the loop, so a failed swap of the assets is reported and the users are still
  // attempted.
  for (const Tree* tree : {&assets, &users}) {
    if (!tree->copied) continue;
    try {
      // The file name must match the one the stage callback gave the copy under the staging root.
      project_files.swap_in(staged->root() / tree->path.filename(), tree->path);
    } catch (const std::exception& e) {
      events::emit(sink, events::FilesNotRefreshed{.files = tree->files, .reason = e.what()});
    }
  }
}

}  // namespace corbel::engine
