#pragma once
// A small project for the rename and remove tests, written into a temporary working directory:
//
//   connectors sf and tab (fake), a graph with the users alice and bob on sf and carol on tab;
//   groups/groups.yaml: analysts, admins (member of analysts), sf::ops (member of admins);
//   users/alice.yaml (alice, member of analysts), users/team/bob.yaml (bob, member of admins and
//   analysts), users/carol.yml (carol, no groups);
//   assets/sf/DB.yaml (policies for alice, bob, analysts and sf::ops), assets/sf/DB/S.yaml (a
//   default policy for analysts and bob), assets/tab/P.yaml (a policy for carol only).
//
// Every file starts with a comment, so that a test sees which files were rewritten.

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "core/config/users/project_fixture.hpp"

namespace corbel::core::config::edit::fixtures {

inline const std::map<std::string, std::string>& project_files() {
  static const std::map<std::string, std::string> files = {
      {"groups/groups.yaml",
       "# the project's groups\n"
       "- name: analysts\n"
       "- name: admins\n"
       "  member of: [analysts]\n"
       "- name: sf::ops\n"
       "  member of: [admins]\n"},
      {"users/alice.yaml",
       "# Alice\n"
       "name: alice\n"
       "identifiers:\n"
       "  sf: alice\n"
       "member of: [analysts]\n"},
      {"users/team/bob.yaml",
       "# Bob\n"
       "name: bob\n"
       "identifiers: {sf: bob}\n"
       "member of: [analysts, admins]\n"},
      {"users/carol.yml",
       "# Carol\n"
       "name: carol\n"
       "identifiers: {tab: carol}\n"},
      {"assets/sf/DB.yaml",
       "# the database\n"
       "identifier: {name: DB, asset type: DATABASE, connector: sf, id: db}\n"
       "policies:\n"
       "  - users: [alice]\n"
       "    privileges: [USAGE]\n"
       "  - users: [bob]\n"
       "    groups: [analysts, sf::ops]\n"
       "    privileges: [USAGE]\n"},
      {"assets/sf/DB/S.yaml",
       "# the schema\n"
       "identifier: {name: DB/S, asset type: SCHEMA, connector: sf, id: db.s}\n"
       "default policies:\n"
       "  - path: '*'\n"
       "    target type: TABLE\n"
       "    users: [bob]\n"
       "    groups: [analysts]\n"
       "    privileges: [SELECT]\n"},
      {"assets/tab/P.yaml",
       "# the project\n"
       "identifier: {name: P, asset type: PROJECT, connector: tab, id: p}\n"
       "policies:\n"
       "  - users: [carol]\n"
       "    privileges: [READ]\n"},
  };
  return files;
}

class EditProject : public users::fixtures::ProjectDirTest {
 protected:
  void SetUp() override {
    corbel_ = project_with({"sf", "tab"});
    reset_project();
  }

  // Puts the files and the graph back as SetUp made them, for the next case of a table.
  void reset_project() {
    for (const std::string dir : {"users", "groups", "assets"}) std::filesystem::remove_all(dir);
    for (const auto& [path, text] : project_files()) write(path, text);
    graph_ = graph_with_users({{"sf", "alice"}, {"sf", "bob"}, {"tab", "carol"}});
  }

  // files_on_disk() with `changes` made: a text is a file's new content, none deletes the file.
  std::map<std::string, std::string> files_on_disk_with(
      const std::map<std::string, std::optional<std::string>>& changes) const {
    auto files = files_on_disk();
    for (const auto& [path, text] : changes) {
      if (text) {
        files[path] = *text;
      } else {
        files.erase(path);
      }
    }
    return files;
  }

  project::Corbel corbel_;
  graph::AccessGraph graph_;
};

}  // namespace corbel::core::config::edit::fixtures
