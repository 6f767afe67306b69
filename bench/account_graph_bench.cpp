// The graph of a mid-size company's Snowflake account (scale 1: 2,000 users, 300 roles, about
// 4,300 role grants, 5 databases x 10 schemas x 100 tables and views, about 10,200 privilege
// grants, each role reaching two schemas so that each user reaches only some) and of the same
// account with 4x the users, roles, grants and objects (scale 4). Times the model build of the
// fetched rows (effective permissions included), the graph build, writing the graph file and
// loading it, and reports the file's size and the peak resident memory of the builds.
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

namespace graph = corbel::core::graph;
namespace sf = corbel::snowflake;

namespace {

using namespace corbel::snowflake::model;

FetchedRows snowflake_account(std::size_t scale) {
  constexpr std::size_t kDatabases = 5;
  constexpr std::size_t kObjectsPerSchema = 100;
  const std::size_t schemas_per_database = 10 * scale;
  const std::size_t roles = 300 * scale;
  const std::size_t users = 2'000 * scale;

  FetchedRows fetched(sf::Settings{
      .cual_account = locator_account("bench-account"), .include = {}, .role = "ADMIN"});
  std::vector<std::string> schema_paths;  // database, schema
  for (std::size_t d = 0; d < kDatabases; ++d) {
    const std::string db = "DB_" + std::to_string(d);
    fetched.databases.push_back({db});
    for (std::size_t s = 0; s < schemas_per_database; ++s) {
      const std::string schema = "SCHEMA_" + std::to_string(s);
      fetched.schemas.push_back({schema, db});
      for (std::size_t o = 0; o < kObjectsPerSchema; ++o) {
        fetched.objects.push_back({(o % 2 ? "VIEW_" : "TABLE_") + std::to_string(o), schema, db,
                                   o % 2 ? ObjectKind::View : ObjectKind::Table});
      }
    }
  }
  for (std::size_t r = 0; r < roles; ++r) fetched.roles.push_back({"ROLE_" + std::to_string(r)});
  for (std::size_t u = 0; u < users; ++u) {
    const std::string name = "USER_" + std::to_string(u);
    fetched.users.push_back({.name = name,
                             .first_name = "First" + std::to_string(u),
                             .last_name = "Last" + std::to_string(u),
                             .email = "user" + std::to_string(u) + "@example.com",
                             .login_name = name,
                             .display_name = name,
                             .disabled = u % 97 == 0});
    // Two roles each, and every seventh user a third.
    fetched.role_grants.push_back({"ROLE_" + std::to_string(u % roles), "USER", name});
    fetched.role_grants.push_back({"ROLE_" + std::to_string((u * 7 + 13) % roles), "USER", name});
    if (u % 7 == 0) {
      fetched.role_grants.push_back({"ROLE_" + std::to_string((u * 31 + 5) % roles), "USER", name});
    }
  }
  // Every tenth role is granted to another role.
  for (std::size_t r = 0; r < roles; r += 10) {
    fetched.role_grants.push_back(
        {"ROLE_" + std::to_string((r + 1) % roles), "ROLE", "ROLE_" + std::to_string(r)});
  }
  // Each role: USAGE on two schemas and their databases, SELECT on 15 objects of each.
  const std::size_t schema_count = fetched.schemas.size();
  for (std::size_t r = 0; r < roles; ++r) {
    const std::string role = "ROLE_" + std::to_string(r);
    for (std::size_t k = 0; k < 2; ++k) {
      const auto& schema = fetched.schemas[(r * 2 + k * 37) % schema_count];
      fetched.standard_grants.push_back({schema.database_name, "", "", "USAGE", "DATABASE", role});
      fetched.standard_grants.push_back(
          {schema.name, schema.database_name, "", "USAGE", "SCHEMA", role});
      for (std::size_t o = 0; o < 15; ++o) {
        const std::size_t object = (r * 3 + o * 7) % kObjectsPerSchema;
        fetched.standard_grants.push_back(
            {(object % 2 ? "VIEW_" : "TABLE_") + std::to_string(object), schema.database_name,
             schema.name, o % 5 == 0 ? "INSERT" : "SELECT", object % 2 ? "VIEW" : "TABLE", role});
      }
    }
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
