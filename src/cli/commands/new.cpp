#include "cli/commands/new.hpp"

#include <iostream>
#include <utility>

#include "cli/project/project_loading.hpp"
#include "cli/render/project_text.hpp"
#include "cli/setup/inquiry.hpp"
#include "engine/new_project.hpp"
#include "platforms/connector_types.hpp"

namespace corbel::cli::commands {

namespace {

// What the creation of a project tells, on standard output.
class ConsoleNewProjectHooks final : public engine::NewProjectHooks {
 public:
  void files_started() override { std::cout << render::project_files_started_text(); }
  void directory_exists(const std::filesystem::path& dir) override {
    std::cout << render::directory_exists_text(dir);
  }
  void file_kept(const std::filesystem::path& path) override {
    std::cout << render::file_kept_text(path);
  }
  void repository_kept(const std::filesystem::path& git_dir) override {
    std::cout << render::repository_kept_text(git_dir);
  }
  void files_created(const std::string& project_name) override {
    std::cout << render::project_created_text(project_name);
    std::cout.flush();
  }
};

// The project as the command line opens it, without reporting its steps.
core::project::Corbel open_new_project(const std::filesystem::path& dir) {
  return load_project(dir);
}

}  // namespace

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

void New::run(const CommandContext& context) const {
  ConsoleNewProjectHooks hooks;
  // The file road may point at a directory that already holds a project: what is there stays.
  if (from) {
    engine::create_project(
        engine::project_setup_from_file(*from, context.sink, &platforms::connector_types()),
        open_new_project, engine::ExistingFiles::Keep, hooks, context.sink);
  } else {
    engine::create_project(setup::project_inquiry(overwrite, project_name), open_new_project,
                           engine::ExistingFiles::Replace, hooks, context.sink);
  }
}

}  // namespace corbel::cli::commands
