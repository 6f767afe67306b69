/*
 * Chooses the user or group edit by `options.kind`, passes both names to it, applies the resulting
 * changes under the project directory and returns them for the caller to report.
 */
#include "engine/rename.hpp"

#include "core/config/edit/name_edits.hpp"

namespace corbel::engine {

EditOutcome rename(const core::project::Corbel& project, const core::graph::AccessGraph& graph,
                   const RenameOptions& options) {
  namespace edit = core::config::edit;
  EditOutcome outcome{.changes = options.kind == NameEditKind::User
                                     ? edit::changes_for_rename_user_references(
                                           project, graph, options.old_name, options.new_name)
                                     : edit::changes_for_rename_group_references(
                                           project, graph, options.old_name, options.new_name)};
  // Applied from `outcome` itself, so the returned list is what was handed to the writer.
  edit::apply_file_changes(outcome.changes, project.project_dir);
  return outcome;
}

}  // namespace corbel::engine
