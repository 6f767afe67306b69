#pragma once
// `corbel fetch`: reads every selected connector, builds the access graph of what they returned
// and saves it as the project's graph file.

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.hpp"
#include "common/progress.hpp"
#include "core/project/corbel.hpp"

namespace corbel::cli {

// The SVG rendering written by `fetch --visualize`.
inline constexpr const char* kGraphSvgPath = "/tmp/graph.svg";

struct Fetch {
  static constexpr std::string_view kName = "fetch";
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

// The fetch that a command runs before its own work: all connectors, no visualisation, announced
// by `notice` at info level. Its error ends the command.
void fetch_first(const CommandContext& context, std::string_view notice);

// The first of the configuration paths that `bootstrap` writes (the groups file, the assets
// directory, the users directory, tested in that order) that exists in `project_dir`, as the
// relative path; none in a project that was never bootstrapped.
std::optional<std::filesystem::path> first_bootstrapped_path(
    const std::filesystem::path& project_dir);

// Bring the asset files, or the user files, in line with the project's access graph. A failure is
// logged as the warning "failed to generate files for all assets: {}" (or "... users: {}") and
// the command goes on. After a fetch of some connectors only (`fetched_connectors`), the assets
// and accounts of the other connectors, which the graph lacks, stay in their files.
void refresh_asset_files_from_graph(
    const core::project::Corbel& project, progress::Reporter& reporter,
    const std::optional<std::set<std::string>>& fetched_connectors = std::nullopt);
void refresh_user_files_from_graph(
    const core::project::Corbel& project, progress::Reporter& reporter,
    const std::optional<std::set<std::string>>& fetched_connectors = std::nullopt);

}  // namespace corbel::cli
