#pragma once
// `corbel fetch`: reads every selected connector, builds the access graph of what they returned
// and saves it as the project's graph file.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/commands/command.hpp"
#include "cli/render/fetch_text.hpp"
#include "common/console.hpp"
#include "common/temporary_files.hpp"
#include "engine/fetch.hpp"

namespace corbel::cli::commands {

// A spinner per connector while it is read and one while the graph is built, each finished with
// the seconds it took; while a fetch runs, a signal that ends it says what it left
// (temporary_files::InterruptNotice).
class SpinnerFetchHooks final : public engine::FetchHooks {
 public:
  void connector_started(const std::string& name) override;
  void connector_fetched(const std::string& name) override;
  void graph_started() override;
  void graph_saved() override;
  void fetch_ended() override;
  // The fetches from now on follow an apply.
  void after_apply() { after_ = render::FetchAfter::Apply; }

 private:
  void start(const std::string& message);
  void finish(const std::string& message);
  // Seconds since the spinner started, as a single-precision value for the one-decimal texts.
  float seconds() const;

  std::unique_ptr<console::Spinner> spinner_;
  std::chrono::steady_clock::time_point start_;
  render::FetchAfter after_ = render::FetchAfter::Nothing;
  std::optional<temporary_files::InterruptNotice> notice_;
};

// The SVG rendering written by `fetch --visualize`, in the project's data directory.
inline constexpr const char* kGraphSvgFile = "graph.svg";

struct Fetch {
  static constexpr std::string_view kName = "fetch";
  // Runs alone on its project (see dispatch).
  static constexpr bool kChangesProject = true;
  static CommandSpec definition();
  static Fetch from_matches(const ArgMatches& matches);

  bool visualize = false;
  std::optional<std::vector<std::string>> connectors;  // absent without -c/--connectors

  // Lists the type of every connector of the start-up configuration.
  usage_stats::UsageEvent usage_event(const StartupConfig& config) const;
  // Fetches the selected connectors (all without `connectors`), builds the access graph, saves it
  // to the project's graph file and, with `visualize`, renders it to SVG; in a bootstrapped
  // project it then refreshes the asset and user files. A fetch with failed reads saves nothing
  // and fails, so the last graph and every project file stay as they were.
  void run(const CommandContext& context) const;

  bool operator==(const Fetch&) const = default;
};

// The fetch that a command runs before its own work: all connectors of `project`, no
// visualisation, announced by `notice` at info level. Its error ends the command. The graph it
// built, with the project's tags added, is what the command works from.
core::graph::AccessGraph fetch_first(const CommandContext& context,
                                     const core::project::Corbel& project, std::string_view notice);

// Runs the engine's fetch of `project` with `options`, showing each connector's read and the
// graph's build as spinners on standard error.
engine::FetchOutcome run_fetch(const CommandContext& context, const core::project::Corbel& project,
                               const engine::FetchOptions& options);

}  // namespace corbel::cli::commands
