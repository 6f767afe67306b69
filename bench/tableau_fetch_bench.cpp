// Fetch of a large Tableau site against the loopback HTTPS fake with added latency per request:
// wall time against the schedule bound the stage limits set, the peak number of requests in
// flight in each stage, and the time to save and to load the environment file.
//
// The bound: the longest list (pages one after another), then every per-record stage in waves of
// 50 (a project's default permissions are five requests one after another), each request taking
// the added latency.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>

#include "support/tableau_bench_fake.hpp"
#include "support/timing.hpp"
#include "tableau/read/coordinator.hpp"
#include "tableau/read/environment_store.hpp"

namespace {

using namespace std::chrono_literals;
using corbel::bench::elapsed_ms;
using corbel::test::TableauFake;
namespace tableau = corbel::tableau;

// Passed to the benchmark as a bare count and turned back into milliseconds there, so it has to
// stay in whole milliseconds.
constexpr auto kLatency = 20ms;

// Both fill_site and schedule_bound_ms read the same value, so the bound describes exactly the
// site that was filled. site_size fills the members by position, so their order matters.
struct SiteSize {
  int users, groups, projects, workbooks, views;
};

// The site of the performance goal, divided by `divisor`.
SiteSize site_size(int divisor) {
  // Integer division: a divisor of 10 gives 200 users, 30 groups, 20 projects, 500 workbooks and
  // 2000 views. The counts serve as moduli in fill_site, so the divisor must not exceed 200, where
  // one project is left.
  return {2000 / divisor, 300 / divisor, 200 / divisor, 5000 / divisor, 20000 / divisor};
}

void fill_site(TableauFake& fake, const SiteSize& size) {
  auto site = fake.site();
  for (int i = 0; i < size.users; ++i) {
    site->users.push_back(corbel::test::tableau_user_item("u" + std::to_string(i),
                                                          "user" + std::to_string(i), "Viewer"));
  }
  for (int i = 0; i < size.groups; ++i) {
    const std::string id = "g" + std::to_string(i);
    site->groups.push_back(corbel::test::tableau_group_item(id, "Group " + std::to_string(i)));
    // Consecutive blocks of five users: group 7 gets u35 to u39. The modulo keeps the ids inside
    // the user list when the groups need more users than there are.
    for (int m = 0; m < 5; ++m) {
      site->group_members[id].push_back("u" + std::to_string((i * 5 + m) % size.users));
    }
  }
  for (int i = 0; i < size.projects; ++i) {
    const std::string id = "p" + std::to_string(i);
    // The first ten projects are top-level and the rest hang below them, p23 under p3, so a parent
    // has no parent itself.
    site->projects.push_back(corbel::test::tableau_project_item(
        id, "Project " + std::to_string(i),
        i < 10 ? std::nullopt : std::optional<std::string>("p" + std::to_string(i % 10))));
    site->permissions["projects/" + id] = nlohmann::json::array(
        {corbel::test::tableau_grantee_entry("group", "g" + std::to_string(i % size.groups),
                                             {{"Read", "Allow"}, {"Write", "Allow"}})});
    // Keyed by project id and content kind, unlike the permissions above, which are keyed by kind
    // and then id.
    site->default_permissions[id + "/workbooks"] = nlohmann::json::array(
        {corbel::test::tableau_grantee_entry("group", "g" + std::to_string(i % size.groups),
                                             {{"Read", "Allow"}, {"ExportXml", "Allow"}})});
  }
  for (int i = 0; i < size.workbooks; ++i) {
    const std::string id = "w" + std::to_string(i);
    site->workbooks.push_back(corbel::test::tableau_workbook_item(
        id, "Workbook " + std::to_string(i), "p" + std::to_string(i % size.projects)));
    site->permissions["workbooks/" + id] = nlohmann::json::array(
        {corbel::test::tableau_grantee_entry("user", "u" + std::to_string(i % size.users),
                                             {{"Read", "Allow"}, {"Filter", "Allow"}})});
  }
  for (int i = 0; i < size.views; ++i) {
    // The view takes the project its workbook was given above, so the two records agree: at full
    // size view 5007 lies in workbook w7 and project p7.
    const int workbook = i % size.workbooks;
    site->views.push_back(corbel::test::tableau_view_item(
        "v" + std::to_string(i), "View " + std::to_string(i),
        "p" + std::to_string(workbook % size.projects), "w" + std::to_string(workbook)));
  }
}

double schedule_bound_ms(const SiteSize& size, std::chrono::milliseconds latency) {
  // Rounds up to pages of 1000 records; an empty list still costs one request.
  const auto pages = [](int items) { return std::max(1, (items + 999) / 1000); };
  const int longest_list =
      std::max({pages(size.users), pages(size.groups), pages(size.projects), pages(size.views), 1});
  // Dividing by 50.0 keeps the fraction for ceil; an integer division would drop the last, partly
  // filled wave.
  const auto waves = [](int operations) { return std::ceil(operations / 50.0); };
  // Projects, workbooks and views are added before rounding, so they share waves. At full size
  // that is 20 pages + 504 + 5 * 4 + 6 = 550 rounds, or 11000 ms at 20 ms each; at divisor 10 it
  // is 2 + 51 + 5 + 1 = 59 rounds, or 1180 ms.
  const double rounds = longest_list + waves(size.projects + size.workbooks + size.views) +
                        5 * waves(size.projects) + waves(size.groups);
  return rounds * std::chrono::duration<double, std::milli>(latency).count();
}

// Arguments: the divisor of the site size (1: the full site) and the added latency in ms.
void BM_TableauFetch(benchmark::State& state) {
  const SiteSize size = site_size(static_cast<int>(state.range(0)));
  const auto latency = std::chrono::milliseconds(state.range(1));
  corbel::bench::TableauBenchFake bench;
  auto& fake = bench.fake;
  fill_site(fake, size);
  fake.set_latency(latency);
  const auto data_dir = std::filesystem::temp_directory_path() / "corbel-tableau-fetch-bench";
  // Built once, outside the timed loop, from an empty environment; every iteration updates this
  // same coordinator.
  tableau::read::TableauCoordinator coordinator(
      tableau::model::Environment{}, data_dir,
      tableau::client::TableauRestClient::connect(bench.credentials));
  const double bound_ms = schedule_bound_ms(size, latency);
  double worst_ratio = 0;
  double save_ms = 0;
  double load_ms = 0;
  int list_peak = 0;
  int stage_peak = 0;
  std::size_t requests_per_fetch = 0;
  for (auto _ : state) {
    // Cleared before the clock starts, so the request count and the peaks below belong to one
    // update() alone.
    fake.reset_records();
    const auto start = std::chrono::steady_clock::now();
    coordinator.update();
    const double wall_ms = elapsed_ms(start);
    // The library takes seconds. Only this span counts as the iteration's time; the checks, the
    // save and the load below stay out of it.
    state.SetIterationTime(wall_ms / 1000.0);
    // With no added latency the bound is zero and there is no ratio to take.
    if (bound_ms > 0) worst_ratio = std::max(worst_ratio, wall_ms / bound_ms);

    const auto requests = fake.requests();
    // The request count and both peaks are overwritten in each iteration and so describe the last
    // fetch, while the ratio and the save and load times keep the worst one.
    requests_per_fetch = requests.size();
    list_peak = 0;
    stage_peak = 0;
    for (const auto& request : requests) {
      // A route with a slash that does not start with "-/" counts as a per-record stage; "users"
      // would go to the list peak.
      const bool stage =
          request.route.find('/') != std::string::npos && !request.route.starts_with("-/");
      int& peak = stage ? stage_peak : list_peak;
      peak = std::max(peak, request.in_flight);
    }
    const auto save_start = std::chrono::steady_clock::now();
    // The save comes first because the load below reads the files it leaves in data_dir.
    tableau::read::TEST_save_environment(coordinator.environment(), data_dir);
    save_ms = std::max(save_ms, elapsed_ms(save_start));
    const auto load_start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(tableau::read::load_environment(data_dir));
    load_ms = std::max(load_ms, elapsed_ms(load_start));
  }
  std::filesystem::remove_all(data_dir);
  state.counters["requests"] = static_cast<double>(requests_per_fetch);
  state.counters["bound_ms"] = bound_ms;
  state.counters["worst_wall_over_bound"] = worst_ratio;
  state.counters["peak_lists"] = list_peak;
  state.counters["peak_stages"] = stage_peak;
  state.counters["save_ms"] = save_ms;
  state.counters["load_ms"] = load_ms;
}
// UseManualTime makes the library report the time set by SetIterationTime instead of the whole
// loop body.
BENCHMARK(BM_TableauFetch)
    ->Args({10, kLatency.count()})
    ->Args({1, kLatency.count()})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
