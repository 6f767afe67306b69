#pragma once
// The cuals of Tableau assets:
//   prefix "/" project chain (topmost first) ["/" parent names] "/" name "?type=" kind
// with every segment and the name percent-encoded (ASCII letters, digits and "-._~" stay), so a
// "/" inside a name never splits a segment. For example, with the prefix tableau://srv1@sales:
//   project Q3 Reports in Finance   tableau://srv1@sales/Finance/Q3%20Reports?type=project
//   view Summary of workbook Rev    tableau://srv1@sales/Finance/Rev/Summary?type=view
//
// The segments of a kind with a parent (kind_table.hpp) start from its own project's chain, then
// the names of its parents, topmost first: a lens's data source; a metric's view's workbook and
// that view; a view's workbook.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/diagnostics.hpp"
#include "core/model/cual.hpp"
#include "tableau/model/asset_type.hpp"
#include "tableau/model/cual_prefix.hpp"
#include "tableau/model/environment.hpp"

namespace corbel::tableau::model {

// The names of the project `project_id` and of its ancestors, the named project first. A
// project missing from the environment ends the chain with the name "Unknown"; a parent chain
// that loops ends where it would repeat a project. Each is said to `sink` with the id
// (events::ChainProjectMissing, events::ChainLoops).
std::vector<std::string> get_project_chain(const Environment& environment,
                                           const std::string& project_id, diagnostics::Sink& sink);

// The cual of an asset of kind `type` named `name` in the project `project_id` (none: a
// top-level project). `parent_id` names the parent of a kind that has one (a lens's data source,
// a metric's view, a view's workbook); it is ignored for other kinds. A parent (or a parent's
// workbook) missing from the environment becomes the segment "Unknown", said to `sink` with the
// asset and the missing id (events::CualParentMissing), as is a project missing from the chain.
// A text the cual parser refuses throws Error("Getting tableau CUAL") with its reason.
core::model::cual::Cual get_tableau_cual(const CualPrefix& prefix, TableauAssetType type,
                                         std::string_view name,
                                         const std::optional<std::string>& project_id,
                                         const std::optional<std::string>& parent_id,
                                         const Environment& environment, diagnostics::Sink& sink);

// The cual of a project record.
core::model::cual::Cual project_cual(const CualPrefix& prefix, const Project& project,
                                     const Environment& environment, diagnostics::Sink& sink);

// The cual of the project's parent project; none for a top-level project, a parent missing
// from the environment, or a parent whose cual cannot be made.
std::optional<core::model::cual::Cual> get_parent_project_cual(const CualPrefix& prefix,
                                                               const Project& project,
                                                               const Environment& environment,
                                                               diagnostics::Sink& sink);

}  // namespace corbel::tableau::model
