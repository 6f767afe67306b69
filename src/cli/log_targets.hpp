#pragma once
// The log targets of the command line: the names that `CORBEL_LOG` directives filter events by,
// such as "corbel_lib=debug". Each text is kept as it is: users and tests filter on it.

#include <string_view>

namespace corbel::cli::log_targets {

// The front end and the commands.
inline constexpr std::string_view kCorbelLib = "corbel_lib";
// The usage events.
inline constexpr std::string_view kUsageStats = "corbel_lib::usage_stats";

}  // namespace corbel::cli::log_targets
