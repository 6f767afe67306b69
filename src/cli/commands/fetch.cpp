#include "cli/commands/fetch.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <chrono>

#include "cli/project_loading.hpp"
#include "common/console.hpp"
#include "common/error.hpp"
#include "common/logging.hpp"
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

}  // namespace

void run_fetch(const std::optional<std::vector<std::string>>& selection, bool visualize) {
  // The fetch builds a new graph; it neither reads nor needs the last one.
  auto project = load_project(".", core::project::GraphOnOpen::Skip);

  // Keep the selected connectors; the others are released at once.
  auto connectors = std::move(project.connectors);
  if (selection) {
    check_selection(*selection, connectors);
    for (auto it = connectors.begin(); it != connectors.end();) {
      bool selected =
          std::find(selection->begin(), selection->end(), it->first) != selection->end();
      it = selected ? std::next(it) : connectors.erase(it);
    }
  }

  core::access_graph::FetchedConnectorData fetched;
  std::vector<std::string> incomplete;  // "<n> reads of <connector>" for each incomplete fetch
  while (!connectors.empty()) {
    auto node = connectors.extract(connectors.begin());
    const std::string& name = node.key();
    auto spinner = console::new_spinner(fmt::format("Fetching {} data", name));
    auto start = std::chrono::steady_clock::now();
    auto data = node.mapped()->get_data();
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
  auto second = load_project(".", core::project::GraphOnOpen::Skip);

  console::TimedStep build_step("new graph");
  // The user files are checked against the users just fetched, not against the last graph.
  auto identities = core::config::users::configured_user_identities(second, fetched);
  auto graph =
      core::access_graph::AccessGraph::new_from_connector_data(std::move(fetched), identities);
  build_step.done();

  auto graph_path = core::project::data_dir() / core::project::graph_filename();
  console::TimedStep save_step("serialize graph");
  graph.write_to_file(graph_path);
  save_step.done();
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
  // The refresh of asset and user files in a bootstrapped project comes with those files' code.
}

}  // namespace corbel::cli
