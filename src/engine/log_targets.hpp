#pragma once
// The log targets of the engine: the names that `CORBEL_LOG` directives filter events by, such as
// "corbel_lib=debug". Each text is kept as it is: users and tests filter on it.

#include <string_view>

#include "core/model/log_targets.hpp"

namespace corbel::engine::log_targets {

// The workflows of the commands.
inline constexpr std::string_view kCorbelLib = "corbel_lib";
// A new project's Git repository.
inline constexpr std::string_view kNewProject = "corbel_lib::new";
// The files a new project is made of; the credentials merge of core logs
// under it too.
inline constexpr std::string_view kNewProjectFiles = core::log_targets::kNewProjectFiles;

}  // namespace corbel::engine::log_targets
