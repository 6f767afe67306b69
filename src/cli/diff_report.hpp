#pragma once
// What diff, plan and apply share: the diff report, and the project's changes cut per connector
// and put into each connector's own names.

#include <map>
#include <string>
#include <string_view>

#include "cli/command.hpp"
#include "core/connectors/local_connector_diffs.hpp"
#include "core/project/corbel.hpp"
#include "core/translate/global_diff_records.hpp"

namespace corbel::cli {

// The report of the four sections USERS, GROUPS, POLICIES and DEFAULT POLICIES: each under its
// heading and rule, "No changes found" for an empty one, otherwise each change's text followed by
// an empty line.
std::string diff_report(const core::translate::GlobalDiffs& diffs);

// Opens the project, computes its diffs against the saved graph and prints the report.
void print_diff(const CommandContext& context);

// Each connector's share of the project's diffs in the connector's own names; a connector appears
// only when some change concerns it. Ordered by connector name (bytes), so that plan and apply
// handle the connectors in the same order on every run.
std::map<std::string, core::connectors::LocalConnectorDiffs> prepare_local_diffs(
    core::project::Corbel& project);

// The project's connector called `name`; changes for a connector the project does not have are
// refused with an error instead of being dropped.
const core::connectors::Connector& connector_of(const core::project::Corbel& project,
                                                const std::string& name);

// `text` with two spaces before every line that holds more than white space; blank lines stay
// empty and a final line break is kept.
std::string indent_plan_text(std::string_view text);

}  // namespace corbel::cli
