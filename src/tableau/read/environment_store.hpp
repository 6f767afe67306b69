#pragma once
// The environment as a store: `tableau_env.json` in the connector's data directory, the cual
// index rebuilt from the records, and the lookups the write-back makes in it.

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "common/diagnostics.hpp"
#include "tableau/model/cual_prefix.hpp"
#include "tableau/model/environment.hpp"

namespace corbel::tableau::read {

inline constexpr const char* kEnvironmentFileName = "tableau_env.json";

// `data_dir` / "tableau_env.json".
std::filesystem::path environment_path(const std::filesystem::path& data_dir);

// Reads the saved environment. Throws "opening environment file" over the system's reason when
// the file cannot be opened, "parsing environment" over the reader's error (with line and column)
// when its text is not a whole environment.
model::Environment load_environment(const std::filesystem::path& data_dir);

// Writes the environment's file text into the data directory, creating the directory and its
// missing ancestors first. The file is replaced atomically: a failed save leaves the previous
// file as it was. Throws the file system's error unchanged.
void TEST_save_environment(const model::Environment& environment,
                           const std::filesystem::path& data_dir);

// Replaces `cual_id_map` with one entry per asset cual of the seven asset maps (projects,
// data sources, flows, lenses, metrics, views, workbooks, in that order; a later record with the
// same cual replaces an earlier one). A record whose cual text the cual parser refuses
// gets no entry, said to `sink` (events::IndexCualFailed); the cuals are made as the
// connector data makes them, saying the same to `sink`.
void update_cual_id_map(model::Environment& environment, const model::CualPrefix& prefix,
                        diagnostics::Sink& sink);

// The id of the first group (in map order) whose name equals `name` exactly, case included.
std::optional<std::string> find_group_id(const model::Environment& environment,
                                         const std::string& name);

// The ids of the groups created during one apply run, by group name, shared by the run's
// requests.
class CreatedGroups {
 public:
  void insert(const std::string& name, const std::string& id);
  // The id of the group created under `name`; throws "Unable to find group id for <name>".
  std::string get_group_id(const std::string& name) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::string> ids_;
};

// A workbook default permission as the view default permission it implies: the same grantee and
// only the capabilities that views have.
model::Permission to_view_permission(const model::Permission& permission);

}  // namespace corbel::tableau::read
