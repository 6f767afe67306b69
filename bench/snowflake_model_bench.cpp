// Snowflake model build on a synthetic account: 1k users, 500 roles nested five levels deep,
// 10 databases x 10 schemas x 500 tables (50k), 200k privilege grants; and at one half and one
// quarter of the grants, to check that the cost grows linearly with them.
//
// The whole build includes the effective-permission matrix of every user: one cell per user and
// table, view, schema and database, about 50M cells at full size. Each benchmark reports the
// cells, the peak resident memory the build added and the peak of the whole process (which also
// holds the synthetic accounts built so far: run one size per process for that figure).

#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>

#include "snowflake/model/connector_data_assembly.hpp"
#include "snowflake/model/effective_permissions.hpp"
#include "snowflake/model/grant_policies.hpp"
#include "snowflake/model/names.hpp"
#include "snowflake/model/raw_nodes.hpp"
#include "snowflake/model/role_grant_map.hpp"
#include "snowflake/settings.hpp"
#include "support/matrix_measures.hpp"

using corbel::bench::cell_count;
using corbel::bench::report_peak_memory;
using corbel::bench::start_memory_measure;
using corbel::bench::time_builds;

namespace sf = corbel::snowflake;
namespace model = corbel::snowflake::model;

namespace {

constexpr int kUsers = 1'000;
constexpr int kRoleLevels = 5;
constexpr int kRolesPerLevel = 100;
constexpr int kDatabases = 10;
constexpr int kSchemasPerDatabase = 10;
constexpr int kTablesPerSchema = 500;
constexpr int kGrants = 200'000;

// The settings a connector for the bench account hands the model code.
sf::Settings settings() { return {.cual_account = model::cual_account("bench"), .role = "ADMIN"}; }

std::string role_name(int level, int i) {
  return "ROLE_L" + std::to_string(level) + "_" + std::to_string(i);
}
std::string db_name(int d) { return "DB_" + std::to_string(d); }
std::string schema_name(int s) { return "SCHEMA_" + std::to_string(s); }
std::string table_name(int t) { return "TABLE_" + std::to_string(t); }

// The rows of one synthetic fetch with `grants` privilege grants.
model::FetchedRows make_fetched_rows(int grants) {
  std::mt19937 random(42);
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  model::FetchedRows c(settings());
  for (int d = 0; d < kDatabases; ++d) {
    c.databases.push_back({db_name(d)});
    for (int s = 0; s < kSchemasPerDatabase; ++s) {
      c.schemas.push_back({schema_name(s), db_name(d)});
      for (int t = 0; t < kTablesPerSchema; ++t) {
        c.objects.push_back({table_name(t), schema_name(s), db_name(d),
                             t % 10 == 9 ? model::ObjectKind::View : model::ObjectKind::Table});
      }
    }
  }
  // Level 0 roles go to users; each role of a level holds two roles of the next level.
  for (int level = 0; level < kRoleLevels; ++level) {
    for (int i = 0; i < kRolesPerLevel; ++i) {
      c.roles.push_back({role_name(level, i)});
      if (level + 1 < kRoleLevels) {
        for (int k = 0; k < 2; ++k) {
          c.role_grants.push_back(
              {role_name(level + 1, pick(kRolesPerLevel)), "ROLE", role_name(level, i)});
        }
      }
    }
  }
  for (int u = 0; u < kUsers; ++u) {
    model::SnowflakeUser user;
    user.name = "USER_" + std::to_string(u);
    user.first_name = "First" + std::to_string(u);
    user.last_name = "Last" + std::to_string(u);
    user.email = "user" + std::to_string(u) + "@example.com";
    user.login_name = user.name;
    user.disabled = u % 50 == 49;
    c.users.push_back(user);
    for (int k = 0; k < 3; ++k) {
      c.role_grants.push_back({role_name(0, pick(kRolesPerLevel)), "USER", user.name});
    }
  }
  // Usage on every database and schema for some roles, the rest on tables.
  static const char* const kTablePrivileges[] = {"SELECT", "INSERT", "UPDATE", "DELETE"};
  const int container_grants = grants / 20;
  for (int g = 0; g < container_grants; ++g) {
    const int d = pick(kDatabases);
    const auto role = role_name(pick(kRoleLevels), pick(kRolesPerLevel));
    if (g % 2 == 0) {
      c.standard_grants.push_back({db_name(d), db_name(d), "", "USAGE", "DATABASE", role});
    } else {
      c.standard_grants.push_back(
          {schema_name(pick(kSchemasPerDatabase)), db_name(d), "", "USAGE", "SCHEMA", role});
    }
  }
  for (int g = container_grants; g < grants; ++g) {
    const int t = pick(kTablesPerSchema);
    c.standard_grants.push_back({table_name(t), db_name(pick(kDatabases)),
                                 schema_name(pick(kSchemasPerDatabase)), kTablePrivileges[pick(4)],
                                 t % 10 == 9 ? "VIEW" : "TABLE",
                                 role_name(pick(kRoleLevels), pick(kRolesPerLevel))});
  }
  for (int g = 0; g < 100; ++g) {
    const auto d = db_name(pick(kDatabases));
    const auto role = role_name(pick(kRoleLevels), pick(kRolesPerLevel));
    if (g % 2 == 0) {
      c.future_grants.push_back({d + ".<TABLE>", "SELECT", "TABLE", role});
    } else {
      c.future_grants.push_back(
          {d + "." + schema_name(pick(kSchemasPerDatabase)) + ".<VIEW>", "SELECT", "VIEW", role});
    }
  }
  return c;
}

const model::FetchedRows& fetched_rows(int divisor) {
  static std::map<int, model::FetchedRows> cache;
  auto it = cache.find(divisor);
  if (it == cache.end()) it = cache.emplace(divisor, make_fetched_rows(kGrants / divisor)).first;
  return it->second;
}

// Everything of the build but the effective-permission matrix, over all 1k users.
void BM_ModelBuildWithoutPermissions(benchmark::State& state) {
  const auto& c = fetched_rows(static_cast<int>(state.range(0)));
  const double before = start_memory_measure();
  std::size_t policies = 0;
  for (auto _ : state) {
    corbel::core::connectors::ConnectorData data;
    const auto map = model::build_role_grant_map(c);
    data.groups = model::get_groups(c, map);
    data.users = model::get_users(c, map);
    data.assets = model::get_assets(c);
    data.policies = model::get_policies(c);
    data.default_policies = model::get_default_policies(c);
    data.cual_prefix = model::get_cual_prefix(c.settings);
    model::assemble_data(data);
    policies = data.policies.size();
    benchmark::DoNotOptimize(data);
  }
  report_peak_memory(state, before);
  state.counters["grants"] = static_cast<double>(c.standard_grants.size());
  state.counters["policies"] = static_cast<double>(policies);
}
BENCHMARK(BM_ModelBuildWithoutPermissions)
    ->Arg(4)
    ->Arg(2)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// The effective-permission matrix alone, for all 1k users; freeing it is timed apart (free_ms).
void BM_EffectivePermissions(benchmark::State& state) {
  const auto& c = fetched_rows(static_cast<int>(state.range(0)));
  const auto map = model::build_role_grant_map(c);
  const double before = start_memory_measure();
  std::size_t cells = 0;
  time_builds(
      state, [&] { return model::get_effective_permissions(c, map); },
      [&](const auto& matrix) { cells = cell_count(matrix); });
  report_peak_memory(state, before);
  state.counters["grants"] = static_cast<double>(c.standard_grants.size());
  state.counters["users"] = static_cast<double>(c.users.size());
  state.counters["cells"] = static_cast<double>(cells);
}
BENCHMARK(BM_EffectivePermissions)
    ->Arg(4)
    ->Arg(2)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

// The whole model build as a fetch runs it: role grant map, groups, users, assets, policies,
// default policies, the full effective-permission matrix of all 1k users and the final
// assembly. Freeing the result is timed apart (free_ms), outside the build time.
void BM_ModelBuild(benchmark::State& state) {
  const auto& c = fetched_rows(static_cast<int>(state.range(0)));
  const double before = start_memory_measure();
  std::size_t cells = 0;
  std::size_t policies = 0;
  time_builds(
      state, [&] { return model::build_connector_data(c); },
      [&](const auto& data) {
        cells = cell_count(data.effective_permissions);
        policies = data.policies.size();
      });
  report_peak_memory(state, before);
  state.counters["grants"] = static_cast<double>(c.standard_grants.size());
  state.counters["users"] = static_cast<double>(c.users.size());
  state.counters["cells"] = static_cast<double>(cells);
  state.counters["policies"] = static_cast<double>(policies);
}
BENCHMARK(BM_ModelBuild)->Arg(4)->Arg(2)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
