#pragma once
// Where a refresh changes a tree of project files (assets/, users/). It decides against the tree
// as it is; its changes go to the tree itself, or, when the caller stages them, to a copy that
// the first change makes beside it (fs::link_tree: a link per file), so that the caller swaps
// the whole changed tree in at once and an interrupt leaves the old tree or the new one. A
// refresh that changes nothing makes no copy.
//
//   TreeChanges users(project::users_dir(project_dir), stage);   // stage: makes the copy
//   if (fs::entry_at(users.current(path)) == fs::EntryKind::Missing) ...
//   users.for_change().write_file(users.current(path), text);    // into the copy
//   emit(... users.shown(path_in_copy) ...);                     // paths as the project has them

#include <filesystem>
#include <functional>
#include <optional>

#include "common/fs.hpp"

namespace corbel::core::config::files {

class TreeChanges {
 public:
  // Makes the copy of the tree and returns its root (which the copy's changes confine).
  using Stage = std::function<std::filesystem::path()>;

  // Changes in place when `stage` is empty.
  explicit TreeChanges(std::filesystem::path tree, Stage stage = {});

  // The tree as the project has it.
  const fs::ConfinedDir& original() const { return original_; }
  // Where the tree is now: the copy once one was made, the original before.
  const fs::ConfinedDir& current() const { return copy_ ? *copy_ : original_; }
  // The directory the next change goes to, made when this is the first change.
  const fs::ConfinedDir& for_change();
  bool staged() const { return copy_.has_value(); }

  // The place in the current tree of `path`, a path below the original.
  std::filesystem::path current(const std::filesystem::path& path) const;
  // The place in the original tree of `path`, a path below the current one.
  std::filesystem::path shown(const std::filesystem::path& path) const;

 private:
  fs::ConfinedDir original_;
  Stage stage_;
  std::optional<fs::ConfinedDir> copy_;
};

}  // namespace corbel::core::config::files
