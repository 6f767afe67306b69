#include "cli/commands/new.hpp"

#include <utility>

#include "cli/new/inquiry.hpp"
#include "cli/new/new_project.hpp"

namespace corbel::cli {

CommandSpec New::definition() {
  ArgSpec from = option_arg("from", 'f', "from", "FROM",
                            "Initialize from an existing corbel_config.yaml file. This will create "
                            "a new directory based on the name specified in the config file. For "
                            "this to work properly, you must also have an appropriate "
                            "~/.corbel/connectors.yaml file in place");
  from.any_bytes = true;
  return command_spec(
      kName, "Launch a guided flow to create a Corbel project in a new directory",
      {positional_arg("project_name", "PROJECT_NAME", "Project name", false), std::move(from),
       flag_arg("overwrite", 'o', "overwrite", "Overwrite project directory if it exists")});
}

New New::from_matches(const ArgMatches& matches) {
  std::optional<std::filesystem::path> from;
  if (std::optional<std::string> text = optional_value(matches, "from")) from = *text;
  return New{.project_name = optional_value(matches, "project_name"),
             .from = std::move(from),
             .overwrite = required_flag(matches, "overwrite")};
}

usage_stats::UsageEvent New::usage_event(const StartupConfig&) const {
  return usage_stats::InvokedNew{};
}

void New::run(const CommandContext&) const {
  // The file road may point at a directory that already holds a project: what is there stays.
  if (from) {
    setup::create_project(setup::setup_from_file(*from), setup::ExistingFiles::Keep);
  } else {
    setup::create_project(setup::project_inquiry(overwrite, project_name));
  }
}

}  // namespace corbel::cli
