#pragma once
// The lines of `rename` and `remove`: what the edit starts on, and which files it changed.

#include <string>
#include <string_view>

#include "engine/name_edit.hpp"

namespace corbel::cli::render {

// One line per file in the order the edit wrote them: "  changed <path>" or "  deleted <path>",
// each ended by a line feed.
std::string edit_outcome_text(const engine::EditOutcome& outcome);

// "updating references from <kind> `<old>` to `<new>` in your project configuration files", the
// line `rename` starts with; `kind` is "group" or "user".
std::string rename_started_text(std::string_view kind, const std::string& old_name,
                                const std::string& new_name);

// "Removing references to <kind> <name> from your project configuration files", the line `remove`
// starts with.
std::string remove_started_text(std::string_view kind, const std::string& name);

// The green "Success" line, then edit_outcome_text.
std::string edit_succeeded_text(const engine::EditOutcome& outcome);

// Why a removed user comes back: its accounts stay, and a fetch writes its file again.
std::string user_kept_on_platforms_text(const std::string& name);

}  // namespace corbel::cli::render
