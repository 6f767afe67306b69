/*
 * Keeps the environment on disk and derives lookups from it. Loading hands the file's bytes to
 * read_environment; saving serialises the whole environment and replaces the file.
 * update_cual_id_map rebuilds the index from locator to asset out of the record maps, so it has to
 * run after those records change and before the index is used or saved. Group names resolve to ids
 * either from the environment's groups or from the mutex-guarded table of created groups.
 */
#include "tableau/coordinator/environment_store.hpp"

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string_view>

#include "common/error.hpp"
#include "common/fs.hpp"
#include "common/logging.hpp"
#include "tableau/locator.hpp"

namespace corbel::tableau {
namespace {

constexpr std::string_view kTarget = "corbel_tableau::coordinator";

// The capabilities a view default permission keeps of a workbook default permission.
constexpr std::array<std::string_view, 11> kViewCapabilities = {"Read",
                                                                "Filter",
                                                                "Delete",
                                                                "ShareView",
                                                                "ExportData",
                                                                "AddComment",
                                                                "ExportImage",
                                                                "ViewComments",
                                                                "WebAuthoring",
                                                                "ChangePermissions",
                                                                "ViewUnderlyingData"};

// An empty project id becomes nullopt, so the locator builder is told that there is no project
// instead of being given an empty key to look up.
std::optional<std::string> project_of(const std::string& id) {
  if (id.empty()) return std::nullopt;
  return id;
}

// Inserts the locator of one record, or warns when the locator parser refuses its text.
template <class MakeCual>
void index_record(Environment::CualIdMap& index, TableauAssetType type, const std::string& id,
                  const std::string& name, MakeCual&& make_cual) {
  // The locator is built inside the try, so a record whose locator is refused is logged and left
  // out while the others are still indexed.
  try {
    // Two records with the same locator share one entry, and the one visited last keeps it.
    index.insert_or_assign(make_cual(), TableauAssetReference{.asset_type = type, .id = id});
  } catch (const std::exception& e) {
    logging::warn(kTarget, "no locator for {} {} (id {}): {}", value_name(type), name, id,
                  error_text(e));
  }
}

}  // namespace

std::filesystem::path environment_path(const std::filesystem::path& data_dir) {
  return data_dir / kEnvironmentFileName;
}

Environment load_environment(const std::filesystem::path& data_dir) {
  const auto path = environment_path(data_dir);
  std::ifstream in;
  std::string text = with_context("opening environment file", [&] {
    // Binary mode turns off newline translation, so the parser gets the bytes as they are on disk.
    in.open(path, std::ios::binary);
    if (!in) throw Error(path.string() + ": " + std::strerror(errno));
    std::ostringstream buffer;
    buffer << in.rdbuf();
    if (in.bad()) throw Error(path.string() + ": read failed");
    return buffer.str();
  });
  // Parsing has its own context, so the error text tells a file that could not be opened from one
  // with malformed content.
  return with_context("parsing environment", [&] { return read_environment(std::move(text)); });
}

void save_environment(const Environment& environment, const std::filesystem::path& data_dir) {
  const auto path = environment_path(data_dir);
  // The directory has to exist before the file can be written; one that is already there is
  // accepted.
  std::filesystem::create_directories(data_dir);
  // The text is complete before the write begins, so a failure while serialising leaves the
  // existing file alone.
  fs::write_file_atomic(path, write_environment(environment));
}

void update_cual_id_map(Environment& environment, const LocatorPrefix& prefix) {
  // The new index is built aside and moved in at the end. Entries of assets that are gone
  // disappear, since nothing is copied from the old index, and an exception that escapes midway
  // leaves the old one in place.
  Environment::CualIdMap index;
  const Environment& env = environment;
  for (const auto& [id, project] : env.projects) {
    index_record(index, TableauAssetType::Project, id, project.name,
                 [&] { return project_cual(prefix, project, env); });
  }
  // In the calls below, the argument after the project names the asset that a record belongs to:
  // the datasource for a lens, the underlying view for a metric, the workbook for a view.
  // Datasources, flows and workbooks pass nullopt there.
  for (const auto& [id, record] : env.datasources) {
    index_record(index, TableauAssetType::Datasource, id, record.name, [&] {
      return get_tableau_cual(prefix, TableauAssetType::Datasource, record.name,
                              project_of(record.project_id), std::nullopt, env);
    });
  }
  for (const auto& [id, record] : env.flows) {
    index_record(index, TableauAssetType::Flow, id, record.name, [&] {
      return get_tableau_cual(prefix, TableauAssetType::Flow, record.name,
                              project_of(record.project_id), std::nullopt, env);
    });
  }
  for (const auto& [id, record] : env.lenses) {
    index_record(index, TableauAssetType::Lens, id, record.name, [&] {
      return get_tableau_cual(prefix, TableauAssetType::Lens, record.name,
                              project_of(record.project_id), record.datasource_id, env);
    });
  }
  for (const auto& [id, record] : env.metrics) {
    index_record(index, TableauAssetType::Metric, id, record.name, [&] {
      return get_tableau_cual(prefix, TableauAssetType::Metric, record.name,
                              project_of(record.project_id), record.underlying_view_id, env);
    });
  }
  for (const auto& [id, record] : env.views) {
    index_record(index, TableauAssetType::View, id, record.name, [&] {
      return get_tableau_cual(prefix, TableauAssetType::View, record.name,
                              project_of(record.project_id), record.workbook_id, env);
    });
  }
  for (const auto& [id, record] : env.workbooks) {
    index_record(index, TableauAssetType::Workbook, id, record.name, [&] {
      return get_tableau_cual(prefix, TableauAssetType::Workbook, record.name,
                              project_of(record.project_id), std::nullopt, env);
    });
  }
  environment.cual_id_map = std::move(index);
}

// Groups are keyed by id, so a name needs a scan. The match is exact, case included, and if two
// groups share a name the first in the map's iteration order is returned.
std::optional<std::string> find_group_id(const Environment& environment, const std::string& name) {
  for (const auto& [id, group] : environment.groups) {
    if (group.name == name) return id;
  }
  return std::nullopt;
}

void CreatedGroups::insert(const std::string& name, const std::string& id) {
  std::lock_guard lock(mutex_);
  ids_.insert_or_assign(name, id);
}

// The id is copied out while the lock is held, so the caller keeps no reference into the map. A
// name that was not inserted throws, so a group's id must be recorded before anything that depends
// on it asks.
std::string CreatedGroups::get_group_id(const std::string& name) const {
  std::lock_guard lock(mutex_);
  if (auto it = ids_.find(name); it != ids_.end()) return it->second;
  throw Error("Unable to find group id for " + name);
}

// Filters by name and carries each mode over unchanged. For example, Read allowed, Write allowed
// and Filter denied become Read allowed and Filter denied, because Write is not in the kept list.
// If nothing is kept, the grantee still comes back with empty capabilities.
Permission to_view_permission(const Permission& permission) {
  Permission view{.grantee = permission.grantee, .capabilities = {}};
  for (const auto& [name, mode] : permission.capabilities) {
    for (const std::string_view kept : kViewCapabilities) {
      if (name == kept) view.capabilities.emplace(name, mode);
    }
  }
  return view;
}

}  // namespace corbel::tableau
