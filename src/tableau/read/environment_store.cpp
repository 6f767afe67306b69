#include "tableau/read/environment_store.hpp"

#include <algorithm>

#include "common/error.hpp"
#include "common/fs.hpp"
#include "tableau/model/capability_tables.hpp"
#include "tableau/model/connector_assets.hpp"
#include "tableau/model/events.hpp"

namespace corbel::tableau::read {
namespace {

// Inserts the cual of every record of one kind's map, made by the same function that names
// the asset in the connector data, so that a cual the graph shows always finds its asset;
// a record whose cual the parser refuses gets no entry, said to `sink`.
template <class Map>
void index_kind(model::Environment::CualIdMap& index, const Map& map,
                const model::CualPrefix& prefix, const model::Environment& environment,
                diagnostics::Sink& sink) {
  for (const auto& [id, record] : map) {
    const model::TableauAssetType type = asset_type_of(record);
    try {
      index.insert_or_assign(asset_cual(prefix, record, environment, sink),
                             model::TableauAssetReference{.asset_type = type, .id = id});
    } catch (const std::exception& e) {
      events::emit(sink,
                   events::IndexCualFailed{
                       .asset_type = type, .name = record.name, .id = id, .error = error_text(e)});
    }
  }
}

}  // namespace

std::filesystem::path environment_path(const std::filesystem::path& data_dir) {
  return data_dir / kEnvironmentFileName;
}

model::Environment load_environment(const std::filesystem::path& data_dir) {
  const auto path = environment_path(data_dir);
  std::string text = with_context("opening environment file", [&] {
    // The connector's directory lies in the project's data directory: neither is read through a
    // link out of the project.
    return with_context(path.string(), [&] {
      return fs::read_file_below(data_dir.parent_path().parent_path(), path);
    });
  });
  return with_context("parsing environment",
                      [&] { return model::read_environment(std::move(text)); });
}

void TEST_save_environment(const model::Environment& environment,
                           const std::filesystem::path& data_dir) {
  const auto path = environment_path(data_dir);
  // The data directory and the connector's directory in it are real directories, never links.
  fs::ConfinedDir(data_dir.parent_path()).write_file(path, write_environment(environment));
}

void update_cual_id_map(model::Environment& environment, const model::CualPrefix& prefix,
                        diagnostics::Sink& sink) {
  model::Environment::CualIdMap index;
  const model::Environment& env = environment;
  model::for_each_asset_map(env,
                            [&](const auto& map) { index_kind(index, map, prefix, env, sink); });
  environment.cual_id_map = std::move(index);
}

std::optional<std::string> find_group_id(const model::Environment& environment,
                                         const std::string& name) {
  for (const auto& [id, group] : environment.groups) {
    if (group.name == name) return id;
  }
  return std::nullopt;
}

void CreatedGroups::insert(const std::string& name, const std::string& id) {
  std::lock_guard lock(mutex_);
  ids_.insert_or_assign(name, id);
}

std::string CreatedGroups::get_group_id(const std::string& name) const {
  std::lock_guard lock(mutex_);
  if (auto it = ids_.find(name); it != ids_.end()) return it->second;
  throw Error("Unable to find group id for " + name);
}

model::Permission to_view_permission(const model::Permission& permission) {
  model::Permission view{.grantee = permission.grantee, .capabilities = {}};
  // A view default permission keeps what the capability table gives views.
  const auto& kept = model::valid_capabilities(model::TableauAssetType::View);
  for (const auto& [name, mode] : permission.capabilities) {
    if (std::find(kept.begin(), kept.end(), name) != kept.end()) {
      view.capabilities.emplace(name, mode);
    }
  }
  return view;
}

}  // namespace corbel::tableau::read
