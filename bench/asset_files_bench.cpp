// Asset files of a bootstrapped project: writing every asset's file from the graph (the documents
// with their policies, then the identifier-only files of the other assets) and a refresh that
// finds nothing to change, for 50k tables in 500 schemas with 1k roles and 10k users, and for one
// half and one quarter of that, to check that the costs grow linearly. Reports the peak resident
// set size of each run above the process's base. Also the asset side of the global diff (policy
// and default-policy diffs) of the bootstrapped project against its graph.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/config/assets/asset_docs.hpp"
#include "core/config/assets/asset_files.hpp"
#include "core/config/diff/global_diffs.hpp"
#include "core/config/users/groups_from_graph.hpp"
#include "core/config/users/user_identities.hpp"
#include "core/connectors/connector_data.hpp"
#include "core/graph/access_graph.hpp"
#include "core/graph/build/graph_build.hpp"
#include "core/project/corbel.hpp"
#include "core/project/paths.hpp"
#include "fakes/fake_connector.hpp"
#include "support/asset_project_data.hpp"
#include "support/measured_runs.hpp"
#include "support/process_memory.hpp"
#include "support/scratch_directory.hpp"

using corbel::bench::at_three_sizes;
using corbel::bench::measured_runs;
using corbel::bench::PeakMemory;

namespace model = corbel::core::model;
namespace graph = corbel::core::graph;
namespace cn = corbel::core::connectors;
namespace assets = corbel::core::config::assets;
using corbel::core::model::cual::Cual;

namespace {

const std::string kPrefix = "snowflake://bench.example.com";

// A temporary working directory for the project's assets/, and the graph of one size.
struct Fixture {
  explicit Fixture(std::size_t divisor)
      : scratch("corbel-asset-files-bench-" + std::to_string(divisor)) {
    auto config = corbel::core::project::CorbelConfig::new_config();
    const corbel::core::project::Corbel project(dir(), std::move(config), dir() / ".data", {});
    graph::FetchedConnectorData fetched;
    fetched.emplace_back(corbel::bench::generate_asset_project_data(
                             corbel::bench::AssetProjectSize::full_divided_by(divisor), kPrefix),
                         "snowflake");
    graph = std::make_unique<graph::AccessGraph>(graph::build::from_connector_data(
        std::move(fetched),
        corbel::core::config::users::configured_user_identities(project, nullptr)));
  }
  const std::filesystem::path& dir() const { return scratch.path(); }

  corbel::bench::ScratchDirectory scratch;
  std::unique_ptr<graph::AccessGraph> graph;
};

struct Bootstrapped {
  std::size_t documents = 0;
  std::size_t created = 0;
};

Bootstrapped bootstrap(const graph::AccessGraph& graph) {
  const auto docs = assets::bootstrap_asset_docs(graph);
  const auto& here = corbel::core::project::working_directory();
  assets::write_asset_docs(docs, here);
  const auto refresh =
      assets::update_asset_configs_from_graph(graph, here, assets::FetchCompleteness::Complete);
  return {docs.size(), refresh.created.size()};
}

void BM_BootstrapWrite(benchmark::State& state) {
  const auto divisor = static_cast<std::size_t>(state.range(0));
  Fixture fixture(divisor);
  Bootstrapped done;
  PeakMemory memory;
  measured_runs(
      state, memory, [] { std::filesystem::remove_all("assets"); },
      [&] { done = bootstrap(*fixture.graph); });
  state.counters["assets"] = static_cast<double>(fixture.graph->store().nodes.assets.size());
  state.counters["documents"] = static_cast<double>(done.documents);
  state.counters["identifier_files"] = static_cast<double>(done.created);
  state.counters["peak_MiB"] = memory.mib();
}

void BM_NoChangeRefresh(benchmark::State& state) {
  const auto divisor = static_cast<std::size_t>(state.range(0));
  Fixture fixture(divisor);
  bootstrap(*fixture.graph);
  std::size_t changes = 0;
  PeakMemory memory;
  measured_runs(state, memory, [&] {
    const auto summary = assets::update_asset_configs_from_graph(
        *fixture.graph, corbel::core::project::working_directory(),
        assets::FetchCompleteness::Complete);
    changes = summary.created.size() + summary.removed.size() + summary.pruned.size();
  });
  if (changes != 0) state.SkipWithError("the refresh after a bootstrap changed files");
  state.counters["assets"] = static_cast<double>(fixture.graph->store().nodes.assets.size());
  state.counters["changes"] = static_cast<double>(changes);
  state.counters["peak_MiB"] = memory.mib();
}

// The policy and default-policy diffs of the bootstrapped files against the graph, as the global
// diff computes them (the asset files read once for both), through a project whose connector
// "snowflake" knows the privileges of the generated objects.
void BM_AssetPolicyDiffs(benchmark::State& state) {
  const auto divisor = static_cast<std::size_t>(state.range(0));
  Fixture fixture(divisor);
  bootstrap(*fixture.graph);
  auto capabilities = corbel::test::FakeConnector::nested_groups_capabilities();
  capabilities.write = {cn::WriteCapability::policies(true), cn::WriteCapability::groups(true)};
  capabilities.asset_privileges = {
      {"TABLE", {"SELECT", "INSERT", "UPDATE"}}, {"SCHEMA", {"USAGE"}}, {"DATABASE", {"USAGE"}}};
  auto config = corbel::core::project::CorbelConfig::new_config();
  config.connectors["snowflake"] = cn::ConnectorConfig("fake", {});
  corbel::core::project::ConnectorMap connectors;
  connectors["snowflake"] =
      std::make_unique<corbel::test::FakeConnector>(cn::ConnectorData{}, capabilities);
  const corbel::core::project::Corbel project(fixture.dir(), std::move(config),
                                              fixture.dir() / ".data", std::move(connectors));
  const graph::AccessGraph graph = std::move(*fixture.graph);
  namespace users = corbel::core::config::users;
  auto groups = users::bootstrap_group_config(graph);
  auto capabilities_by_connector = project.connector_capabilities();
  auto group_connectors = users::group_connectors(capabilities_by_connector);
  auto nodes = users::nodes_per_group(groups, group_connectors);
  const corbel::core::config::diff::DiffInputs inputs{
      .graph = graph,
      .groups = std::move(groups),
      .capabilities = std::move(capabilities_by_connector),
      .group_connectors = std::move(group_connectors),
      .nodes_per_group = std::move(nodes),
      .project_dir = project.project_dir};
  std::size_t diffs = 0;
  PeakMemory memory;
  measured_runs(state, memory, [&] {
    const auto asset_side = corbel::core::config::diff::get_asset_side_diffs(inputs);
    diffs = asset_side.policies.size() + asset_side.default_policies.size();
  });
  state.counters["assets"] = static_cast<double>(graph.store().nodes.assets.size());
  state.counters["diffs"] = static_cast<double>(diffs);
  state.counters["peak_MiB"] = memory.mib();
}

BENCHMARK(BM_BootstrapWrite)->Apply(at_three_sizes);
BENCHMARK(BM_NoChangeRefresh)->Apply(at_three_sizes);
BENCHMARK(BM_AssetPolicyDiffs)->Apply(at_three_sizes);

}  // namespace

BENCHMARK_MAIN();
