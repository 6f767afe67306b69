#pragma once
// The watch of `dev`: the schema kept in step with the user files and the groups file.

#include <stop_token>

#include "core/project/corbel.hpp"

namespace corbel::engine {

// Watches the project's users directory and groups file and rewrites the schema after their
// changes, until `stop` is requested or neither can be watched. Errors: reading the user files at
// the start, and a failed schema write.
void watch_files(const core::project::Corbel& project, std::stop_token stop);

}  // namespace corbel::engine
