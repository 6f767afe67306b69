#pragma once
// Edits of project files that are worked out in memory first and written afterwards: an edit
// that spans several files reads, checks and serialises all of them before it touches any, so
// that a file that does not read or parse stops it with nothing changed.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace corbel::core::config::edit {

// The new state of one existing project file.
struct FileChange {
  std::filesystem::path path;
  std::optional<std::string> content;  // the file's whole new text; none: the file is deleted

  bool operator==(const FileChange&) const = default;
};

using FileChanges = std::vector<FileChange>;

// Carries out the changes in their order, each path below `project_dir` (the working directory
// when empty). A new content replaces the file through a temporary file and a rename (a symbolic
// link that leads to a place in the project is followed and stays a link, the permission bits
// stay), so each file holds either its old or its new text. A file to delete that is already gone
// counts as deleted; a path that is a directory is refused. Nothing is written or deleted through
// a link out of the project (fs::ConfinedDir). The first failure ends the call with the file
// system's error: the changes before it stay made, that file keeps its old text and the changes
// after it are not made.
void apply_file_changes(const FileChanges& changes, const std::filesystem::path& project_dir = {});

// Appends `more` to `changes`.
void append_file_changes(FileChanges& changes, FileChanges more);

}  // namespace corbel::core::config::edit
