/*
 * Builds the cual text that locates a Tableau asset: a prefix, the names of the enclosing projects
 * from the root down, the names of the asset's own parents, its name and a type query. One
 * function walks up the project tree, a second turns that walk into a path, and two thin wrappers
 * apply it to a project and to that project's parent. Path names that cannot be resolved become a
 * placeholder segment and are reported to the sink, so an incomplete environment can still yield a
 * locator.
 */
#include "tableau/model/locator.hpp"

#include <unordered_set>

#include "common/error.hpp"
#include "tableau/events.hpp"

namespace corbel::tableau::model {
namespace {

constexpr const char* kUnknown = "Unknown";

}  // namespace

// Names come innermost first, starting with the project itself, so a caller that needs root-first
// order must reverse them. The result is never empty: an unknown starting id gives just the
// placeholder.
std::vector<std::string> get_project_chain(const Environment& environment,
                                           const std::string& project_id, diagnostics::Sink& sink) {
  std::vector<std::string> chain;
  std::unordered_set<std::string> visited;
  std::string id = project_id;
  while (true) {
    const Project* project = find_record(environment.projects, id);
    if (project == nullptr) {
      events::emit(sink, events::ChainProjectMissing{.project_id = id});
      chain.emplace_back(kUnknown);
      break;
    }
    // Loops are detected by id, not by name. If A's parent is B and B's parent is A, the third
    // step meets A again and stops with the chain A, B; without this check the walk would not end.
    if (!visited.insert(id).second) {
      events::emit(sink, events::ChainLoops{.project_id = id});
      break;
    }
    chain.push_back(project->name);
    if (!project->parent_project_id) break;
    id = *project->parent_project_id;
  }
  return chain;
}

core::model::cual::Cual get_tableau_cual(const LocatorPrefix& prefix, TableauAssetType type,
                                         std::string_view name,
                                         const std::optional<std::string>& project_id,
                                         const std::optional<std::string>& parent_id,
                                         const Environment& environment, diagnostics::Sink& sink) {
  std::string text = prefix.text();
  const auto segment = [&](std::string_view s) {
    text += '/';
    text += core::model::cual::encode_cual_segment(s);
  };
  // Without a project id, parent_id is ignored too, and the path is just the prefix and the name.
  if (project_id) {
    auto chain = get_project_chain(environment, *project_id, sink);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) segment(*it);
    const std::string parent = parent_id.value_or("");
    const auto parent_missing = [&] {
      events::emit(sink, events::LocatorParentMissing{
                             .asset_type = type, .name = std::string(name), .parent_id = parent});
    };
    switch (type) {
      case TableauAssetType::Lens:
        if (const Datasource* d = find_record(environment.datasources, parent)) {
          segment(d->name);
        } else {
          parent_missing();
          segment(kUnknown);
        }
        break;
      case TableauAssetType::Metric: {
        const View* view = find_record(environment.views, parent);
        const Workbook* workbook =
            view ? find_record(environment.workbooks, view->workbook_id) : nullptr;
        // The workbook is reached through the view, so a missing view leaves both unknown. One
        // event covers either case and carries the view's id even when only the workbook is
        // missing. Both segments are written regardless, which keeps the path depth constant.
        if (view == nullptr || workbook == nullptr) parent_missing();
        segment(workbook ? std::string_view(workbook->name) : kUnknown);
        segment(view ? std::string_view(view->name) : kUnknown);
        break;
      }
      case TableauAssetType::View:
        if (const Workbook* w = find_record(environment.workbooks, parent)) {
          segment(w->name);
        } else {
          parent_missing();
          segment(kUnknown);
        }
        break;
      default:
        break;
    }
  }
  segment(name);
  text += "?type=";
  text += text_form(type);
  return with_context("Getting tableau CUAL", [&] { return core::model::cual::Cual(text); });
}

core::model::cual::Cual project_cual(const LocatorPrefix& prefix, const Project& project,
                                     const Environment& environment, diagnostics::Sink& sink) {
  // The chain starts at the parent because the project's own name is added last; passing its own
  // id would repeat it.
  return get_tableau_cual(prefix, TableauAssetType::Project, project.name,
                          project.parent_project_id, std::nullopt, environment, sink);
}

std::optional<core::model::cual::Cual> get_parent_project_cual(const LocatorPrefix& prefix,
                                                               const Project& project,
                                                               const Environment& environment,
                                                               diagnostics::Sink& sink) {
  if (!project.parent_project_id) return std::nullopt;
  const Project* parent = find_record(environment.projects, *project.parent_project_id);
  // A missing parent gives no locator and no event here, whereas project_cual would write the
  // placeholder for it.
  if (parent == nullptr) return std::nullopt;
  try {
    return get_tableau_cual(prefix, TableauAssetType::Project, parent->name,
                            parent->parent_project_id, std::nullopt, environment, sink);
  } catch (const Error&) {
    return std::nullopt;
  }
}

}  // namespace corbel::tableau::model
