#pragma once
// The watch of `dev`: the schema kept in step with the user files and the groups file.

#include <stop_token>

#include "common/diagnostics.hpp"
#include "core/project/corbel.hpp"

namespace corbel::engine {

// Watches the project's users directory and groups file and rewrites the schema after their
// changes, until `stop` is requested or neither can be watched; what the watch says goes to `sink`.
// Errors: reading the user files at the start, and a failed schema write.
void watch_files(const core::project::Corbel& project, std::stop_token stop,
                 diagnostics::Sink& sink);

}  // namespace corbel::engine
