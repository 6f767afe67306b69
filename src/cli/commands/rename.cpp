#include "cli/commands/rename.hpp"

#include <iostream>

#include "cli/project/project_loading.hpp"
#include "cli/render/edit_outcome_text.hpp"
#include "engine/graph_source.hpp"
#include "engine/rename.hpp"

namespace corbel::cli::commands {

CommandSpec Rename::definition() {
  return command_spec(
      kName, "Rename a group or user across all the configuration files",
      {node_type_arg(),
       positional_arg("old", "OLD", "the name of the user or group that will be updated", true),
       positional_arg("new", "NEW", "the new name of that user or group", true)});
}

Rename Rename::from_matches(const ArgMatches& matches) {
  return Rename{.node_type = node_type_of(matches),
                .old = required_value(matches, "old"),
                .new_ = required_value(matches, "new")};
}

usage_stats::UsageEvent Rename::usage_event(const StartupConfig&) const {
  return usage_stats::InvokedRename{.node_type = node_type};
}

void Rename::run(const CommandContext& context) const {
  const auto project = load_project_or_hint(context.project_dir, context.sink);
  std::cout << render::rename_started_text(node_type_word(node_type), old, new_);
  std::cout.flush();
  const auto outcome = engine::rename(
      project, engine::open_graph(project, engine::GraphSource::SavedGraphForEdit, context.sink),
      {.kind = name_edit_kind(node_type), .old_name = old, .new_name = new_});
  std::cout << render::edit_succeeded_text(outcome);
}

}  // namespace corbel::cli::commands
