#pragma once
// The log targets of the dbt connector: the names that `CORBEL_LOG` directives filter events by,
// such as "corbel_dbt::manifest=debug". Each text is kept as it is: users and tests filter on it.

#include <string_view>

namespace corbel::dbt::log_targets {

// Reading the manifest.
inline constexpr std::string_view kManifest = "corbel_dbt::manifest";

}  // namespace corbel::dbt::log_targets
