#pragma once
// Names of the project's files and directories and of the per-user files under the home
// directory. Project-relative paths are relative to the current directory unless a caller joins
// them onto a project directory.

#include <filesystem>

namespace corbel::core::project {

const std::filesystem::path& USERS_DIR();
const std::filesystem::path& ASSETS_DIR();
const std::filesystem::path& GROUPS_DIR();
const std::filesystem::path& GROUPS_CFG_FILENAME();
const std::filesystem::path& TAGS_DIR();
const std::filesystem::path& TAGS_CFG_FILENAME();
const std::filesystem::path& DATA_DIR();
const std::filesystem::path& GRAPH_FILENAME();
const std::filesystem::path& SCHEMA_DIR();
const std::filesystem::path& VSCODE_SETTINGS_PATH();
const std::filesystem::path& CORBEL_CFG_FILENAME();
const std::filesystem::path& CORBEL_DIR();
const std::filesystem::path& CONNECTORS_CFG_FILENAME();
const std::filesystem::path& SSH_DIR();

std::filesystem::path corbel_cfg_path();
std::filesystem::path groups_cfg_path();
std::filesystem::path tags_cfg_path();
std::filesystem::path users_cfg_root();
std::filesystem::path assets_cfg_root();
std::filesystem::path data_dir();
std::filesystem::path graph_filename();
// The graph file of the project in `project_dir`: <project_dir>/.data/corbel_graph. Every command
// that reads or writes the saved graph takes its path from here.
std::filesystem::path graph_file(const std::filesystem::path& project_dir);
// Home-relative paths; throw Error("getting home dir") when there is no home directory.
std::filesystem::path connector_cfg_path();
std::filesystem::path user_id_file();
std::filesystem::path ssh_dir();
const std::filesystem::path& project_config_path();
const std::filesystem::path& schema_dir_path();
const std::filesystem::path& vscode_settings_path();

// The home directory of the user running the program: $HOME, else the password database entry.
// Throws Error("getting home dir") when there is none.
std::filesystem::path home_dir();

}  // namespace corbel::core::project
