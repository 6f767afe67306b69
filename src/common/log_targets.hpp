#pragma once
// The log targets of the common layer: the names that events are filtered by (`CORBEL_LOG`), such
// as "corbel_http::client=debug". The texts are part of the interface: users and tests filter on
// them.

#include <string_view>

namespace corbel::logging {

// The logging set-up itself.
inline constexpr std::string_view kLoggingTarget = "corbel_core::logging";
// Targets of the three HTTP components; the default filter holds them at info.
inline constexpr std::string_view kHttpServerTarget = "corbel_http::server";
inline constexpr std::string_view kHttpEngineTarget = "corbel_http::engine";
inline constexpr std::string_view kHttpClientTarget = "corbel_http::client";
// The timed steps and debug lines of the console's progress (console.hpp).
inline constexpr std::string_view kStepTarget = "corbel_core::progress";

}  // namespace corbel::logging
