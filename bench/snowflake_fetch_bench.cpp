// Fetch of a mid-sized Snowflake account against the loopback fake with added latency per
// request: wall time against the bound the concurrency limits set (one round for the listings,
// then the detail reads, 20 at a time, in queue order), peak requests in flight, statements per
// fetch and peak memory. A second account holds 50k tables in schemas of 12,500, more than the
// 10,000 rows of one SHOW page: each such schema's read is a chain of pages, one round each, and
// the bound is the schedule of those chains on the 20 slots. Apply of a statement list checks the
// bound of 5 statements in flight.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "fakes/snowflake_fake.hpp"
#include "snowflake/connector.hpp"
#include "snowflake/write/apply.hpp"

namespace {

using namespace std::chrono_literals;
using corbel::snowflake::Connector;
using corbel::test::FakeAccount;
using corbel::test::SnowflakeFake;

constexpr auto kLatency = 20ms;
constexpr int kDatabases = 30;
constexpr int kSchemasPerDatabase = 10;  // 300 schemas
constexpr int kRoles = 50;

// ROLE_0 ... ROLE_49, each granted to its user USER_<n>, and every role but ROLE_0 to ROLE_0.
FakeAccount roles_and_users() {
  FakeAccount a;
  for (int r = 0; r < kRoles; ++r) {
    a.roles.push_back("ROLE_" + std::to_string(r));
    a.users.push_back({"USER_" + std::to_string(r), "First", "Last",
                       "user" + std::to_string(r) + "@example.com", "USER_" + std::to_string(r),
                       "User", false});
    a.role_grants.push_back({"ROLE_" + std::to_string(r), "USER", "USER_" + std::to_string(r)});
    if (r > 0) a.role_grants.push_back({"ROLE_" + std::to_string(r), "ROLE", "ROLE_0"});
  }
  return a;
}

FakeAccount bench_account() {
  FakeAccount a = roles_and_users();
  for (int d = 0; d < kDatabases; ++d) {
    const std::string db = "DB_" + std::to_string(d);
    a.databases.push_back(db);
    a.grants.push_back({"USAGE", "DATABASE", "", "", db, "ROLE_" + std::to_string(d % kRoles)});
    a.future_grants.push_back({db, "", "USAGE", "SCHEMA", "ROLE_0"});
    for (int s = 0; s < kSchemasPerDatabase; ++s) {
      const std::string schema = "SCHEMA_" + std::to_string(s);
      a.schemas.push_back({db, schema});
      a.future_grants.push_back({db, schema, "SELECT", "TABLE", "ROLE_1"});
      for (int t = 0; t < 5; ++t) {
        const std::string table = "TABLE_" + std::to_string(t);
        a.objects.push_back({db, schema, table, t == 4 ? "VIEW" : "TABLE"});
        a.grants.push_back({"SELECT", t == 4 ? "VIEW" : "TABLE", db, schema, table,
                            "ROLE_" + std::to_string((d + s + t) % kRoles)});
      }
    }
  }
  return a;
}

// 50k tables in 2 databases of 2 schemas, 12,500 tables a schema, one privilege grant each.
constexpr int kPagedDatabases = 2;
constexpr int kPagedSchemasPerDatabase = 2;
constexpr int kPagedTablesPerSchema = 12500;

FakeAccount paged_account() {
  FakeAccount a = roles_and_users();
  for (int d = 0; d < kPagedDatabases; ++d) {
    const std::string db = "DB_" + std::to_string(d);
    a.databases.push_back(db);
    a.grants.push_back({"USAGE", "DATABASE", db, "", db, "ROLE_0"});
    for (int s = 0; s < kPagedSchemasPerDatabase; ++s) {
      const std::string schema = "SCHEMA_" + std::to_string(s);
      a.schemas.push_back({db, schema});
      for (int t = 0; t < kPagedTablesPerSchema; ++t) {
        const std::string table = "TABLE_" + std::to_string(t);
        a.objects.push_back({db, schema, table, "TABLE"});
        a.grants.push_back(
            {"SELECT", "TABLE", db, schema, table, "ROLE_" + std::to_string(t % kRoles)});
      }
    }
  }
  return a;
}

// The rounds of the detail phase: the reads in queue order, each taking its number of rounds (a
// paged listing one per page), on `slots` slots that each take the next read when free.
int schedule_rounds(const std::vector<int>& rounds, std::size_t slots) {
  std::vector<int> free_at(slots, 0);
  int end = 0;
  for (const int r : rounds) {
    auto slot = std::min_element(free_at.begin(), free_at.end());
    *slot += r;
    end = std::max(end, *slot);
  }
  return end;
}

// The detail reads of an account in queue order, as rounds: objects per schema (one round per
// SHOW page), the privilege grants, grants of each role, future grants per schema and database.
std::vector<int> detail_rounds(const FakeAccount& a) {
  std::vector<int> rounds;
  for (const auto& schema : a.schemas) {
    const auto objects = static_cast<std::size_t>(
        std::count_if(a.objects.begin(), a.objects.end(), [&](const FakeAccount::Object& o) {
          return o.database == schema.database && o.schema == schema.name;
        }));
    // Pages until one holds fewer than 10,000 rows.
    rounds.push_back(static_cast<int>(objects / 10000 + 1));
  }
  rounds.push_back(1);
  rounds.insert(rounds.end(), a.roles.size() + a.schemas.size() + a.databases.size(), 1);
  return rounds;
}

corbel::core::connectors::CredentialsMap credentials(const SnowflakeFake& fake,
                                                     const corbel::test::TestRsaKey& key) {
  return {{"account", "bench123"},
          {"role", "CORBEL"},
          {"user", "bench"},
          {"warehouse", "WH"},
          {"private_key", key.private_pem},
          {"public_key_fp", "SHA256:bench="},
          {"url", fake.url()}};
}

void run_fetch(benchmark::State& state, const FakeAccount& account) {
  static const auto key = corbel::test::generate_test_rsa_key();
  SnowflakeFake fake;
  fake.set_account(account);
  fake.require_token(key.public_pem, "bench123", "bench", "SHA256:bench=");
  const auto latency = std::chrono::milliseconds(state.range(0));
  fake.set_latency(latency);
  auto connector = Connector::new_connector({"snowflake", {}}, credentials(fake, key), std::nullopt,
                                            std::nullopt);
  std::size_t statements = 0;
  int listing_peak = 0;
  int detail_peak = 0;
  double worst_ratio = 0;
  const int rounds = 1 + schedule_rounds(detail_rounds(account), 20);
  const double bound_ms = std::chrono::duration<double, std::milli>(latency).count() * rounds;
  for (auto _ : state) {
    fake.reset_records();
    const auto start = std::chrono::steady_clock::now();
    // The default sink is silent: the privilege-grant answer is not shown.
    benchmark::DoNotOptimize(connector->reader().fetch_rows());
    const double wall_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(wall_ms / 1000.0);
    if (bound_ms > 0) worst_ratio = std::max(worst_ratio, wall_ms / bound_ms);
    const auto requests = fake.requests();
    statements = fake.statements().size();
    listing_peak = 0;
    detail_peak = 0;
    for (std::size_t i = 0; i < requests.size(); ++i) {
      int& peak = i < 4 ? listing_peak : detail_peak;
      peak = std::max(peak, requests[i].in_flight);
    }
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["statements"] = static_cast<double>(statements);
  state.counters["rounds"] = rounds;
  state.counters["bound_ms"] = bound_ms;
  state.counters["worst_wall_over_bound"] = worst_ratio;
  state.counters["peak_listing"] = listing_peak;
  state.counters["peak_detail"] = detail_peak;
  state.counters["peak_rss_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_SnowflakeFetch(benchmark::State& state) {
  static const FakeAccount account = bench_account();
  run_fetch(state, account);
}
// Argument: added latency per request in milliseconds (0 shows the fixed cost per fetch).
BENCHMARK(BM_SnowflakeFetch)
    ->Arg(0)
    ->Arg(kLatency.count())
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// 50k tables, every schema's objects read in two pages.
void BM_SnowflakeFetchPaged(benchmark::State& state) {
  static const FakeAccount account = paged_account();
  run_fetch(state, account);
}
// At 20 ms a request the fixed cost of 100k rows (the fake writing them as JSON, the client
// reading them) outweighs the five rounds; at 200 ms the rounds of the schedule dominate.
BENCHMARK(BM_SnowflakeFetchPaged)
    ->Arg(0)
    ->Arg(kLatency.count())
    ->Arg(200)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

void BM_SnowflakeApply(benchmark::State& state) {
  static const auto key = corbel::test::generate_test_rsa_key();
  SnowflakeFake fake;
  fake.set_latency(kLatency);
  auto connector = Connector::new_connector({"snowflake", {}}, credentials(fake, key), std::nullopt,
                                            std::nullopt);
  corbel::snowflake::write::PrioritizedQueries queries;
  for (int i = 0; i < 10; ++i)
    queries.before_role_removal.push_back("GRANT OWNERSHIP " + std::to_string(i));
  for (int i = 0; i < 20; ++i)
    queries.roles.push_back("CREATE ROLE \"R" + std::to_string(i) + "\"");
  for (int i = 0; i < 70; ++i) queries.grants.push_back("GRANT SELECT " + std::to_string(i));
  int peak = 0;
  for (auto _ : state) {
    fake.reset_records();
    benchmark::DoNotOptimize(corbel::snowflake::write::apply_queries(connector->client(), queries));
    peak = fake.peak_in_flight();
  }
  state.counters["statements"] = 100;
  state.counters["bound_ms"] = 20.0 * (2 + 4 + 14);
  state.counters["peak_in_flight"] = peak;
}
BENCHMARK(BM_SnowflakeApply)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
