// The lines of the engine's events.

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "cli/render/event_lines.hpp"
#include "common/overloaded.hpp"
#include "engine/log_targets.hpp"

namespace corbel::cli::render {

namespace {

EventLine workflow_warning(std::string text) {
  return {.level = logging::Level::Warn,
          .target = engine::log_targets::kCorbelLib,
          .text = std::move(text)};
}

EventLine workflow_notice(std::string text) {
  return {.level = logging::Level::Info,
          .target = engine::log_targets::kCorbelLib,
          .text = std::move(text)};
}

// The new project's files are reported as they were traced: at debug level.
EventLine new_project_trace(std::string text) {
  return {.level = logging::Level::Debug,
          .target = engine::log_targets::kNewProjectFiles,
          .text = std::move(text)};
}

}  // namespace

EventLine line_of(const engine::events::Event& event) {
  namespace events = engine::events;
  return std::visit(
      Overloaded{
          [](const events::FilesNotRefreshed& e) {
            return workflow_warning(fmt::format(
                "failed to generate files for all {}: {}",
                e.files == events::FilesNotRefreshed::Files::Assets ? "assets" : "users",
                e.reason));
          },
          [](const events::GroupsFileNotWritten& e) {
            return workflow_warning(fmt::format("failed to write groups file: {}", e.reason));
          },
          [](const events::LastGraphUnreadable& e) {
            return workflow_warning(fmt::format(
                "{}; the user files are checked without the last graph, which this fetch replaces",
                e.reason));
          },
          [](const events::ReferencesMostlyOutsideGraph& e) {
            const auto& known = e.graph_accounts;
            return workflow_warning(fmt::format(
                "{}connector {} names {} tables, of which {} {} in the graph: its tables are in "
                "the account {}, and the graph has {}; lineage to the others is left out",
                e.type.empty() ? "" : e.type + " ", e.connector, e.tables,
                e.reached == 0 ? "none" : std::to_string(e.reached), e.reached == 1 ? "is" : "are",
                fmt::join(e.reference_accounts, ", "),
                known.empty() ? std::string("no account")
                              : fmt::format("the account{} {}", known.size() == 1 ? "" : "s",
                                            fmt::join(known, ", "))));
          },
          [](const events::GraphVisualizing&) {
            return workflow_notice("visualizing access graph");
          },
          [](const events::GraphVisualized& e) {
            return workflow_notice(fmt::format(
                "Access graph visualized at \"{}\" (took {:.1f} seconds)", e.path, e.seconds));
          },
          [](const events::ConfigurationFileNotCreated& e) {
            return new_project_trace(
                fmt::format("Failed to create file {}: {}. Continuing.", e.path, e.reason));
          },
          [](const events::CredentialsNotWritten& e) {
            return new_project_trace("the credentials file could not be written: " + e.reason);
          },
      },
      event);
}

}  // namespace corbel::cli::render
