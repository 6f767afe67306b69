#pragma once
// The closing lines of `rename` and `remove`: which files the edit changed.

#include <string>

#include "engine/references.hpp"

namespace corbel::cli::render {

// One line per file in the order the edit wrote them: "  changed <path>" or "  deleted <path>",
// each ended by a line feed.
std::string edit_outcome_text(const engine::EditOutcome& outcome);

}  // namespace corbel::cli::render
