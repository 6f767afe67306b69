// Apply of 1000 Tableau write requests against the loopback HTTPS fake with added latency per
// request: wall time against the bound that 50 requests in flight set, and the peak in flight.
//
// The writes: 500 memberships (batch 2) and then 500 permission PUTs on 500 workbooks (batch 3,
// after the memberships, as the plan lists them). The bound: ceil(1000 / 50) waves of one latency
// each, which the two batches of 500 (ten waves each) meet as well.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>

#include "support/tableau_bench_fake.hpp"
#include "support/timing.hpp"
#include "tableau/write/write_requests.hpp"

namespace {

using namespace std::chrono_literals;
using corbel::bench::elapsed_ms;
namespace tableau = corbel::tableau;
namespace connectors = corbel::core::connectors;

constexpr auto kLatency = 20ms;
constexpr int kMemberships = 500;
constexpr int kWorkbooks = 500;

void BM_TableauApply(benchmark::State& state) {
  corbel::bench::TableauBenchFake bench;
  auto& fake = bench.fake;
  const auto client = tableau::client::TableauRestClient::connect(bench.credentials);

  tableau::model::Environment environment;
  connectors::LocalConnectorDiffs diffs;
  connectors::LocalUserDiff user{.user = "u1"};
  for (int i = 0; i < kMemberships; ++i) {
    const std::string id = "g" + std::to_string(i);
    environment.groups[id] = tableau::model::Group{.id = id, .name = "Group " + std::to_string(i)};
    user.groups_added.insert("Group " + std::to_string(i));
  }
  diffs.users.push_back(user);
  for (int i = 0; i < kWorkbooks; ++i) {
    const corbel::core::model::cual::Cual asset("tableau://bench@sales/P/W" + std::to_string(i) +
                                                "?type=workbook");
    environment.cual_id_map[asset] = {.asset_type = tableau::model::TableauAssetType::Workbook,
                                      .id = "w" + std::to_string(i)};
    diffs.policies.push_back(
        {.asset = asset,
         .users = {{"u1",
                    connectors::PolicyDiffDetails::Add{
                        .state = {.privileges = {"AllowRead", "AllowFilter"}}}}},
         .groups = {{"Group 1",
                     connectors::PolicyDiffDetails::Add{.state = {.privileges = {"AllowRead"}}}}}});
  }
  fake.set_latency(kLatency);

  const double requests = kMemberships + kWorkbooks;
  const double bound_ms =
      std::ceil(requests / static_cast<double>(tableau::write::kApplyRequestsInFlight)) *
      std::chrono::duration<double, std::milli>(kLatency).count();
  double worst_ratio = 0;
  int peak = 0;
  std::size_t failed = 0;
  for (auto _ : state) {
    fake.reset_records();
    const auto start = std::chrono::steady_clock::now();
    const auto outcome = tableau::write::run_future_batches(
        tableau::write::build_apply_requests(client, environment, diffs));
    const double wall_ms = elapsed_ms(start);
    state.SetIterationTime(wall_ms / 1000.0);
    worst_ratio = std::max(worst_ratio, wall_ms / bound_ms);
    failed += outcome.failed;
    for (const auto& request : fake.requests()) peak = std::max(peak, request.in_flight);
  }
  state.counters["requests"] = requests;
  state.counters["bound_ms"] = bound_ms;
  state.counters["worst_wall_over_bound"] = worst_ratio;
  state.counters["peak_in_flight"] = peak;
  state.counters["failed"] = failed;
}
BENCHMARK(BM_TableauApply)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
