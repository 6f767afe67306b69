#include "cli/commands/remove.hpp"

#include <iostream>

#include "cli/project/project_loading.hpp"
#include "cli/render/edit_outcome_text.hpp"
#include "engine/graph_source.hpp"
#include "engine/remove.hpp"

namespace corbel::cli::commands {

CommandSpec Remove::definition() {
  return command_spec(
      kName, "Remove references to a group or user across all the configuration files",
      {node_type_arg(),
       positional_arg("name", "NAME", "the name of the user or group that is being removed",
                      true)});
}

Remove Remove::from_matches(const ArgMatches& matches) {
  return Remove{.node_type = node_type_of(matches), .name = required_value(matches, "name")};
}

usage_stats::UsageEvent Remove::usage_event(const StartupConfig&) const {
  return usage_stats::InvokedRemove{.node_type = node_type};
}

void Remove::run(const CommandContext& context) const {
  const auto project = load_project_or_hint(context.project_dir, context.sink);
  std::cout << render::remove_started_text(node_type_word(node_type), name);
  std::cout.flush();
  const auto outcome = engine::remove(
      project, engine::open_graph(project, engine::GraphSource::SavedGraphForEdit, context.sink),
      {.kind = name_edit_kind(node_type), .name = name});
  std::cout << render::edit_succeeded_text(outcome);
  if (node_type == RemoveOrModifyNodeType::User) {
    std::cout << render::user_kept_on_platforms_text(name);
  }
}

}  // namespace corbel::cli::commands
