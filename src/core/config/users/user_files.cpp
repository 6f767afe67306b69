#include "core/config/users/user_files.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "common/error.hpp"
#include "common/fs.hpp"
#include "core/config/events.hpp"
#include "core/config/files/tree_changes.hpp"
#include "core/config/users/groups_config.hpp"
#include "core/config/users/user_file_names.hpp"
#include "core/config/users/users_config.hpp"
#include "core/graph/queries/member_of.hpp"
#include "core/project/paths.hpp"

namespace corbel::core::config::users {

namespace {

namespace stdfs = std::filesystem;
using model::ConnectorNamespace;
using model::NodeName;

// One account: a connector and the user's local name there.
using Identity = std::pair<ConnectorNamespace, std::string>;

// The graph's user nodes in name order.
std::vector<std::pair<NodeName, model::NodeIndex>> users_in_name_order(
    const graph::AccessGraph& graph) {
  std::vector<std::pair<NodeName, model::NodeIndex>> users;
  users.reserve(graph.store().nodes.users.size());
  for (const auto& [name, index] : graph.store().nodes.users) users.emplace_back(name, index);
  std::sort(users.begin(), users.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  return users;
}

// A file that is gone already is no failure.
void remove_user_file(const fs::ConfinedDir& users, const stdfs::path& path) {
  with_context("removing nonexistent user from config", [&] {
    const std::error_code failed = users.remove_file(path);
    if (failed && failed != std::errc::no_such_file_or_directory) {
      throw Error(fs::os_error_text(failed.value()));
    }
  });
}

// Writes the record as the whole of the user file at `path`, creating the directories up to it.
void write_user_file(const fs::ConfinedDir& users, const stdfs::path& path,
                     const UserYaml& record) {
  users.write_file(path, config::files::to_yaml(record), fs::Durability::Deferred);
}

// Writes each (path, record) of `files` (paths below `shown`, the users directory as the project
// has it) at its place below `users`, then waits once for the disk. A file that cannot be written
// (a name the file system refuses) fails alone: the others are written, and then the call throws
// "unable to write <n> user file(s):" with one line per failed file.
void write_user_files(const fs::ConfinedDir& users, const stdfs::path& shown,
                      const std::vector<std::pair<stdfs::path, const UserYaml*>>& files) {
  std::vector<std::string> failed;
  std::size_t written = 0;
  for (const auto& [path, record] : files) {
    try {
      write_user_file(users, users.root() / path.lexically_relative(shown), *record);
      ++written;
    } catch (const std::exception& e) {
      failed.push_back(fmt::format("{}: {}", path.string(), error_text(e)));
    }
  }
  if (written > 0) users.sync();
  if (failed.empty()) return;
  std::string causes;
  for (const auto& line : failed) causes += "\n  " + line;
  throw Error(fmt::format("unable to write {} user file{}:{}", failed.size(),
                          failed.size() == 1 ? "" : "s", causes));
}

}  // namespace

UserYaml user_yaml_for_node(const project::Corbel& corbel, const graph::AccessGraph& graph,
                            model::NodeIndex user) {
  const model::CorbelNode* node = graph.graph().node_weight(user);
  if (node == nullptr || node->get_if<model::UserAttributes>() == nullptr) {
    throw Error("requires a node type");
  }
  const NodeName& name = node->name();

  UserYaml record{.name = name.display(), .identifiers = {}, .member_of = {}};
  for (const auto& [connector, ignored] : corbel.connectors) {
    try {
      record.identifiers.emplace(
          connector, graph.translator().try_translate_node_name_to_local(name, connector));
    } catch (const Error&) {
      // The translator knows no name of this user on the connector: the connector is left out.
    }
  }
  for (model::GroupIndex group : graph::queries::member_of_indices(graph, user)) {
    record.member_of.insert(graph.graph()[group.index].name().display());
  }
  return record;
}

UserDocs bootstrap_user_docs(const project::Corbel& corbel, const graph::AccessGraph& graph) {
  const auto users = users_in_name_order(graph);

  // Plain names first, so that a user never loses its plain name to a suffixed one: users whose
  // names need no sanitising (no other user's plain name can equal theirs), then the others in
  // name order, then suffixed names for those whose plain name was taken.
  std::set<stdfs::path> taken;
  std::vector<stdfs::path> names(users.size());
  for (bool exact : {true, false}) {
    for (std::size_t i = 0; i < users.size(); ++i) {
      if (!names[i].empty()) continue;
      const std::string display = users[i].first.display();
      if (exact && sanitize_file_name(display) != display) continue;
      stdfs::path name = user_file_name(users[i].first);
      if (taken.insert(name).second) names[i] = std::move(name);
    }
  }
  for (std::size_t i = 0; i < users.size(); ++i) {
    if (!names[i].empty()) continue;
    names[i] = free_user_file_name(users[i].first, taken);
    taken.insert(names[i]);
  }

  UserDocs docs;
  for (std::size_t i = 0; i < users.size(); ++i) {
    docs.emplace(std::move(names[i]), user_yaml_for_node(corbel, graph, users[i].second));
  }
  return docs;
}

void write_user_docs(UserDocs docs, const stdfs::path& project_dir) {
  const fs::ConfinedDir users(project::users_dir(project_dir));
  users.make_dirs();
  // One flush for the whole batch: a wait for the disk per file would take minutes for
  // thousands of users.
  std::vector<std::pair<stdfs::path, const UserYaml*>> files;
  for (const auto& [name, record] : docs) files.emplace_back(users.root() / name, &record);
  write_user_files(users, users.root(), files);
}

void update_user_configs_from_graph(const project::Corbel& corbel, const graph::AccessGraph& graph,
                                    const UserFilesRefresh& scope, diagnostics::Sink& sink,
                                    const config::files::TreeChanges::Stage& stage) {
  get_validated_group_config(corbel, &graph);
  const UserConfig read =
      read_user_config_files(get_user_config_paths(corbel.project_dir), corbel.project_dir);

  // The files in path order, and the indexes over them.
  std::map<stdfs::path, UserYaml> records(read.begin(), read.end());
  std::map<Identity, std::vector<stdfs::path>> files_of_identity;
  std::map<NodeName, stdfs::path> file_of_user;  // the first file in path order bearing the name
  for (const auto& [path, record] : records) {
    for (const auto& [connector, local] : record.identifiers) {
      files_of_identity[{connector, local}].push_back(path);
    }
    file_of_user.try_emplace(NodeName::user(record.name), path);
  }
  std::map<Identity, NodeName> graph_identities;
  for (const auto& [connector, locals] : graph.translator().local_to_global.users) {
    for (const auto& [local, user] : locals)
      graph_identities.emplace(Identity{connector, local}, user);
  }

  std::set<stdfs::path> updated;
  std::set<stdfs::path> deleted;

  // Names a new file may not take: every user file found, and whatever else the directory holds.
  config::files::TreeChanges users(project::users_dir(corbel.project_dir), stage);
  const stdfs::path& users_dir = users.original().root();
  std::set<stdfs::path> taken;
  for (const auto& [path, record] : records) {
    if (path.parent_path() == users_dir) taken.insert(path.filename());
  }
  auto new_file_path = [&](const NodeName& user) {
    for (;;) {
      stdfs::path name = free_user_file_name(user, taken);
      taken.insert(name);
      if (fs::entry_at(users.current(users_dir / name)) == fs::EntryKind::Missing) {
        return users_dir / name;
      }
    }
  };

  for (const auto& [identity, user] : graph_identities) {
    if (files_of_identity.contains(identity)) continue;
    const auto& [connector, local] = identity;
    if (auto file = file_of_user.find(user); file != file_of_user.end()) {
      records[file->second].identifiers.insert_or_assign(connector, local);
      updated.insert(file->second);
      continue;
    }
    auto node = graph.store().nodes.users.find(user);
    if (!user.get_if<model::UserName>() || node == graph.store().nodes.users.end()) {
      throw Error("unable to find referenced user");
    }
    UserYaml record = user_yaml_for_node(corbel, graph, node->second);
    stdfs::path path = new_file_path(user);
    records.emplace(path, std::move(record));
    file_of_user.emplace(user, path);
    updated.insert(path);
  }

  const bool may_remove = scope.fetch_complete;
  for (const auto& [identity, paths] : files_of_identity) {
    if (!may_remove || graph_identities.contains(identity)) continue;
    const auto& [connector, local] = identity;
    if (scope.fetched_connectors && !scope.fetched_connectors->contains(connector)) continue;
    for (const stdfs::path& path : paths) {
      UserYaml& record = records.at(path);
      if (auto entry = record.identifiers.find(connector);
          entry != record.identifiers.end() && entry->second == local) {
        record.identifiers.erase(entry);
      }
      if (record.identifiers.empty()) {
        updated.erase(path);
        deleted.insert(path);
      } else {
        updated.insert(path);
      }
    }
  }

  std::vector<std::pair<stdfs::path, const UserYaml*>> files;
  for (const stdfs::path& path : updated) files.emplace_back(path, &records.at(path));
  if (!files.empty()) write_user_files(users.for_change(), users_dir, files);
  for (const stdfs::path& path : deleted) {
    // The copy is made first: the place of `path` is in it.
    const fs::ConfinedDir& dir = users.for_change();
    remove_user_file(dir, users.current(path));
    events::emit(sink, events::UserFileRemoved{.path = path});
  }
  for (const stdfs::path& dir : users.current().prune_empty_dirs()) {
    events::emit(sink, events::EmptyDirectoryRemoved{.path = users.shown(dir)});
  }
}

}  // namespace corbel::core::config::users
