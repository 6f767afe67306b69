#pragma once
// Graphs built the way a fetch builds them: hand-written connector data, fake connectors in a
// project opened from a temporary directory (the working directory while the test runs), and
// the real translator and graph build. The console lines of a build are recorded through a
// recording progress sink.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "core/config/users/user_identities.hpp"
#include "core/connectors/connector_data.hpp"
#include "core/graph/access_graph.hpp"
#include "core/graph/asset_name_fixture.hpp"
#include "core/graph/build/graph_build.hpp"
#include "core/project/corbel.hpp"
#include "fakes/fake_connector.hpp"
#include "support/captured_output.hpp"
#include "support/recording_sink.hpp"
#include "support/scoped_environment.hpp"
#include "support/test_support.hpp"

namespace corbel::core::graph::fixtures {

// The graph is made of the model's names, nodes and edges.
using namespace corbel::core::model;

using connectors::ConnectorData;
using connectors::RawAsset;
using connectors::RawAssetReference;
using connectors::RawDefaultPolicy;
using connectors::RawDefaultPolicyGrantee;
using connectors::RawGroup;
using connectors::RawPolicy;
using connectors::RawTag;
using connectors::RawUser;
using cual::Cual;

// The cual of an asset of a fake connector whose prefix is "fake://<account>".
inline std::string cual_value(const std::string& account, const std::vector<std::string>& path,
                              const std::string& type) {
  std::string text = "fake://" + account;
  for (const auto& segment : path) text += "/" + segment;
  return text + "?type=" + type;
}

inline RawAsset raw_asset(const std::string& account, const std::vector<std::string>& path,
                          const std::string& type) {
  RawAsset asset;
  asset.cual = Cual(cual_value(account, path, type));
  asset.name = path.back();
  asset.asset_type = AssetType{type};
  return asset;
}

inline RawUser raw_user(const std::string& name, std::set<UserIdentifier> identifiers = {},
                        connectors::NameSet member_of = {}) {
  return RawUser{
      .name = name, .identifiers = std::move(identifiers), .member_of = std::move(member_of)};
}

// Connector data of a fake connector with the prefix "fake://<account>".
inline ConnectorData connector_data(const std::string& account) {
  ConnectorData data;
  data.cual_prefix = "fake://" + account;
  return data;
}

using BuildOutput = test::CapturedOutput;
using test::lines_of;

// The timed-step lines of the graph build (the translator's own steps left out), each with its
// elapsed time replaced by "<t>" once it has been checked to be in the compact unit form.
inline std::vector<std::string> build_step_lines(const std::string& out) {
  static const std::regex elapsed(R"(^(.*): (\d+(\.\d*[1-9])?(s|ms|µs|ns))$)");
  std::vector<std::string> steps;
  for (const auto& line : lines_of(out)) {
    if (line.rfind("translate ", 0) == 0 && line.rfind("translate effective permissions", 0) != 0) {
      continue;
    }
    std::smatch m;
    if (std::regex_match(line, m, elapsed)) {
      steps.push_back(m[1].str() + ": <t>");
    } else if (line.size() > 10 && line.ends_with(": starting")) {
      steps.push_back(line);
    }
  }
  return steps;
}

// The plain debug lines as (expression, value), after checking their
// "[src/core/graph/build/graph_build.cpp:<line>] " head.
inline std::vector<std::pair<std::string, std::string>> debug_lines(const std::string& err) {
  static const std::regex debug(R"(^\[src/core/graph/build/graph_build\.cpp:\d+\] (\S+) = (\d+)$)");
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& line : lines_of(err)) {
    std::smatch m;
    if (std::regex_match(line, m, debug)) out.emplace_back(m[1].str(), m[2].str());
  }
  return out;
}

// The six count lines of `add_nodes` followed by the edge-cache line(s).
inline std::vector<std::pair<std::string, std::string>> node_count_lines(
    std::size_t groups, std::size_t users, std::size_t assets, std::size_t policies,
    std::size_t tags, std::size_t references) {
  return {{"&data.groups.len()", std::to_string(groups)},
          {"&data.users.len()", std::to_string(users)},
          {"&data.assets.len()", std::to_string(assets)},
          {"&data.policies.len()", std::to_string(policies)},
          {"&data.tags.len()", std::to_string(tags)},
          {"&data.asset_references.len()", std::to_string(references)}};
}

// A temporary project directory that is the working directory while the fixture lives, opened as
// the command line opens it, as ".", so that the project files are named relative to it.
class ProjectFixture : public ::testing::Test {
 protected:
  // A project whose configuration names one fake connector per entry of `data`.
  project::Corbel open_project(const FetchedConnectorData& data) {
    project::CorbelConfig config = project::CorbelConfig::new_config();
    config.name = "test";
    project::ConnectorMap connectors;
    for (const auto& [connector_data, name] : data) {
      config.connectors[name] = connectors::ConnectorConfig("fake", {});
      connectors[name] = std::make_unique<test::FakeConnector>(connector_data);
    }
    return project::Corbel(".", std::move(config), dir_.path() / ".data", std::move(connectors));
  }

  // Builds the graph of `data` as a fetch does, recording the console lines in `output_` and what
  // the build said in `sink_`. With `capture_log_`, the log events of the build (written to
  // standard error) go to `log_`.
  AccessGraph build(FetchedConnectorData data) {
    project::Corbel project = open_project(data);
    sink_ = std::make_unique<test::RecordingSink>();
    test::RecordingSink& sink = *sink_;
    if (capture_log_) ::testing::internal::CaptureStderr();
    auto finish = [&] {
      output_ = {sink.out, sink.err};
      if (capture_log_) log_ = ::testing::internal::GetCapturedStderr();
    };
    try {
      AccessGraph graph = build::from_connector_data(
          std::move(data), config::users::configured_user_identities(project, nullptr), sink);
      finish();
      return graph;
    } catch (...) {
      finish();
      throw;
    }
  }

  // The node stored under `name`, or null.
  static const CorbelNode* node(const AccessGraph& graph, const NodeName& name) {
    auto index = graph.store().untyped_index_from_name(name);
    return index ? graph.graph().node_weight(*index) : nullptr;
  }

  // Whether the graph holds an edge of `type` from `from` to `to`, and how many.
  static std::size_t edge_count(const AccessGraph& graph, const NodeName& from, EdgeType type,
                                const NodeName& to) {
    auto a = graph.store().untyped_index_from_name(from);
    auto b = graph.store().untyped_index_from_name(to);
    if (!a || !b) return 0;
    std::size_t n = 0;
    for (const auto& e : graph.graph().edges_out(*a)) {
      if (e.target == *b && e.weight == type) ++n;
    }
    return n;
  }

  test::TempDir dir_;
  test::ScopedWorkingDirectory in_dir_{dir_.path()};
  BuildOutput output_;
  std::unique_ptr<test::RecordingSink> sink_;
  bool capture_log_ = false;
  std::string log_;
};

}  // namespace corbel::core::graph::fixtures
