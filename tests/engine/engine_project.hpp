#pragma once
// A project for the engine's tests: a temporary project directory (the working directory while
// the test runs) whose configuration names in-memory connectors, opened as the command line's
// loader opens it, with a fresh connector per entry on every opening.
//
//   a (nested groups): users alice and bob, groups analysts {alice} and admins {bob}, table
//                      DB/T with the policy read_t giving analysts SELECT on it;
//   b (nested groups): user carol, group viewers {carol}.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/config/users/user_identities.hpp"
#include "core/graph/access_graph.hpp"
#include "core/graph/build/graph_build.hpp"
#include "core/graph/build_fixtures.hpp"
#include "core/graph/file/graph_file.hpp"
#include "core/project/corbel.hpp"
#include "core/project/paths.hpp"
#include "engine/bootstrap.hpp"
#include "engine/fetch.hpp"
#include "fakes/fake_connector.hpp"
#include "support/error_messages.hpp"
#include "support/recording_sink.hpp"
#include "support/scoped_environment.hpp"
#include "support/test_support.hpp"

namespace corbel::engine {
namespace fixtures {

using core::connectors::ConnectorData;
using core::connectors::RawGroup;
using core::connectors::RawPolicy;
namespace fx = core::graph::fixtures;

inline ConnectorData a_data() {
  ConnectorData data = fx::connector_data("acct");
  data.users = {fx::raw_user("alice", {}, {"analysts"}), fx::raw_user("bob", {}, {"admins"})};
  data.groups = {RawGroup("analysts", {}, {}, {"alice"}, {}, {}),
                 RawGroup("admins", {}, {}, {"bob"}, {}, {})};
  data.assets = {fx::raw_asset("acct", {"DB", "T"}, "TABLE")};
  data.policies = {RawPolicy("read_t", {"SELECT"}, {fx::cual_value("acct", {"DB", "T"}, "TABLE")},
                             {}, {"analysts"}, {}, false, false)};
  return data;
}

inline ConnectorData b_data() {
  ConnectorData data = fx::connector_data("acct2");
  data.users = {fx::raw_user("carol", {}, {"viewers"})};
  data.groups = {RawGroup("viewers", {}, {}, {"carol"}, {}, {})};
  return data;
}

// `data` after alice has left the group analysts.
inline ConnectorData without_alice_in_analysts(ConnectorData data) {
  for (auto& user : data.users) {
    if (user.name == "alice") user.member_of.erase("analysts");
  }
  for (auto& group : data.groups) {
    if (group.name == "analysts") group.includes_users.erase("alice");
  }
  return data;
}

// The outermost message of the error `body` throws; the test fails when it throws none.
inline std::string error_of(const std::function<void()>& body) {
  const auto messages = test::error_messages(body);
  return messages.empty() ? std::string() : messages.front();
}

class EngineProject : public ::testing::Test {
 protected:
  // Builds the connector of an entry; by default a fake connector returning `data_[name]`.
  using MakeConnector =
      std::function<std::unique_ptr<core::connectors::Connector>(const std::string& name)>;

  EngineProject() { data_ = {{"a", a_data()}, {"b", b_data()}}; }

  // The project as the command line opens it, once per command: one connector per entry of
  // `data_`, built afresh.
  core::project::Corbel open() {
    auto config = core::project::CorbelConfig::new_config();
    config.name = "test";
    core::project::ConnectorMap connectors;
    for (const auto& [name, data] : data_) {
      config.connectors[name] = core::connectors::ConnectorConfig("fake", {});
      connectors[name] = make_ ? make_(name) : std::make_unique<test::FakeConnector>(data);
    }
    return {dir_.path(), std::move(config), dir_.path() / ".data", std::move(connectors)};
  }

  // The graph the last fetch saved, with the project's tags, as a command that does not fetch
  // works from it.
  core::graph::AccessGraph saved_graph() {
    return core::project::load_saved_graph(dir_.path(), sink_);
  }

  // Saves the graph a fetch of `data` builds as the project's graph file, without touching the
  // project files (as a platform that drifted since the last refresh).
  void save_graph(core::graph::FetchedConnectorData data) {
    const auto project = open();
    core::graph::file::write_graph_file(
        core::graph::build::from_connector_data(
            std::move(data), core::config::users::configured_user_identities(project, nullptr)),
        graph_path());
  }

  // Fetches and bootstraps the project, then saves a graph that has drifted from the platforms
  // and the files: alice has left analysts on `a` in the saved graph only.
  void bootstrap_then_drift() {
    fetch(open(), {}, sink_);
    bootstrap(open(), saved_graph(), {.overwrite = false}, sink_);
    core::graph::FetchedConnectorData drifted;
    drifted.emplace_back(without_alice_in_analysts(a_data()), "a");
    drifted.emplace_back(b_data(), "b");
    save_graph(std::move(drifted));
  }

  std::filesystem::path graph_path() const { return core::project::graph_file(dir_.path()); }
  bool exists(const std::string& relative) const {
    return std::filesystem::exists(dir_.path() / relative);
  }
  std::string read(const std::string& relative) const {
    return test::read_text(dir_.path() / relative);
  }
  void write(const std::string& relative, const std::string& text) const {
    test::write_text(dir_.path() / relative, text);
  }

  test::TempDir dir_;
  test::ScopedWorkingDirectory in_dir_{dir_.path()};
  std::map<std::string, ConnectorData> data_;
  MakeConnector make_;
  test::RecordingSink sink_;
};

}  // namespace fixtures

using fixtures::error_of;

}  // namespace corbel::engine
