// The graph of a mid-size company's Snowflake account (support/snowflake_account.hpp; scale 1:
// 2,000 users, 300 roles, about 4,300 role grants, 5 databases x 10 schemas x 100 tables and
// views, about 10,200 privilege grants, each role reaching two schemas so that each user reaches
// only some) and of the same account with 4x the users, roles, grants and objects (scale 4). Times
// the model build of the fetched rows (effective permissions included), the graph build, writing
// the graph file and loading it, and reports the file's size and the peak resident memory of the
// builds.
//
// The cost must follow the grants and memberships, which grow 4x from scale 1 to scale 4, not
// users x objects, which grow 16x. Run one scale per process for the peak figures:
//   account_graph_bench --benchmark_filter='scale:1/'

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "common/diagnostics.hpp"
#include "core/config/users/user_identities.hpp"
#include "core/graph/build/graph_build.hpp"
#include "core/graph/file/graph_file.hpp"
#include "core/project/corbel.hpp"
#include "snowflake/model/connector_data_assembly.hpp"
#include "snowflake/model/fetched_rows.hpp"
#include "snowflake/model/names.hpp"
#include "support/empty_project.hpp"
#include "support/process_memory.hpp"
#include "support/scratch_directory.hpp"
#include "support/snowflake_account.hpp"

namespace graph = corbel::core::graph;
namespace sf = corbel::snowflake;

namespace {

using namespace corbel::snowflake::model;

// The rows a fetch of the generated account reads (the fake's account, field for field).
FetchedRows snowflake_account(std::size_t scale) {
  const corbel::test::FakeAccount account =
      corbel::bench::snowflake_account(static_cast<double>(scale));
  FetchedRows fetched(
      sf::Settings{.cual_account = cual_account("bench-account"), .include = {}, .role = "ADMIN"});
  for (const auto& db : account.databases) fetched.databases.push_back({db});
  for (const auto& schema : account.schemas)
    fetched.schemas.push_back({schema.name, schema.database});
  for (const auto& o : account.objects) {
    fetched.objects.push_back(
        {o.name, o.schema, o.database, o.kind == "VIEW" ? ObjectKind::View : ObjectKind::Table});
  }
  for (const auto& role : account.roles) fetched.roles.push_back({role});
  for (const auto& u : account.users) {
    fetched.users.push_back({.name = u.name,
                             .first_name = u.first_name,
                             .last_name = u.last_name,
                             .email = u.email,
                             .login_name = u.login_name,
                             .display_name = u.display_name,
                             .disabled = u.disabled});
  }
  for (const auto& g : account.role_grants) {
    fetched.role_grants.push_back({g.role, g.granted_to, g.grantee});
  }
  for (const auto& g : account.grants) {
    fetched.standard_grants.push_back(
        {g.name, g.catalog, g.schema, g.privilege, g.granted_on, g.grantee});
  }
  return fetched;
}

double ms_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

void BM_SnowflakeAccountGraph(benchmark::State& state) {
  const auto scale = static_cast<std::size_t>(state.range(0));
  const FetchedRows fetched = snowflake_account(scale);
  corbel::bench::EmptyProject bench_project("corbel-account-graph-bench");
  const std::filesystem::path file = bench_project.scratch.path() / ".data" / "corbel_graph";
  double model_ms = 0, build_ms = 0, write_ms = 0, load_ms = 0, peak_mib = 0;
  std::size_t cells = 0, held = 0, rows = 0;
  bool peak_reset = true;
  for (auto _ : state) {
    corbel::bench::release_free_memory();
    const double base = corbel::bench::proc_status_mib("VmRSS:");
    peak_reset = corbel::bench::reset_peak_rss() && peak_reset;

    auto start = std::chrono::steady_clock::now();
    graph::FetchedConnectorData data;
    data.emplace_back(build_connector_data(fetched), "snowflake");
    model_ms = ms_since(start);
    cells = 0;
    held = 0;
    std::unordered_set<const void*> blocks;
    for (const auto& [user, row] : data.front().first.effective_permissions) {
      cells += row.size();
      if (row.exceptions() != nullptr && blocks.insert(row.block()).second) {
        held += row.exceptions()->size();
      }
    }

    start = std::chrono::steady_clock::now();
    graph::AccessGraph built = graph::build::from_connector_data(
        std::move(data),
        corbel::core::config::users::configured_user_identities(*bench_project.project, nullptr),
        corbel::diagnostics::silent());
    build_ms = ms_since(start);
    rows = built.effective_permissions().size();

    start = std::chrono::steady_clock::now();
    graph::file::write_graph_file(built, file);
    write_ms = ms_since(start);
    peak_mib = std::max(peak_mib, corbel::bench::proc_status_mib("VmHWM:") - base);
    built = graph::AccessGraph();

    start = std::chrono::steady_clock::now();
    graph::AccessGraph loaded = graph::file::read_graph_file(file);
    load_ms = ms_since(start);
    benchmark::DoNotOptimize(loaded);
  }
  state.counters["users"] = static_cast<double>(fetched.users.size());
  state.counters["objects"] = static_cast<double>(fetched.objects.size());
  state.counters["role_grants"] = static_cast<double>(fetched.role_grants.size());
  state.counters["privilege_grants"] = static_cast<double>(fetched.standard_grants.size());
  state.counters["cells"] = static_cast<double>(cells);
  // The cells the connector data holds apart from its rows' defaults, each distinct row once.
  state.counters["held_cells"] = static_cast<double>(held);
  state.counters["matrix_rows"] = static_cast<double>(rows);
  state.counters["model_ms"] = model_ms;
  state.counters["graph_build_ms"] = build_ms;
  state.counters["write_ms"] = write_ms;
  state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(file)) / 1e6;
  state.counters["load_ms"] = load_ms;
  // Peak resident memory above the process's base from the model build to the written file.
  state.counters["peak_MiB"] = peak_reset ? peak_mib : -1;
}

BENCHMARK(BM_SnowflakeAccountGraph)
    ->Arg(1)
    ->Arg(4)
    ->ArgName("scale")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
