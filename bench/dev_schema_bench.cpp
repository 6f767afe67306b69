// How long `dev` takes to bring .schema/config.json up to date after a user file is saved, with
// the watcher's own settings (debounce 750 ms, tick 750 ms, pause 1 s), in a project of 10k user
// files and 1k groups, and at one half and one quarter of it. Each iteration saves one new user
// file and waits until the schema lists that user; the time is from the save to the rewrite being
// seen. Also reported: the time of reading every user file and the groups file, rendering the
// schema and writing it, at the same sizes.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <stop_token>
#include <string>
#include <thread>

#include "common/diagnostics.hpp"
#include "core/config/schema/config_watcher.hpp"
#include "core/config/schema/env_schema.hpp"

namespace schema = corbel::core::config::schema;
namespace stdfs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr std::size_t kUsers = 10'000;
constexpr std::size_t kGroups = 1'000;

void write_file(const stdfs::path& path, const std::string& text) {
  stdfs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::string user_text(const std::string& name, std::size_t group) {
  return "name: " + name + "\nidentifiers:\n  sf: " + name + "\nmember of:\n  - group_" +
         std::to_string(group) + "\n";
}

// A project directory with `users` user files (100 per subdirectory) and a groups file of
// `groups` groups, five levels deep; made the working directory while it lives.
class Project {
 public:
  Project(std::size_t users, std::size_t groups) {
    dir_ = stdfs::temp_directory_path() /
           ("corbel-dev-bench-" + std::to_string(::getpid()) + "-" + std::to_string(users));
    stdfs::remove_all(dir_);
    for (std::size_t i = 0; i < users; ++i) {
      write_file(dir_ / "users" / ("team_" + std::to_string(i / 100)) /
                     ("user_" + std::to_string(i) + ".yaml"),
                 user_text("user_" + std::to_string(i), i % groups));
    }
    std::string groups_text;
    for (std::size_t g = 0; g < groups; ++g) {
      groups_text += "- name: group_" + std::to_string(g) + "\n";
      if (g >= 5) groups_text += "  member of:\n    - group_" + std::to_string(g / 5) + "\n";
    }
    write_file(dir_ / "groups" / "groups.yaml", groups_text);
    previous_ = stdfs::current_path();
    stdfs::current_path(dir_);
  }
  ~Project() {
    stdfs::current_path(previous_);
    std::error_code ec;
    stdfs::remove_all(dir_, ec);
  }
  const stdfs::path& dir() const { return dir_; }

 private:
  stdfs::path dir_;
  stdfs::path previous_;
};

bool schema_lists(const std::string& quoted_name) {
  std::ifstream in(".schema/config.json", std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return text.find(quoted_name) != std::string::npos;
}

void BM_DevRewriteAfterSave(benchmark::State& state) {
  const auto users = kUsers / static_cast<std::size_t>(state.range(0));
  const auto groups = kGroups / static_cast<std::size_t>(state.range(0));
  Project project(users, groups);
  corbel::core::project::Corbel corbel;
  std::jthread watching([&](std::stop_token stop) {
    schema::watch_config_files(corbel, stop, ::corbel::diagnostics::silent());
  });
  // The first write of the schema is done before the watch starts.
  while (!schema_lists("\"user_0\"")) std::this_thread::sleep_for(5ms);
  std::this_thread::sleep_for(2s);
  double worst = 0;
  int round = 0;
  // Saves land at varying offsets from the watcher's ticks.
  std::mt19937 random(7);
  for (auto _ : state) {
    const std::string name = "added_" + std::to_string(round++);
    const auto saved = std::chrono::steady_clock::now();
    write_file(project.dir() / "users" / "new" / (name + ".yaml"), user_text(name, 0));
    while (!schema_lists("\"" + name + "\"")) std::this_thread::sleep_for(2ms);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - saved).count();
    state.SetIterationTime(seconds);
    worst = std::max(worst, seconds);
    // Past the pause after the rewrite, plus a random offset within one tick.
    std::this_thread::sleep_for(1100ms + std::chrono::milliseconds(random() % 750));
  }
  state.counters["worst_s"] = worst;
  state.counters["users"] = static_cast<double>(users + round);
  watching.request_stop();
}
BENCHMARK(BM_DevRewriteAfterSave)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Iterations(12)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_SchemaReadRenderWrite(benchmark::State& state) {
  const auto users = kUsers / static_cast<std::size_t>(state.range(0));
  const auto groups = kGroups / static_cast<std::size_t>(state.range(0));
  Project project(users, groups);
  corbel::core::project::Corbel corbel;
  for (auto _ : state) {
    schema::write_config_schema(schema::generate_env_schema(corbel), ".");
  }
}
BENCHMARK(BM_SchemaReadRenderWrite)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
