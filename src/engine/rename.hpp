#pragma once
// The rename of a group or user across the project files.

#include <string>

#include "core/project/corbel.hpp"
#include "engine/name_edit.hpp"

namespace corbel::engine {

struct RenameOptions {
  NameEditKind kind = NameEditKind::Group;
  std::string old_name;
  std::string new_name;
};

// Works out every change first (the user files and the groups file are checked against the
// graph), then writes the changed files one by one; the first error before the writes leaves every
// file as it was. A name that no file mentions, and a new name
// that a user or group has already, are refused before any file is touched.
EditOutcome rename(const core::project::Corbel& project, const core::graph::AccessGraph& graph,
                   const RenameOptions& options);

}  // namespace corbel::engine
