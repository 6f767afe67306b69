#pragma once
// Rename and remove: a user or a group given a new name, or taken out, across the user files,
// the groups file and the asset files.

#include <string>

#include "core/config/edit/file_changes.hpp"
#include "core/project/corbel.hpp"

namespace corbel::engine {

// What the edit is about.
enum class NameEditKind { Group, User };

// The files an edit changed, in the order it changed them (user files, groups file, asset
// files); a change without content is a deleted file.
struct EditOutcome {
  core::config::edit::FileChanges changes;

  bool operator==(const EditOutcome&) const = default;
};

}  // namespace corbel::engine
