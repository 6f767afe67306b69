#pragma once
// `corbel new`: a project directory with its configuration, tags template, credentials, Git
// repository, schemas and editor settings.

#include <filesystem>
#include <optional>
#include <string>

#include "cli/new/project_files.hpp"

namespace corbel::cli::setup {

// The file road: the configuration read from `from` (its first document written back there),
// the credentials read from ~/.corbel/connectors.yaml.
ProjectSetup setup_from_file(const std::filesystem::path& from);

// Creates the project of `setup`: fails before writing anything when the project name does not
// name one directory below the current one (project_name_refusal), or with "skipping project
// initialization - no connectors were configured" when there are no credentials; then the
// project files, the Git repository, and the schema files of the opened project. With Keep, a
// tags file, Git repository, schema file or editor settings file already in the project
// directory is kept as it is and named in what is printed; only what is missing is created.
void create_project(ProjectSetup setup, ExistingFiles existing = ExistingFiles::Replace);

}  // namespace corbel::cli::setup
