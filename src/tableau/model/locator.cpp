#include "tableau/model/locator.hpp"

#include <fmt/format.h>

#include <unordered_set>

#include "common/error.hpp"
#include "common/logging.hpp"
#include "tableau/log_targets.hpp"

namespace corbel::tableau::model {
namespace {

constexpr const char* kUnknown = "Unknown";

}  // namespace

std::vector<std::string> get_project_chain(const Environment& environment,
                                           const std::string& project_id) {
  std::vector<std::string> chain;
  std::unordered_set<std::string> visited;
  std::string id = project_id;
  while (true) {
    const Project* project = find_record(environment.projects, id);
    if (project == nullptr) {
      logging::error(log_targets::kCual,
                     "Project {} not in environment. Will use \"Unknown\" instead", id);
      chain.emplace_back(kUnknown);
      break;
    }
    if (!visited.insert(id).second) {
      logging::error(log_targets::kCual, "Project {} is its own ancestor; its chain ends there",
                     id);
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
                                         const Environment& environment) {
  std::string text = prefix.text();
  const auto segment = [&](std::string_view s) {
    text += '/';
    text += core::model::cual::encode_cual_segment(s);
  };
  if (project_id) {
    auto chain = get_project_chain(environment, *project_id);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) segment(*it);
    const std::string parent = parent_id.value_or("");
    switch (type) {
      case TableauAssetType::Lens:
        if (const Datasource* d = find_record(environment.datasources, parent)) {
          segment(d->name);
        } else {
          logging::error(log_targets::kCual,
                         "Getting parent datasource from env; name: {} parent: {}. Will use "
                         "\"Unknown\" instead",
                         name, parent);
          segment(kUnknown);
        }
        break;
      case TableauAssetType::Metric: {
        const View* view = find_record(environment.views, parent);
        const Workbook* workbook =
            view ? find_record(environment.workbooks, view->workbook_id) : nullptr;
        if (view == nullptr || workbook == nullptr) {
          logging::error(log_targets::kCual,
                         "Getting parent view and workbook from env; name: {} parent: {}. Will use "
                         "\"Unknown\" instead",
                         name, parent);
        }
        segment(workbook ? std::string_view(workbook->name) : kUnknown);
        segment(view ? std::string_view(view->name) : kUnknown);
        break;
      }
      case TableauAssetType::View:
        if (const Workbook* w = find_record(environment.workbooks, parent)) {
          segment(w->name);
        } else {
          logging::error(log_targets::kCual,
                         "Getting parent workbook from env; name: {} parent: {}. Will use "
                         "\"Unknown\" instead",
                         name, parent);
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
                                     const Environment& environment) {
  return get_tableau_cual(prefix, TableauAssetType::Project, project.name,
                          project.parent_project_id, std::nullopt, environment);
}

std::optional<core::model::cual::Cual> get_parent_project_cual(const LocatorPrefix& prefix,
                                                               const Project& project,
                                                               const Environment& environment) {
  if (!project.parent_project_id) return std::nullopt;
  const Project* parent = find_record(environment.projects, *project.parent_project_id);
  if (parent == nullptr) return std::nullopt;
  try {
    return get_tableau_cual(prefix, TableauAssetType::Project, parent->name,
                            parent->parent_project_id, std::nullopt, environment);
  } catch (const Error&) {
    return std::nullopt;
  }
}

}  // namespace corbel::tableau::model
