/*
 * Carries out a list of file changes strictly in order, through one directory object opened on the
 * project, and stops at the first error by throwing; a second function joins such lists.
 */
#include "core/config/edit/file_changes.hpp"

#include <iterator>
#include <system_error>
#include <utility>

#include "common/error.hpp"
#include "common/fs.hpp"

namespace corbel::core::config::edit {

void apply_file_changes(const FileChanges& changes, const std::filesystem::path& project_dir) {
  const fs::ConfinedDir project(project_dir);
  for (const FileChange& change : changes) {
    // This tests for presence, not length: an empty string writes an empty file, and only a
    // missing content deletes.
    if (change.content) {
      project.replace_file_content(change.path, *change.content);
      continue;
    }
    // An unlink, not a removal: a path that has become a directory is refused, never emptied.
    const std::error_code removed = project.remove_file(change.path);
    if (removed && removed != std::errc::no_such_file_or_directory) {
      throw Error(fs::os_error_text(removed.value()));
    }
  }
}

void append_file_changes(FileChanges& changes, FileChanges more) {
  changes.insert(changes.end(), std::make_move_iterator(more.begin()),
                 std::make_move_iterator(more.end()));
}

}  // namespace corbel::core::config::edit
