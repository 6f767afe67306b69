#pragma once
// The log targets of explore: the names that `CORBEL_LOG` directives filter events by, such as
// "corbel_explore=debug". Each text is kept as it is: users and tests filter on it.

#include <string_view>

namespace corbel::explore::log_targets {

// The explore server (its requests log under the common HTTP server target).
inline constexpr std::string_view kExplore = "corbel_explore";

}  // namespace corbel::explore::log_targets
