#pragma once
// The lines of the commands that set a project up: `new`, `add` and `bootstrap`.
//
//   std::cout << render::project_created_text("demo");

#include <filesystem>
#include <string>

#include "engine/bootstrap.hpp"

namespace corbel::cli::render {

// "Creating project files...", before the files of a new project are written.
std::string project_files_started_text();

// "Directory <dir> already exists. Continuing."
std::string directory_exists_text(const std::filesystem::path& dir);

// "File <path> already exists. Keeping it."
std::string file_kept_text(const std::filesystem::path& path);

// "Git repository <git_dir> already exists. Keeping it."
std::string repository_kept_text(const std::filesystem::path& git_dir);

// The congratulations on a new project, with the commands to start from: cd into it (the name
// quoted for the shell where it needs to be), bootstrap.
std::string project_created_text(const std::string& project_name);

// The success of `add`, with the command to start from (bootstrap).
std::string connectors_added_text();

// "removed existing groups file", "... asset directory" or "... users directory".
std::string removed_configuration_text(engine::RemovedConfiguration what);

// The green success line of a bootstrap, after an empty line.
std::string bootstrapped_text();

}  // namespace corbel::cli::render
