#pragma once
// What diff, plan and apply share: the diff report, and the indentation of planned changes.

#include <string>
#include <string_view>

#include "core/translate/global_diff_types.hpp"

namespace corbel::cli::render {

// The report of the four sections USERS, GROUPS, POLICIES and DEFAULT POLICIES: each under its
// heading and rule, "No changes found" for an empty one, otherwise each change's text followed by
// an empty line.
std::string diff_report(const core::translate::GlobalDiffs& diffs);

// `text` with two spaces before every line that holds more than white space; blank lines stay
// empty and a final line break is kept.
std::string indent_plan_text(std::string_view text);

// The line `diff` starts with when it does not fetch first: the diff is made from the last fetch,
// and `corbel diff -f` fetches before it.
std::string diff_without_fetch_text();

}  // namespace corbel::cli::render
