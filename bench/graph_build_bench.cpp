// The graph build of a fetch (translator set-up, translation to global names, nodes and edges,
// default policies and the effective-permission matrix) for synthetic connector data of 10k
// users, 1k groups, 200k assets and 1M permission cells, and for one half and one quarter of it,
// to check that the cost grows linearly. Reports the peak resident set size of each build.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "cli/console_sink.hpp"
#include "common/diagnostics.hpp"
#include "core/config/users/user_identities.hpp"
#include "core/connectors/connector_data.hpp"
#include "core/graph/access_graph.hpp"
#include "core/graph/build/graph_build.hpp"
#include "core/project/corbel.hpp"
#include "support/asset_project_data.hpp"
#include "support/empty_project.hpp"
#include "support/measured_runs.hpp"
#include "support/process_memory.hpp"
#include "support/scratch_directory.hpp"

using corbel::bench::proc_status_mib;
using corbel::bench::release_free_memory;
using corbel::bench::reset_peak_rss;

namespace model = corbel::core::model;
namespace graph = corbel::core::graph;
namespace cn = corbel::core::connectors;
using corbel::core::model::cual::Cual;

namespace {

struct BuildSize {
  std::size_t users = 10'000;
  std::size_t groups = 1'000;
  std::size_t assets = 200'000;
  std::size_t permission_cells = 1'000'000;
};

BuildSize divided(std::size_t divisor) {
  BuildSize full;
  return {full.users / divisor, full.groups / divisor, full.assets / divisor,
          full.permission_cells / divisor};
}

const std::string kPrefix = "snowflake://bench.example.com";

// One warehouse connector: users in two groups each, groups nested ten to a parent, databases of
// 50 schemas holding tables with a lineage chain per schema, one policy per schema granted to a
// group, a default policy on every tenth schema, ten tags over the tables, and the permission
// cells spread evenly over the users.
cn::ConnectorData generate(const BuildSize& size) {
  cn::ConnectorData data;
  data.cual_prefix = kPrefix;

  auto group_name = [](std::size_t g) { return "GROUP_" + std::to_string(g); };
  auto user_name = [](std::size_t u) { return "USER_" + std::to_string(u); };

  data.groups.resize(size.groups);
  for (std::size_t g = 0; g < size.groups; ++g) {
    auto& group = data.groups[g];
    group.name = group_name(g);
    group.metadata = {{"owner", "SYSADMIN"}};
    if (g >= 10) group.member_of.insert(group_name(g / 10));
    for (std::size_t c = g * 10; c < g * 10 + 10 && c < size.groups; ++c) {
      if (c >= 10) group.includes_groups.insert(group_name(c));
    }
  }
  data.users.resize(size.users);
  for (std::size_t u = 0; u < size.users; ++u) {
    auto& user = data.users[u];
    user.name = user_name(u);
    user.identifiers = {model::UserIdentifier::email("user" + std::to_string(u) + "@example.com"),
                        model::UserIdentifier::first_name("First" + std::to_string(u))};
    user.metadata = {{"disabled", "false"}};
    for (std::size_t g : {u % size.groups, (u * 7 + 3) % size.groups}) {
      user.member_of.insert(group_name(g));
      data.groups[g].includes_users.insert(user.name);
    }
  }

  // Asset hierarchy: databases of 50 schemas, the rest tables spread over the schemas, each table
  // owned, governed by its schema's policy, derived from the table one schema round before it,
  // and one in twenty tagged.
  const std::size_t schemas = std::max<std::size_t>(1, size.assets / 200);
  const std::size_t databases = std::max<std::size_t>(1, schemas / 50);
  const std::size_t tables = size.assets - schemas - databases;
  const auto hierarchy =
      corbel::bench::add_warehouse_assets(data, kPrefix, databases, schemas, tables);
  const auto& table_cuals = hierarchy.tables;
  for (std::size_t t = 0; t < tables; ++t) {
    auto& table = data.assets[databases + schemas + t];
    table.metadata = {{"owner", "SYSADMIN"}};
    table.governed_by = {"READ_" + std::to_string(t % schemas)};
    if (t >= schemas) table.derived_from = {table_cuals[t - schemas]};
    if (t % 20 == 0) table.tagged_as = {"TAG_" + std::to_string(t % 10)};
  }

  for (std::size_t s = 0; s < schemas; ++s) {
    cn::RawPolicy policy;
    policy.name = "READ_" + std::to_string(s);
    policy.privileges = {"SELECT", "REFERENCES"};
    policy.granted_to_groups = {group_name(s % size.groups)};
    for (std::size_t t = s; t < tables; t += schemas) policy.governs_assets.insert(table_cuals[t]);
    data.policies.push_back(std::move(policy));
    if (s % 10 == 0) {
      cn::RawDefaultPolicy future;
      future.root_asset = Cual(hierarchy.schemas[s]);
      future.matching_path = "/*";
      future.target_type = model::AssetType{"TABLE"};
      future.grantee = cn::RawDefaultPolicyGrantee::group(group_name(s % size.groups));
      future.privileges = {"SELECT"};
      data.default_policies.push_back(std::move(future));
    }
  }
  for (std::size_t i = 0; i < 10; ++i) {
    cn::RawTag tag;
    tag.name = "TAG_" + std::to_string(i);
    tag.description = "synthetic tag " + std::to_string(i);
    data.tags.push_back(std::move(tag));
  }

  // Each user holds SELECT (and every third cell INSERT) on a run of tables.
  const std::size_t per_user = size.permission_cells / size.users;
  for (std::size_t u = 0; u < size.users; ++u) {
    auto& row = data.effective_permissions[user_name(u)];
    row.reserve(per_user);
    for (std::size_t k = 0; k < per_user; ++k) {
      const std::size_t t = (u * 131 + k * 7919) % tables;
      model::EffectivePermissionSet cell{
          model::EffectivePermission("SELECT", model::PermissionMode::allow(), {"READ_X"})};
      if (k % 3 == 0) {
        cell.insert(model::EffectivePermission("INSERT", model::PermissionMode::deny(), {"none"}));
      }
      row.try_emplace(Cual(table_cuals[t]), std::move(cell));
    }
  }
  return data;
}

std::size_t cell_count(const cn::ConnectorData& data) {
  std::size_t n = 0;
  for (const auto& [user, row] : data.effective_permissions) n += row.size();
  return n;
}

void BM_GraphBuild(benchmark::State& state) {
  const auto divisor = static_cast<std::size_t>(state.range(0));
  const BuildSize size = divided(divisor);
  corbel::bench::EmptyProject bench_project("corbel-graph-build-bench");
  // CORBEL_BENCH_SHOW_STEPS=1 prints the build's step lines, to see where the time goes.
  const bool show_steps = std::getenv("CORBEL_BENCH_SHOW_STEPS") != nullptr;
  corbel::cli::ConsoleSink console;
  corbel::diagnostics::Sink& sink = show_steps ? console : corbel::diagnostics::silent();

  std::size_t nodes = 0, edges = 0, cells = 0, matrix_rows = 0;
  double input_mib = 0, peak_mib = 0;
  bool peak_reset = true;
  for (auto _ : state) {
    state.PauseTiming();
    release_free_memory();
    const double base = proc_status_mib("VmRSS:");
    graph::FetchedConnectorData data;
    data.emplace_back(generate(size), "snowflake");
    cells = cell_count(data.front().first);
    input_mib = proc_status_mib("VmRSS:") - base;
    peak_reset = reset_peak_rss() && peak_reset;
    state.ResumeTiming();

    graph::AccessGraph graph = graph::build::from_connector_data(
        std::move(data),
        corbel::core::config::users::configured_user_identities(*bench_project.project, nullptr),
        sink);

    state.PauseTiming();
    peak_mib = std::max(peak_mib, proc_status_mib("VmHWM:") - base);
    nodes = graph.graph().node_count();
    edges = graph.graph().edge_count();
    matrix_rows = graph.effective_permissions().size();
    graph = graph::AccessGraph();
    state.ResumeTiming();
  }
  state.counters["nodes"] = static_cast<double>(nodes);
  state.counters["edges"] = static_cast<double>(edges);
  state.counters["cells"] = static_cast<double>(cells);
  state.counters["matrix_rows"] = static_cast<double>(matrix_rows);
  state.counters["input_MiB"] = input_mib;
  // Peak resident memory above the process's base while the build ran, input data included.
  state.counters["peak_MiB"] = peak_reset ? peak_mib : -1;
}

BENCHMARK(BM_GraphBuild)->Apply(corbel::bench::at_three_sizes);

}  // namespace

BENCHMARK_MAIN();
