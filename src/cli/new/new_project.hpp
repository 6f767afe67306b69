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

// Creates the project of `setup`: fails with "skipping project initialization - no connectors
// were configured" before writing anything when there are no credentials; then the project
// files, the Git repository, and the schema files of the opened project.
void create_project(ProjectSetup setup);

}  // namespace corbel::cli::setup
