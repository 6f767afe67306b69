#pragma once
// The removal of a group or user from the project files.

#include <string>

#include "core/project/corbel.hpp"
#include "engine/name_edit.hpp"

namespace corbel::engine {

struct RemoveOptions {
  NameEditKind kind = NameEditKind::Group;
  std::string name;
};

// Works out every change first (a user's own files are deleted, the other files lose the name),
// then writes the changed files one by one; the first error before the writes leaves every file
// as it was. A name that no file mentions is refused before any
// file is touched.
EditOutcome remove(const core::project::Corbel& project, const core::graph::AccessGraph& graph,
                   const RemoveOptions& options);

}  // namespace corbel::engine
