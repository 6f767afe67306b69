// The commands a user runs on a mid-size company's accounts, end to end: the built `corbel` program
// run as a child process in a project whose connectors reach the loopback fakes, on the generated
// Snowflake account (support/snowflake_account.hpp) alone and with the generated Tableau site
// beside it (support/tableau_site.hpp), at scale 1 and at 4x the users and 4x the objects. The
// steps, in the order a user takes them:
// - fetch: the first fetch of the project (not bootstrapped), and the size of the graph file;
// - graph load: reading that graph file, in this process;
// - fetch (bootstrapped): after `bootstrap --no-fetch` and the revoke of one privilege grant on the
//   platform, the fetch that also refreshes the project's files;
// - diff, plan: the drift of that one grant; the bench checks that the plan holds its GRANT;
// - apply -n: sends that GRANT (the bench checks that the fake received it, and nothing else)
//   and fetches again;
// - explore: from the start of `corbel explore` to its first answer to /api/last_fetch.
// Each step reports the child's wall time (the benchmark's time), its processor times and its
// peak resident memory (the kernel's figures for the child alone, without the fakes, which run in
// this process; see support/child_process.hpp), the machine's load average over the last minute
// when the step began (a figure taken on a busy machine says less), and the wall time the step
// should stay within ("target_s") with whether it did ("met"): a fetch 10 s, a fetch in the
// bootstrapped project 1.2 times the first fetch, a diff or a plan 2 s, an apply two first
// fetches and 2 s, explore's first answer 1 s. Explore's time runs from its launch (which adds
// the few milliseconds of starting the launcher) to the first answer. A step whose command fails or
// does not do what the step says ends with an error.
//
// The scales come from CORBEL_BENCH_SCALES, a comma-separated list (default "1,4"; "16" for an
// enterprise's accounts, whose runs take minutes); a scale below 1 gives a small account of the
// same shape for trial runs:
//   CORBEL_BENCH_SCALES=0.05 account_commands_bench
//   account_commands_bench --benchmark_filter='scale:1/'

#include <benchmark/benchmark.h>
#include <httplib.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/log_targets.hpp"
#include "core/graph/file/graph_file.hpp"
#include "core/project/paths.hpp"
#include "fakes/snowflake_fake.hpp"
#include "support/child_process.hpp"
#include "support/scratch_directory.hpp"
#include "support/snowflake_account.hpp"
#include "support/tableau_bench_fake.hpp"
#include "support/tableau_site.hpp"
#include "support/timing.hpp"

namespace {

using namespace std::chrono_literals;
using corbel::bench::ChildOptions;
using corbel::bench::ChildOutcome;
using corbel::bench::ChildProcess;

constexpr auto kCommandLimit = 30min;

void write_text(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// A bounded excerpt of a command's output for the error of a failed step: from its "Error:" line
// if it has one, else its end.
std::string excerpt(const std::string& text, std::size_t bytes = 600) {
  const auto error = text.find("Error:");
  if (error != std::string::npos) return text.substr(error, bytes);
  return text.size() <= bytes ? text : "..." + text.substr(text.size() - bytes);
}

// Where the project stands on its way through the steps.
enum class Stage { New, Fetched, Drifted, DriftFetched, Applied };

// A project with the connector "sf" on the Snowflake fake and, with the site, "tab" on the
// Tableau fake, in a scratch directory with its own home.
class AccountProject {
 public:
  AccountProject(double scale, bool with_site)
      : scale_(scale),
        with_site_(with_site),
        scratch_("corbel-account-commands-bench"),
        project_(scratch_.path() / "project"),
        home_(scratch_.path() / "home"),
        account_(corbel::bench::snowflake_account(scale)) {
    static const auto key = corbel::test::generate_test_rsa_key();
    snowflake_.set_account(account_);
    snowflake_.require_token(key.public_pem, "bench123", "CORBEL", "SHA256:bench=");
    nlohmann::json credentials = {{"sf",
                                   {{"account", "bench123"},
                                    {"user", "CORBEL"},
                                    {"role", "CORBEL_ADMIN"},
                                    {"warehouse", "WH"},
                                    {"private_key", key.private_pem},
                                    {"public_key_fp", "SHA256:bench="},
                                    {"url", snowflake_.url()}}}};
    std::string connectors = "  sf:\n    type: snowflake\n";
    if (with_site) {
      site_.emplace();
      corbel::bench::fill_tableau_site(*site_->fake.site(),
                                       corbel::bench::tableau_site_size(scale));
      credentials["tab"] = {{"server_name", site_->fake.server_name()},
                            {"site_name", "sales"},
                            {"login_method", "personal_access_token"},
                            {"token_name", "bench"},
                            {"secret", "bench-secret"}};
      connectors += "  tab:\n    type: tableau\n";
    }
    write_text(project_ / "corbel_config.yaml",
               "version: '0.0.1'\nname: bench\nconnectors:\n" + connectors +
                   "allow_anonymous_usage_statistics: false\n"
                   "project_id: 00000000-0000-4000-8000-000000000000\n");
    // JSON is YAML, and keeps the multi-line key intact.
    const auto credentials_file = home_ / ".corbel" / "connectors.yaml";
    write_text(credentials_file, credentials.dump());
    std::filesystem::permissions(home_ / ".corbel", std::filesystem::perms::owner_all);
    std::filesystem::permissions(
        credentials_file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  }

  // With CORBEL_BENCH_HOLD naming a file, the project and its fakes outlive the steps: the file
  // gets the project's directory and environment, and the bench waits until it is removed, so
  // that commands can be run and profiled by hand on an account of this size.
  ~AccountProject() {
    const char* hold = std::getenv("CORBEL_BENCH_HOLD");
    if (hold == nullptr || *hold == '\0') return;
    std::string text = "cd " + project_.string() + "\n";
    for (const auto& [name, value] : child_options().env)
      text += "export " + name + "=" + value + "\n";
    try {
      write_text(hold, text);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "cannot hold the account: %s\n", e.what());
      return;
    }
    while (std::filesystem::exists(hold)) std::this_thread::sleep_for(1s);
  }

  double scale() const { return scale_; }
  bool with_site() const { return with_site_; }
  const corbel::test::FakeAccount& account() const { return account_; }
  corbel::test::SnowflakeFake& snowflake() { return snowflake_; }
  std::filesystem::path graph_file() const { return corbel::core::project::graph_file(project_); }

  ChildOptions child_options() const {
    ChildOptions options{.cwd = project_, .env = {{"HOME", home_.string()}, {"BROWSER", "true"}}};
    if (site_) options.env["SSL_CERT_FILE"] = site_->fake.ca_bundle_path().string();
    return options;
  }

  // With CORBEL_BENCH_PERF_DIR set, each command runs under `perf record` with the debug log and
  // leaves its profile and output there as <n>-<command>.{data,out,err}; its figures are then
  // perf's, so such a run is for profiling only.
  ChildOutcome corbel(const std::vector<std::string>& args,
                      const std::map<std::string, std::string>& env = {}) const {
    auto options = child_options();
    options.env.insert(env.begin(), env.end());
    const char* perf_dir = std::getenv("CORBEL_BENCH_PERF_DIR");
    if (perf_dir == nullptr || *perf_dir == '\0') {
      return corbel::bench::run_child(CORBEL_BINARY, args, options, kCommandLimit);
    }
    static int runs = 0;
    const auto base = std::filesystem::path(perf_dir) /
                      (std::to_string(++runs) + "-" + (args.empty() ? "" : args.front()));
    std::vector<std::string> perf_args = {
        "record", "-F", "499", "-g", "-o", base.string() + ".data", "--", CORBEL_BINARY};
    perf_args.insert(perf_args.end(), args.begin(), args.end());
    options.env["CORBEL_LOG"] = "debug";
    auto outcome = corbel::bench::run_child("/usr/bin/perf", perf_args, options, kCommandLimit);
    write_text(base.string() + ".out", outcome.out);
    write_text(base.string() + ".err", outcome.err);
    return outcome;
  }

  // The grant that the platform lost, as the statement that restores it reads: "GRANT SELECT ON
  // TABLE <database>.<schema>.<table> TO ROLE <role>" with each name quoted as it is.
  const std::string& lost_grant_statement() const { return lost_grant_statement_; }
  const std::string& lost_grant_asset() const { return lost_grant_asset_; }

  // Revokes one privilege grant of a role on a table on the platform, the drift of the steps.
  void revoke_one_grant() {
    auto account = account_;
    const auto lost = std::find_if(account.grants.begin(), account.grants.end(), [](const auto& g) {
      return g.privilege == "SELECT" && g.granted_on == "TABLE";
    });
    if (lost == account.grants.end()) throw std::runtime_error("the account has no table grant");
    lost_grant_asset_ = "sf::" + lost->catalog + "/" + lost->schema + "/" + lost->name;
    lost_grant_statement_ = "GRANT SELECT ON TABLE \"" + lost->catalog + "\".\"" + lost->schema +
                            "\".\"" + lost->name + "\" TO ROLE \"" + lost->grantee + "\"";
    account.grants.erase(lost);
    snowflake_.set_account(std::move(account));
  }

  Stage stage = Stage::New;
  // The wall time of the project's first fetch, once the fetch step has run.
  std::optional<double> fresh_fetch_s;

 private:
  double scale_;
  bool with_site_;
  corbel::bench::ScratchDirectory scratch_;
  std::filesystem::path project_;
  std::filesystem::path home_;
  corbel::test::FakeAccount account_;
  corbel::test::SnowflakeFake snowflake_;
  std::optional<corbel::bench::TableauBenchFake> site_;
  std::string lost_grant_statement_;
  std::string lost_grant_asset_;
};

// The project of the running benchmark's scale and site; a benchmark of another one replaces it.
std::unique_ptr<AccountProject> current;

AccountProject& project_for(double scale, bool with_site) {
  if (!current || current->scale() != scale || current->with_site() != with_site) {
    current.reset();
    current = std::make_unique<AccountProject>(scale, with_site);
  }
  return *current;
}

// Runs a command of the steps before the timed one, or ends the benchmark with its error.
bool prepare(benchmark::State& state, AccountProject& project,
             const std::vector<std::string>& args) {
  const auto outcome = project.corbel(args);
  if (outcome.status == 0) return true;
  state.SkipWithError(
      ("`corbel " + args.front() + "` failed before the step: " + excerpt(outcome.err)).c_str());
  return false;
}

// Brings the project to `stage` at least, running the steps before it untimed.
bool reach(benchmark::State& state, AccountProject& project, Stage stage) {
  if (project.stage < Stage::Fetched && stage >= Stage::Fetched) {
    if (!prepare(state, project, {"fetch"})) return false;
    project.stage = Stage::Fetched;
  }
  if (project.stage < Stage::Drifted && stage >= Stage::Drifted) {
    if (!prepare(state, project, {"bootstrap", "--no-fetch"})) return false;
    project.revoke_one_grant();
    project.stage = Stage::Drifted;
  }
  if (project.stage < Stage::DriftFetched && stage >= Stage::DriftFetched) {
    if (!prepare(state, project, {"fetch"})) return false;
    project.stage = Stage::DriftFetched;
  }
  if (project.stage == Stage::Applied && stage == Stage::DriftFetched) {
    state.SkipWithError("the drift was applied by an earlier step");
    return false;
  }
  return true;
}

// The machine's load average over the last minute, or -1 when /proc does not tell it.
double load_average() {
  std::ifstream in("/proc/loadavg");
  double load = -1;
  in >> load;
  return in ? load : -1;
}

// The processor time the hypervisor has taken from this machine since it started (steal, summed
// over the cores), or -1 when /proc does not tell it.
double stolen_seconds() {
  std::ifstream in("/proc/stat");
  std::string cpu;
  std::uint64_t user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0,
                steal = 0;
  in >> cpu >> user >> nice >> system >> idle >> iowait >> irq >> softirq >> steal;
  if (!in || cpu != "cpu") return -1;
  return static_cast<double>(steal) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// The machine's share of a step: its load average when the step begins (load_1m) and the
// processor time the hypervisor took from the machine while the step ran (stolen_s). On a shared
// virtual machine a step's figures are the host's as much as the program's.
class MachineShare {
 public:
  explicit MachineShare(benchmark::State& state) : state_(state), start_(stolen_seconds()) {
    state_.counters["load_1m"] = load_average();
  }
  MachineShare(const MachineShare&) = delete;
  MachineShare& operator=(const MachineShare&) = delete;
  ~MachineShare() {
    const double end = stolen_seconds();
    if (start_ >= 0 && end >= 0) state_.counters["stolen_s"] = end - start_;
  }

 private:
  benchmark::State& state_;
  double start_;
};

// The wall time a step should stay within, beside its own, on the quiet machine.
void report_target(benchmark::State& state, double wall_s, double target_s) {
  state.counters["target_s"] = target_s;
  state.counters["met"] = wall_s <= target_s ? 1 : 0;
}

// The benchmark's time and the child's figures; false (with the error) when the command failed.
bool report(benchmark::State& state, const std::string& command, const ChildOutcome& outcome) {
  state.SetIterationTime(outcome.wall_s);
  state.counters["user_s"] = outcome.user_s;
  state.counters["system_s"] = outcome.system_s;
  state.counters["peak_RSS_MiB"] = outcome.peak_rss_mib;
  if (outcome.status == 0) return true;
  state.SkipWithError(("`corbel " + command + "` exited with " + std::to_string(outcome.status) +
                       ": " + excerpt(outcome.err))
                          .c_str());
  return false;
}

void report_graph_file(benchmark::State& state, const AccountProject& project) {
  state.counters["graph_file_MB"] =
      static_cast<double>(std::filesystem::file_size(project.graph_file())) / 1e6;
}

// The time of the timed step `name` as the program's step lines on standard error give it ("<name>:
// 1.5s", "<name>: 830.2ms", ...), in milliseconds; -1 when no line names it.
double step_ms(const std::string& err, const std::string& name) {
  const std::regex line("(^|\n)" + name + R"(: ([0-9.]+)(s|ms|µs|ns)(\n|$))");
  double ms = -1;
  for (auto m = std::sregex_iterator(err.begin(), err.end(), line); m != std::sregex_iterator();
       ++m) {
    const double value = std::stod((*m)[2].str());
    const std::string unit = (*m)[3].str();
    ms = unit == "s"    ? value * 1e3
         : unit == "ms" ? value
         : unit == "ns" ? value / 1e6
                        : value / 1e3;
  }
  return ms;
}

// A fetch, with the program's step lines on, and the times of building the graph and writing its
// file among the figures.
bool timed_fetch(benchmark::State& state, AccountProject& project, bool fresh) {
  const MachineShare share(state);
  const auto outcome = project.corbel(
      {"fetch"}, {{"CORBEL_LOG", std::string(corbel::logging::kStepTarget) + "=debug"}});
  if (!report(state, "fetch", outcome)) return false;
  state.counters["graph_build_ms"] = step_ms(outcome.err, "new graph");
  state.counters["graph_write_ms"] = step_ms(outcome.err, "serialize graph");
  if (fresh) {
    project.fresh_fetch_s = outcome.wall_s;
    report_target(state, outcome.wall_s, 10);
    // The first fetch's processor time is held to the same 10 s.
    if (outcome.user_s + outcome.system_s > 10) state.counters["met"] = 0;
  } else if (project.fresh_fetch_s) {
    report_target(state, outcome.wall_s, 1.2 * *project.fresh_fetch_s);
  }
  return true;
}

using Step = std::function<void(benchmark::State&, AccountProject&)>;

void fetch_step(benchmark::State& state, AccountProject& project) {
  for (auto _ : state) {
    if (!timed_fetch(state, project, project.stage == Stage::New)) return;
  }
  project.stage = std::max(project.stage, Stage::Fetched);
  report_graph_file(state, project);
  const auto& account = project.account();
  state.counters["sf_users"] = static_cast<double>(account.users.size());
  state.counters["sf_objects"] = static_cast<double>(account.objects.size());
  state.counters["sf_role_grants"] = static_cast<double>(account.role_grants.size());
  state.counters["sf_privilege_grants"] = static_cast<double>(account.grants.size());
  if (project.with_site()) {
    state.counters["site_users"] =
        static_cast<double>(corbel::bench::tableau_site_size(project.scale()).users);
  }
}

void graph_load_step(benchmark::State& state, AccountProject& project) {
  if (!reach(state, project, Stage::Fetched)) return;
  for (auto _ : state) {
    const double ms = corbel::bench::time_ms([&] {
      benchmark::DoNotOptimize(corbel::core::graph::file::read_graph_file(project.graph_file()));
    });
    state.SetIterationTime(ms / 1000.0);
  }
  report_graph_file(state, project);
}

void bootstrapped_fetch_step(benchmark::State& state, AccountProject& project) {
  if (!reach(state, project, Stage::Drifted)) return;
  if (project.stage != Stage::Drifted) {
    state.SkipWithError("the drift was fetched by an earlier step");
    return;
  }
  for (auto _ : state) {
    if (!timed_fetch(state, project, false)) return;
  }
  project.stage = Stage::DriftFetched;
  report_graph_file(state, project);
}

// `corbel <command>` after the drift, whose answer must hold `expected`.
void drift_report_step(benchmark::State& state, AccountProject& project, const std::string& command,
                       const std::string& expected) {
  if (!reach(state, project, Stage::DriftFetched)) return;
  for (auto _ : state) {
    const MachineShare share(state);
    const auto outcome = project.corbel({command});
    if (!report(state, command, outcome)) return;
    report_target(state, outcome.wall_s, 2);
    if (outcome.out.find(expected) == std::string::npos) {
      state.SkipWithError(
          ("the " + command + " does not show " + expected + ": " + excerpt(outcome.out)).c_str());
      return;
    }
    state.counters["output_bytes"] = static_cast<double>(outcome.out.size());
  }
}

// The diff names the asset that lost its grant.
void diff_step(benchmark::State& state, AccountProject& project) {
  drift_report_step(state, project, "diff", project.lost_grant_asset());
}

void plan_step(benchmark::State& state, AccountProject& project) {
  drift_report_step(state, project, "plan", project.lost_grant_statement());
}

// The change statements among `statements`.
std::vector<std::string> changes(const std::vector<std::string>& statements) {
  std::vector<std::string> out;
  for (const auto& s : statements) {
    for (const char* verb : {"GRANT ", "REVOKE ", "CREATE ", "DROP ", "ALTER "}) {
      if (s.starts_with(verb)) out.push_back(s);
    }
  }
  return out;
}

void apply_step(benchmark::State& state, AccountProject& project) {
  if (!reach(state, project, Stage::DriftFetched)) return;
  for (auto _ : state) {
    project.snowflake().reset_records();
    const MachineShare share(state);
    const auto outcome = project.corbel({"apply", "-n"});
    project.stage = Stage::Applied;
    if (!report(state, "apply -n", outcome)) return;
    if (project.fresh_fetch_s) report_target(state, outcome.wall_s, 2 * *project.fresh_fetch_s + 2);
    const auto sent = changes(project.snowflake().statements());
    if (sent.size() != 1 || !sent.front().starts_with(project.lost_grant_statement())) {
      std::string list;
      for (const auto& s : sent) list += "\n  " + s;
      state.SkipWithError(
          ("the apply sent other changes than " + project.lost_grant_statement() + ":" + list)
              .c_str());
      return;
    }
  }
}

// The port of the explore server's "Serving ... on http://127.0.0.1:<port>" line, or 0.
int serving_port(const std::string& err) {
  static const std::regex serving(R"(Serving Corbel explore on http://127\.0\.0\.1:(\d+))");
  std::smatch m;
  return std::regex_search(err, m, serving) ? std::stoi(m[1].str()) : 0;
}

void explore_step(benchmark::State& state, AccountProject& project) {
  if (!reach(state, project, Stage::Fetched)) return;
  for (auto _ : state) {
    const MachineShare share(state);
    ChildProcess explore(CORBEL_BINARY, {"explore", "--bind", "127.0.0.1:0"},
                         project.child_options());
    std::optional<double> first_answer_s;
    int port = 0;
    while (!first_answer_s && explore.elapsed_s() < 120) {
      if (port == 0) port = serving_port(explore.err());
      if (port != 0) {
        httplib::Client client("127.0.0.1", port);
        const auto answer = client.Get("/api/last_fetch");
        if (answer && answer->status == 200) first_answer_s = explore.elapsed_s();
      }
      if (!first_answer_s) std::this_thread::sleep_for(1ms);
    }
    explore.send_signal(SIGINT);
    auto outcome = explore.wait(30s);
    if (!first_answer_s) {
      state.SkipWithError(("explore gave no answer: " + excerpt(outcome.err)).c_str());
      return;
    }
    outcome.wall_s = *first_answer_s;
    // Ended by the signal, the server's exit status says nothing of its answers.
    outcome.status = 0;
    report(state, "explore", outcome);
    report_target(state, outcome.wall_s, 1);
  }
}

std::vector<double> scales() {
  const char* text = std::getenv("CORBEL_BENCH_SCALES");
  std::stringstream list(text != nullptr ? text : "1,4");
  std::vector<double> out;
  for (std::string item; std::getline(list, item, ',');) out.push_back(std::stod(item));
  return out;
}

std::string scale_name(double scale) {
  std::ostringstream text;
  text << scale;
  return text.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (const auto status = corbel::bench::run_launcher_if_asked(argc, argv)) return *status;
  const std::vector<std::pair<const char*, Step>> steps = {
      {"BM_Fetch", fetch_step},
      {"BM_GraphLoad", graph_load_step},
      {"BM_FetchBootstrapped", bootstrapped_fetch_step},
      {"BM_Diff", diff_step},
      {"BM_Plan", plan_step},
      {"BM_ApplyNoFetch", apply_step},
      {"BM_ExploreFirstAnswer", explore_step},
  };
  for (const double scale : scales()) {
    for (const bool with_site : {false, true}) {
      for (const auto& [name, run] : steps) {
        const Step& step = run;
        const std::string full = std::string(name) + "/scale:" + scale_name(scale) +
                                 "/tableau:" + (with_site ? "1" : "0");
        benchmark::RegisterBenchmark(full.c_str(),
                                     [scale, with_site, step](benchmark::State& state) {
                                       step(state, project_for(scale, with_site));
                                     })
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
      }
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  current.reset();
  benchmark::Shutdown();
  return 0;
}
