// `corbel diff` and `corbel plan` on a bootstrapped project of 50k tables in 500 schemas, 1k roles
// and 10k users, and on one half and one quarter of it, to check that the costs grow linearly.
//
// The project lives in a temporary directory with a temporary HOME: a configuration with one
// Snowflake connector "snowflake" (credentials that are never used: diff and plan send nothing),
// the graph file of a fetch of the generated account, and the groups, user and asset files that
// `corbel bootstrap --no-fetch` wrote from it. The saved graph is then replaced by the graph of
// the same account after some drift, so that diff and plan have work to show: every tenth user
// has left its second role, every twentieth writing policy is gone and every tenth schema has
// lost its future grant.
//
// Each run times the steps of the command apart, calling the functions the command and the engine
// call in the order they call them:
// - load: opening the project (configuration, credentials, connectors, graph file);
// - validation: the groups file and the user files checked against the graph;
// - diff: the user, group, policy and default-policy diffs (the asset files are read and checked
//   here), counters for the asset side alone;
// - report (diff): the text of the diff report;
// - translation (plan): each connector's share of the diffs in its own names;
// - plan text (plan): the connector's statements, indented as the command prints them.
// Once per size, before the timed runs, the steps' result is checked against the engine's diff
// (the same report text), so the steps stay the command's.
// Peak resident memory above the process's base is reported for each run. A third benchmark times
// opening the project and the engine's diff as one piece.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/project/project_loading.hpp"
#include "cli/render/diff_report.hpp"
#include "cli/render/plan_report.hpp"
#include "common/diagnostics.hpp"
#include "core/config/assets/config_policy_states.hpp"
#include "core/config/assets/default_policy_diff.hpp"
#include "core/config/assets/policy_diff.hpp"
#include "core/config/diff/global_diffs.hpp"
#include "core/config/users/group_diff.hpp"
#include "core/config/users/groups_config.hpp"
#include "core/config/users/identity_diff.hpp"
#include "core/config/users/membership_diff.hpp"
#include "core/config/users/user_diff.hpp"
#include "core/config/users/user_identities.hpp"
#include "core/config/users/users_config.hpp"
#include "core/graph/access_graph.hpp"
#include "core/graph/build/graph_build.hpp"
#include "core/graph/file/graph_file.hpp"
#include "core/project/corbel.hpp"
#include "core/project/paths.hpp"
#include "engine/bootstrap.hpp"
#include "engine/diff.hpp"
#include "engine/plan.hpp"
#include "support/asset_project_data.hpp"
#include "support/measured_runs.hpp"
#include "support/process_memory.hpp"

using corbel::bench::at_three_sizes;
using corbel::bench::measured_runs;
using corbel::bench::PeakMemory;

namespace model = corbel::core::model;
namespace graph = corbel::core::graph;
namespace cn = corbel::core::connectors;
namespace assets = corbel::core::config::assets;
namespace users = corbel::core::config::users;
namespace project = corbel::core::project;
namespace cli = corbel::cli;
namespace engine = corbel::engine;

namespace {

// The connector's cual account for the account "bench".
const std::string kPrefix = "snowflake://bench.snowflakecomputing.com";

void write_text(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// The account after drift (see the top of the file).
cn::ConnectorData drifted(cn::ConnectorData data) {
  for (std::size_t u = 0; u < data.users.size(); u += 10) {
    auto& user = data.users[u];
    if (user.member_of.size() < 2) continue;
    const std::string left = *user.member_of.rbegin();
    user.member_of.erase(left);
    for (auto& group : data.groups) {
      if (group.name == left) group.includes_users.erase(user.name);
    }
  }
  std::size_t writes = 0;
  std::erase_if(data.policies, [&](const cn::RawPolicy& policy) {
    return policy.name.starts_with("WRITE_") && writes++ % 20 == 0;
  });
  std::size_t futures = 0;
  std::erase_if(data.default_policies,
                [&](const cn::RawDefaultPolicy&) { return futures++ % 10 == 0; });
  return data;
}

// A project directory and HOME of one size, bootstrapped, with the drifted graph saved.
struct BenchProject {
  explicit BenchProject(std::size_t divisor) {
    root = std::filesystem::temp_directory_path() /
           ("corbel-diff-plan-bench-" + std::to_string(::getpid()) + "-" + std::to_string(divisor));
    std::filesystem::remove_all(root);
    dir = root / "project";
    std::filesystem::create_directories(dir);
    const char* home = std::getenv("HOME");
    if (home != nullptr) previous_home = home;
    ::setenv("HOME", (root / "home").c_str(), 1);
    previous_dir = std::filesystem::current_path();
    std::filesystem::current_path(dir);

    write_text(dir / "corbel_config.yaml",
               "version: '0.0.1'\nname: bench\nconnectors:\n  snowflake:\n    type: snowflake\n"
               "allow_anonymous_usage_statistics: false\nproject_id: "
               "00000000-0000-4000-8000-000000000000\n");
    write_text(root / "home/.corbel/connectors.yaml",
               "snowflake:\n  account: bench\n  user: CORBEL\n  role: CORBEL_ADMIN\n"
               "  warehouse: WH\n  private_key: unused\n  public_key_fp: unused\n"
               "  url: http://127.0.0.1:9/unused\n");
    std::filesystem::permissions(
        root / "home/.corbel/connectors.yaml",
        std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    const auto data = corbel::bench::generate_asset_project_data(
        corbel::bench::AssetProjectSize::full_divided_by(divisor), kPrefix);
    save_graph(data);
    engine::bootstrap(cli::load_project(dir), project::load_saved_graph(dir), {.overwrite = false},
                      corbel::diagnostics::silent());
    save_graph(drifted(data));
  }

  ~BenchProject() {
    std::filesystem::current_path(previous_dir);
    if (previous_home) {
      ::setenv("HOME", previous_home->c_str(), 1);
    } else {
      ::unsetenv("HOME");
    }
    std::filesystem::remove_all(root);
  }

  // The graph a fetch of `data` builds, saved as the project's graph file.
  void save_graph(cn::ConnectorData data) const {
    const auto open = cli::load_project(dir);
    graph::FetchedConnectorData fetched;
    fetched.emplace_back(std::move(data), "snowflake");
    auto identities = users::configured_user_identities(open, nullptr);
    graph::file::write_graph_file(graph::build::from_connector_data(std::move(fetched), identities),
                                  project::graph_file(dir));
  }

  std::filesystem::path root;
  std::filesystem::path dir;
  std::filesystem::path previous_dir;
  std::optional<std::string> previous_home;
};

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Seconds per step, added up over the runs.
struct StepTimes {
  std::map<std::string, double> seconds;
  template <class F>
  auto time(const std::string& step, F&& f) {
    const auto start = Clock::now();
    if constexpr (std::is_void_v<decltype(f())>) {
      f();
      seconds[step] += seconds_since(start);
    } else {
      auto result = f();
      seconds[step] += seconds_since(start);
      return result;
    }
  }
};

// The steps of the project diff, in its order, timed apart.
corbel::core::config::diff::ProjectDiff global_diffs_in_steps(const project::Corbel& corbel,
                                                              graph::AccessGraph graph,
                                                              StepTimes& times) {
  const auto [inputs, user_config] = times.time("validation_s", [&] {
    auto inputs = corbel::core::config::diff::gather_diff_inputs(corbel, graph);
    auto user_config = users::get_validated_user_config(corbel, graph, inputs.groups);
    return std::pair{std::move(inputs), std::move(user_config)};
  });
  corbel::core::translate::GlobalDiffs result;
  times.time("user_group_diffs_s", [&] {
    const auto identities = users::get_identity_diffs(graph, user_config);
    users::apply_identity_diffs_to_graph(graph, identities);
    const auto memberships = users::get_membership_diffs(
        inputs.graph, user_config, inputs.groups, inputs.nodes_per_group, inputs.group_connectors);
    result.users = users::combine_user_diffs(identities, memberships);
    result.groups = users::get_group_diffs(inputs.groups, inputs.graph, inputs.nodes_per_group,
                                           inputs.group_connectors);
  });
  const auto config = times.time("asset_files_s", [&] {
    return assets::get_config_policy_states(assets::AssetLookup(inputs.graph, inputs.capabilities),
                                            inputs.nodes_per_group, inputs.project_dir);
  });
  const auto env =
      times.time("asset_graph_s", [&] { return assets::get_env_policy_states(inputs.graph); });
  times.time("asset_diffs_s", [&] {
    result.policies = assets::diff_policies(config, env);
    result.default_policies = assets::diff_default_policies(config, env);
  });
  return {.diffs = std::move(result), .graph = std::move(graph)};
}

enum class Command { Diff, Plan };

// The users, groups, policies and default policies that differ.
std::size_t change_count(const corbel::core::translate::GlobalDiffs& diffs) {
  return diffs.users.size() + diffs.groups.size() + diffs.policies.size() +
         diffs.default_policies.size();
}

void run_command(benchmark::State& state, Command command) {
  const auto divisor = static_cast<std::size_t>(state.range(0));
  BenchProject bench(divisor);

  // The steps give what the command's own entry point gives.
  {
    const auto project = cli::load_project(bench.dir);
    StepTimes unused;
    if (cli::render::diff_report(
            global_diffs_in_steps(project, project::load_saved_graph(bench.dir), unused).diffs) !=
        cli::render::diff_report(engine::diff(project, project::load_saved_graph(bench.dir),
                                              corbel::diagnostics::silent())
                                     .diffs)) {
      state.SkipWithError("the timed steps differ from the engine's diff");
      return;
    }
  }

  StepTimes times;
  PeakMemory memory;
  std::size_t output_bytes = 0;
  std::size_t changes = 0;
  measured_runs(state, memory, [&] {
    auto [corbel, graph] = times.time("load_s", [&] {
      return std::pair{cli::load_project(bench.dir), project::load_saved_graph(bench.dir)};
    });
    const auto outcome = global_diffs_in_steps(corbel, std::move(graph), times);
    const auto& diffs = outcome.diffs;
    std::string text;
    if (command == Command::Diff) {
      text = times.time("report_s", [&] { return cli::render::diff_report(diffs); });
    } else {
      auto local = times.time("translation_s", [&] { return engine::local_diffs(outcome); });
      text = times.time("plan_text_s", [&] {
        return cli::render::plan_report(engine::plan(corbel, std::move(local)));
      });
    }
    output_bytes = text.size();
    changes = change_count(diffs);
  });
  for (const auto& [step, seconds] : times.seconds) {
    state.counters[step] = benchmark::Counter(seconds, benchmark::Counter::kAvgIterations);
  }
  state.counters["changes"] = static_cast<double>(changes);
  state.counters["output_bytes"] = static_cast<double>(output_bytes);
  state.counters["peak_MiB"] = memory.mib();
}

// Opening the project and the engine's diff, in one piece: the figure to
// compare across changes inside the pipeline, which the steps above follow.
void BM_LoadAndGlobalDiffs(benchmark::State& state) {
  const auto divisor = static_cast<std::size_t>(state.range(0));
  BenchProject bench(divisor);
  PeakMemory memory;
  std::size_t changes = 0;
  measured_runs(state, memory, [&] {
    const auto corbel = cli::load_project(bench.dir);
    const auto diffs =
        engine::diff(corbel, project::load_saved_graph(bench.dir), corbel::diagnostics::silent())
            .diffs;
    changes = change_count(diffs);
  });
  state.counters["changes"] = static_cast<double>(changes);
  state.counters["peak_MiB"] = memory.mib();
}

void BM_DiffCommand(benchmark::State& state) { run_command(state, Command::Diff); }
void BM_PlanCommand(benchmark::State& state) { run_command(state, Command::Plan); }

BENCHMARK(BM_LoadAndGlobalDiffs)->Apply(at_three_sizes);
BENCHMARK(BM_DiffCommand)->Apply(at_three_sizes);
BENCHMARK(BM_PlanCommand)->Apply(at_three_sizes);

}  // namespace

BENCHMARK_MAIN();
