/*
 * Builds the cual of an asset as a path: the prefix, the project names from the top down, the
 * names of parent records such as a workbook, the asset's own name and its kind. Names come from
 * id lookups in the environment, and a failed lookup puts in "Unknown" and an event instead of
 * stopping. project_cual and get_parent_project_cual both go through get_tableau_cual, so a
 * project gets the same text whether it is asked for itself or as a parent.
 */
#include "tableau/model/cual.hpp"

#include <type_traits>
#include <unordered_set>

#include "common/error.hpp"
#include "tableau/model/events.hpp"
#include "tableau/model/kind_table.hpp"

namespace corbel::tableau::model {
namespace {

constexpr std::string_view kUnknown = "Unknown";

// Adds to `names` the names from the topmost parent of the record `id` of `type` down to that
// record (a metric's view: its workbook's name, then the view's); "Unknown" for each one missing
// (one missing record makes its parents missing too), which sets `missing`. No id: missing.
void add_parent_names(TableauAssetType type, const std::string* id, const Environment& environment,
                      std::vector<std::string_view>& names, bool& missing) {
  visit_kind(type, [&](const auto& any_kind) {
    using Record = typename std::decay_t<decltype(any_kind)>::RecordType;
    // Fetched again by type because the visitor's parameter is not a constant expression, which
    // `if constexpr` below needs.
    constexpr const auto& kind = kind_of<Record>();
    const Record* record = id != nullptr ? find_record(environment.*kind.records, *id) : nullptr;
    if (record == nullptr) missing = true;
    // Recursing before the push puts the topmost parent first. A null record passes a null id
    // upwards, so a metric whose view is gone gets "Unknown" twice, for workbook and view.
    if constexpr (kind.parent_id != nullptr) {
      add_parent_names(*kind.row.parent, record != nullptr ? &(record->*kind.parent_id) : nullptr,
                       environment, names, missing);
    }
    names.push_back(record != nullptr ? std::string_view(record->name) : kUnknown);
  });
}

// The views point into the environment's records or at kUnknown, so they hold only while those
// records stay unchanged.
std::vector<std::string_view> parent_names(TableauAssetType type, const std::string* id,
                                           const Environment& environment, bool& missing) {
  std::vector<std::string_view> names;
  add_parent_names(type, id, environment, names, missing);
  return names;
}

}  // namespace

// The chain runs from the given project upwards. For C under B, whose own parent is gone, it is
// "C", "B", "Unknown".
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
    // Ends a cycle: with A under B and B under A, starting at A gives "A", "B", then the second
    // visit to A is reported and adds nothing.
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

core::model::cual::Cual get_tableau_cual(const CualPrefix& prefix, TableauAssetType type,
                                         std::string_view name,
                                         const std::optional<std::string>& project_id,
                                         const std::optional<std::string>& parent_id,
                                         const Environment& environment, diagnostics::Sink& sink) {
  std::string text = prefix.text();
  const auto segment = [&](std::string_view s) {
    text += '/';
    text += core::model::cual::encode_cual_segment(s);
  };
  // Only a top-level project comes without a project id when called from here; its path is the
  // prefix and its name. An empty id is still an id and goes through the lookup.
  if (project_id) {
    auto chain = get_project_chain(environment, *project_id, sink);
    // Reversed because the chain starts at the innermost project while the path starts at the
    // outermost. View V of workbook W in project P under T gives prefix/T/P/W/V before the type.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) segment(*it);
    if (const auto& parent_type = kind_row(type).parent) {
      // An absent parent id is looked up as the empty id.
      const std::string parent = parent_id.value_or("");
      bool missing = false;
      for (const auto parent_name : parent_names(*parent_type, &parent, environment, missing)) {
        segment(parent_name);
      }
      // One event per cual, however many parents are missing.
      if (missing) {
        events::emit(sink, events::CualParentMissing{
                               .asset_type = type, .name = std::string(name), .parent_id = parent});
      }
    }
  }
  segment(name);
  text += "?type=";
  text += text_form(type);
  return with_context("Getting tableau CUAL", [&] { return core::model::cual::Cual(text); });
}

core::model::cual::Cual project_cual(const CualPrefix& prefix, const Project& project,
                                     const Environment& environment, diagnostics::Sink& sink) {
  // The parent's id goes in as the project id, since the project's own name is added as the last
  // segment; its own id would put that name in twice.
  return get_tableau_cual(prefix, TableauAssetType::Project, project.name,
                          project.parent_project_id, std::nullopt, environment, sink);
}

std::optional<core::model::cual::Cual> get_parent_project_cual(const CualPrefix& prefix,
                                                               const Project& project,
                                                               const Environment& environment,
                                                               diagnostics::Sink& sink) {
  if (!project.parent_project_id) return std::nullopt;
  const Project* parent = find_record(environment.projects, *project.parent_project_id);
  // Only a missing direct parent gives none; a gap higher up still gives a cual, with "Unknown" in
  // it.
  if (parent == nullptr) return std::nullopt;
  try {
    return get_tableau_cual(prefix, TableauAssetType::Project, parent->name,
                            parent->parent_project_id, std::nullopt, environment, sink);
  } catch (const Error&) {
    return std::nullopt;
  }
}

}  // namespace corbel::tableau::model
