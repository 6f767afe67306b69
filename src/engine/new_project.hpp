#pragma once
// The creation of a project (`corbel new`): a project directory with its configuration, tags
// template, credentials, Git repository, schemas and editor settings, from the answers of the
// guided set-up or of a configuration file.

#include <filesystem>
#include <functional>

#include "core/project/corbel.hpp"
#include "engine/project_files.hpp"

namespace corbel::engine {

// Opens the project in a directory with its connectors, as the command line does.
using ProjectOpener = std::function<core::project::Corbel(const std::filesystem::path& dir)>;

// The file road: the configuration read from `from` (its first document written back there),
// the credentials read from ~/.corbel/connectors.yaml.
ProjectSetup project_setup_from_file(const std::filesystem::path& from);

// Creates the project of `setup`: fails before writing anything when the project name does not
// name one directory below the current one (project_name_refusal), or with "skipping project
// initialization - no connectors were configured" when there are no credentials; then the
// project files, the Git repository, and the schema files of the project as `open` opens it.
// With Keep, a tags file, Git repository, schema file or editor settings file already in the
// project directory is kept as it is and announced to `hooks`; only what is missing is created.
void create_project(const ProjectSetup& setup, const ProjectOpener& open,
                    ExistingFiles existing = ExistingFiles::Replace,
                    NewProjectHooks& hooks = no_new_project_hooks());

}  // namespace corbel::engine
