#include "cli/commands/fetch.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <filesystem>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "cli/project_loading.hpp"
#include "common/console.hpp"
#include "common/error.hpp"
#include "common/fs.hpp"
#include "common/logging.hpp"
#include "core/config/assets/asset_files.hpp"
#include "core/config/users/user_files.hpp"
#include "core/config/users/user_identities.hpp"
#include "core/project/paths.hpp"

namespace corbel::cli {

namespace {

constexpr const char* kTarget = "corbel_lib";

// Seconds since `start` as a single-precision value, for the one-decimal console texts.
float seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<float>(std::chrono::steady_clock::now() - start).count();
}

// Fails when `selection` names a connector that the project does not have, listing the
// project's connectors, so that a typo never passes as an empty fetch.
void check_selection(const std::vector<std::string>& selection,
                     const core::project::ConnectorMap& connectors) {
  std::vector<std::string> unknown;
  for (const auto& name : selection) {
    if (!connectors.contains(name) &&
        std::find(unknown.begin(), unknown.end(), name) == unknown.end()) {
      unknown.push_back(name);
    }
  }
  if (unknown.empty()) return;
  std::vector<std::string> known;
  for (const auto& entry : connectors) known.push_back(entry.first);
  throw Error(fmt::format("no connector called {} in this project; {}", fmt::join(unknown, ", "),
                          known.empty()
                              ? std::string("it has no connectors")
                              : fmt::format("its connectors are {}", fmt::join(known, ", "))));
}

// The translator of the graph file that the last fetch saved, or none when there is no graph
// file or it cannot be read (which then counts as no graph, as when a project is opened).
std::optional<core::translate::Translator> last_saved_translator(
    const std::filesystem::path& project_dir) {
  const auto path = core::project::graph_file(project_dir);
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return std::nullopt;
  try {
    return core::access_graph::AccessGraph::deserialize_graph(path).translator();
  } catch (const std::exception& e) {
    logging::debug(kTarget, "no access graph loaded from {}: {}", path.string(), error_text(e));
    return std::nullopt;
  }
}

}  // namespace

CommandSpec Fetch::definition() {
  ArgSpec visualize =
      flag_arg("visualize", '\0', "visualize", "Visualize the graph in an SVG file");
  visualize.hidden = true;
  ArgSpec connectors =
      option_arg("connectors", 'c', "connectors", "CONNECTORS", "Connectors to collect for");
  connectors.repeatable = true;
  connectors.value_delimiter = ',';
  return command_spec(kName, "Fetch metadata using an existing Corbel project",
                      {std::move(visualize), std::move(connectors)});
}

Fetch Fetch::from_matches(const ArgMatches& matches) {
  std::optional<std::vector<std::string>> connectors;
  if (const MatchedArg* given = matches.find("connectors")) connectors = given->values;
  return Fetch{.visualize = required_flag(matches, "visualize"),
               .connectors = std::move(connectors)};
}

usage_stats::UsageEvent Fetch::usage_event(const StartupConfig& config) const {
  usage_stats::InvokedFetch event;
  if (config) {
    for (const auto& [name, entry] : config->connectors)
      event.connector_types.push_back(entry.type);
  }
  return event;
}

void Fetch::run(const CommandContext& context) const {
  progress::Reporter& reporter = context.reporter;
  // The fetch builds a new graph and does not need the last one to open the project; the last
  // graph's translator is read only for the checks of the user files, further down.
  auto project = load_project(context.project_dir, reporter, core::project::GraphOnOpen::Skip);

  // Keep the selected connectors; the others are released at once.
  auto selected_connectors = std::move(project.connectors);
  // The connectors this fetch reads, when it reads only some: the refresh never takes the
  // accounts or assets of the others out of their files.
  std::optional<std::set<std::string>> fetched_connectors;
  if (connectors) {
    check_selection(*connectors, selected_connectors);
    for (auto it = selected_connectors.begin(); it != selected_connectors.end();) {
      bool selected =
          std::find(connectors->begin(), connectors->end(), it->first) != connectors->end();
      it = selected ? std::next(it) : selected_connectors.erase(it);
    }
    fetched_connectors.emplace();
    for (const auto& entry : selected_connectors) fetched_connectors->insert(entry.first);
  }

  core::access_graph::FetchedConnectorData fetched;
  std::vector<std::string> incomplete;  // "<n> reads of <connector>" for each incomplete fetch
  std::vector<core::connectors::StagedFile> staged;  // the connectors' files, written last
  while (!selected_connectors.empty()) {
    auto node = selected_connectors.extract(selected_connectors.begin());
    const std::string& name = node.key();
    auto spinner = console::new_spinner(fmt::format("Fetching {} data", name));
    auto start = std::chrono::steady_clock::now();
    auto data = node.mapped()->get_data(reporter);
    staged.insert(staged.end(), std::make_move_iterator(data.staged_files.begin()),
                  std::make_move_iterator(data.staged_files.end()));
    data.staged_files.clear();
    if (data.failed_reads > 0) {
      incomplete.push_back(fmt::format("{} {} of {}", data.failed_reads,
                                       data.failed_reads == 1 ? "read" : "reads", name));
    }
    fetched.emplace_back(std::move(data), name);
    spinner->finish_with_message(
        fmt::format("Fetching {} data took {:.1f} seconds", name, seconds_since(start)));
  }

  // A fetch that did not read everything changes nothing: the last graph stays as it was.
  if (!incomplete.empty()) {
    throw Error(fmt::format(
        "the fetch was incomplete: {} failed (see the errors above); the last graph was kept",
        fmt::join(incomplete, ", ")));
  }

  auto graph_spinner = console::new_spinner("Creating access graph");
  auto graph_start = std::chrono::steady_clock::now();
  auto second = load_project(context.project_dir, reporter, core::project::GraphOnOpen::Skip);

  progress::Step build_step(reporter, "new graph");
  // The user files are checked against the graph the last fetch saved, as it was before this
  // fetch; without one, only the rules that need no graph are checked.
  const auto last = last_saved_translator(context.project_dir);
  auto identities =
      core::config::users::configured_user_identities(second, last ? &*last : nullptr);
  auto graph = core::access_graph::AccessGraph::new_from_connector_data(std::move(fetched),
                                                                        identities, reporter);
  build_step.done();

  // The connectors' files go into place together with the graph, once everything has succeeded:
  // each is written to a temporary file first, so a failure up to the graph's save leaves every
  // file as it was.
  std::vector<std::unique_ptr<fs::AtomicFileWriter>> staged_writers;
  for (const auto& file : staged) {
    staged_writers.push_back(std::make_unique<fs::AtomicFileWriter>(file.path));
    staged_writers.back()->write(file.content);
  }
  progress::Step save_step(reporter, "serialize graph");
  graph.write_to_file(core::project::graph_file(context.project_dir));
  save_step.done();
  for (auto& writer : staged_writers) writer->commit();
  graph_spinner->finish_with_message(
      fmt::format("Access graph created in {:.1f} seconds", seconds_since(graph_start)));

  if (visualize) {
    logging::info(kTarget, "visualizing access graph");
    auto start = std::chrono::steady_clock::now();
    with_context("failed to visualize", [&] { graph.visualize(kGraphSvgPath); });
    logging::info(kTarget, "Access graph visualized at \"{}\" (took {:.1f} seconds)", kGraphSvgPath,
                  seconds_since(start));
  } else {
    logging::debug(kTarget, "Skipping visualization.");
  }

  // A bootstrapped project gets its asset and user files brought in step with the graph just
  // saved. The fetch has read everything by now: an incomplete one ended above, before any file
  // could be deleted on its account.
  if (!first_bootstrapped_path(context.project_dir)) return;
  second.access_graph = std::move(graph);
  refresh_asset_files_from_graph(second, reporter, fetched_connectors);
  refresh_user_files_from_graph(second, reporter, fetched_connectors);
}

void fetch_first(const CommandContext& context, std::string_view notice) {
  logging::info(kTarget, "{}", notice);
  Fetch{}.run(context);
}

std::optional<std::filesystem::path> first_bootstrapped_path(
    const std::filesystem::path& project_dir) {
  for (const auto& path : {core::project::groups_cfg_path(), core::project::assets_cfg_root(),
                           core::project::users_cfg_root()}) {
    std::error_code ec;
    if (std::filesystem::symlink_status(project_dir / path, ec).type() !=
        std::filesystem::file_type::not_found) {
      return path;
    }
  }
  return std::nullopt;
}

void refresh_asset_files_from_graph(
    const core::project::Corbel& project, progress::Reporter& reporter,
    const std::optional<std::set<std::string>>& fetched_connectors) {
  try {
    core::config::assets::update_asset_configs_from_graph(
        project, core::config::assets::FetchCompleteness::Complete, reporter, fetched_connectors);
  } catch (const std::exception& e) {
    logging::warn(kTarget, "failed to generate files for all assets: {}", e.what());
  }
}

void refresh_user_files_from_graph(const core::project::Corbel& project,
                                   progress::Reporter& reporter,
                                   const std::optional<std::set<std::string>>& fetched_connectors) {
  try {
    core::config::users::update_user_configs_from_graph(
        project, {.fetched_connectors = fetched_connectors}, reporter);
  } catch (const std::exception& e) {
    logging::warn(kTarget, "failed to generate files for all users: {}", e.what());
  }
}

}  // namespace corbel::cli
