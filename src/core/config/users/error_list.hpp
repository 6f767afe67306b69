#pragma once
// The text of a validation that collects all its findings before failing: one red " - " item per
// finding, one finding per line.

#include <string>
#include <string_view>
#include <vector>

namespace corbel::core::config::users {

// Findings in the order they were found.
using ErrorList = std::vector<std::string>;

// " - " followed by the message, the whole item red when the console colours text.
std::string format_error_list_item(std::string_view message);

// The items of all messages joined by single line feeds, none after the last.
std::string format_error_list(const ErrorList& messages);

}  // namespace corbel::core::config::users
