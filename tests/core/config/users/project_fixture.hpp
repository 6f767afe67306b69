#pragma once
// A temporary project directory made the working directory for one test, and a project handle
// with fake connectors and, when asked, an access graph holding users known to the translator.

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/graph/access_graph.hpp"
#include "core/graph/build/graph_editor.hpp"
#include "core/project/corbel.hpp"
#include "fakes/fake_connector.hpp"
#include "support/scoped_environment.hpp"
#include "support/test_support.hpp"

namespace corbel::core::config::users::fixtures {

// A connector-local user: (connector, local name).
using LocalUser = std::pair<std::string, std::string>;

class ProjectDirTest : public ::testing::Test {
 protected:
  // Writes a project-relative file, creating its directories.
  void write(const std::string& relative, const std::string& text) {
    corbel::test::write_text(dir_.path() / relative, text);
  }
  std::string read(const std::string& relative) {
    return corbel::test::read_text(dir_.path() / relative);
  }

  // Every regular file below the project directory: relative path -> content.
  std::map<std::string, std::string> files_on_disk() const {
    std::map<std::string, std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_.path())) {
      if (!entry.is_regular_file()) continue;
      found[std::filesystem::relative(entry.path(), dir_.path()).string()] =
          corbel::test::read_text(entry.path());
    }
    return found;
  }

  // A handle whose connectors are fake connectors with the given names, without a graph.
  static project::Corbel project_with(std::initializer_list<std::string> connector_names) {
    project::Corbel corbel;
    for (const auto& name : connector_names) {
      corbel.connectors.emplace(name, std::make_unique<corbel::test::FakeConnector>());
    }
    return corbel;
  }

  // A graph with one user node per local user, each its own global user named
  // "<local name>@<connector>", registered in the translator's user maps.
  static graph::AccessGraph graph_with_users(const std::vector<LocalUser>& users) {
    using model::NodeName;
    using model::UserAttributes;
    graph::AccessGraph graph;
    for (const auto& [connector, local] : users) {
      NodeName global = NodeName::user(local + "@" + connector);
      graph::build::GraphEditor(graph).store().add_node(
          UserAttributes::new_user(global, {}, {}, connector));
      graph::build::GraphEditor(graph).translator().local_to_global.users[connector].emplace(
          local, global);
      graph::build::GraphEditor(graph).translator().global_to_local.users[connector].emplace(global,
                                                                                             local);
    }
    return graph;
  }

  corbel::test::TempDir dir_;
  corbel::test::ScopedWorkingDirectory in_dir_{dir_.path()};
};

}  // namespace corbel::core::config::users::fixtures
