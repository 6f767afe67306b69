#pragma once
// The rule for connector names. A connector's name is one directory below the project's data
// directory and below assets/, so it must be a single plain path component:
//
//   if (auto reason = connector_name_refusal(name)) throw Error(... + *reason);

#include <optional>
#include <string>
#include <string_view>

namespace corbel::core::project {

// Why `name` cannot be a connector's name, or none when it can: "it is empty", "it holds a path
// separator" ("/" or "\\"), "it holds \"..\"", "it starts with \".\"", "it holds a control
// character" (checked in that order).
std::optional<std::string> connector_name_refusal(std::string_view name);

}  // namespace corbel::core::project
