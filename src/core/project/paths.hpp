#pragma once
// Where the project's files and directories are, built from the project directory, and the
// per-user files under the home directory.

#include <filesystem>

namespace corbel::core::project {

// The working directory as a project directory: the empty path, so that the paths built from it
// are relative ("groups/groups.yaml").
const std::filesystem::path& working_directory();

// <project_dir>/corbel_config.yaml: the project's configuration.
std::filesystem::path corbel_config_file(const std::filesystem::path& project_dir);
// The places of the project's own files: <project_dir>/groups and the groups file in it,
// groups.yaml; <project_dir>/users and <project_dir>/assets, the user files and the asset files.
// For the project directory "." they are the relative paths "groups", "groups/groups.yaml",
// "users" and "assets", the names every message shows these files by ("users/alice.yaml").
std::filesystem::path groups_dir(const std::filesystem::path& project_dir);
std::filesystem::path groups_file(const std::filesystem::path& project_dir);
std::filesystem::path users_dir(const std::filesystem::path& project_dir);
std::filesystem::path assets_dir(const std::filesystem::path& project_dir);
// <project_dir>/tags/tags.yaml.
std::filesystem::path tags_file(const std::filesystem::path& project_dir);
// <project_dir>/.data: the connectors' data directories and the graph file.
std::filesystem::path data_dir(const std::filesystem::path& project_dir);
// <project_dir>/.data/corbel_graph. Every command that reads or writes the saved graph takes its
// path from here.
std::filesystem::path graph_file(const std::filesystem::path& project_dir);
// <project_dir>/.schema and <project_dir>/.vscode/settings.json.
std::filesystem::path schema_dir(const std::filesystem::path& project_dir);
std::filesystem::path vscode_settings_file(const std::filesystem::path& project_dir);

// The home directory of the user running the program: $HOME, else the password database entry.
// Throws Error("getting home dir") when there is none. The paths below are asked afresh on every
// call and throw the same.
std::filesystem::path home_dir();
// ~/.corbel, ~/.corbel/connectors.yaml (the credentials file) and ~/.corbel/uid.
std::filesystem::path user_corbel_dir();
std::filesystem::path credentials_file();
std::filesystem::path user_id_file();
// ~/.ssh.
std::filesystem::path ssh_dir();

}  // namespace corbel::core::project
