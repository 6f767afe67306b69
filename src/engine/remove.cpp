/*
 * Chooses the user or group edit by `options.kind`, applies the resulting changes under the
 * project directory and returns the same list, so the caller can report what was done.
 */
#include "engine/remove.hpp"

#include "core/config/edit/name_edits.hpp"

namespace corbel::engine {

EditOutcome remove(const core::project::Corbel& project, const core::graph::AccessGraph& graph,
                   const RemoveOptions& options) {
  namespace edit = core::config::edit;
  EditOutcome outcome{
      .changes = options.kind == NameEditKind::User
                     ? edit::changes_for_remove_user_references(project, graph, options.name)
                     : edit::changes_for_remove_group_references(project, graph, options.name)};
  // If applying throws, the caller gets no outcome.
  edit::apply_file_changes(outcome.changes, project.project_dir);
  return outcome;
}

}  // namespace corbel::engine
