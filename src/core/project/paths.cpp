#include "core/project/paths.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "common/error.hpp"

namespace corbel::core::project {

namespace fs = std::filesystem;

// Each constant is built once, on first use (thread-safe static initialisation).
#define CORBEL_PATH_CONSTANT(name, literal) \
  const fs::path& name() {                  \
    static const fs::path value(literal);   \
    return value;                           \
  }

CORBEL_PATH_CONSTANT(USERS_DIR, "users")
CORBEL_PATH_CONSTANT(ASSETS_DIR, "assets")
CORBEL_PATH_CONSTANT(GROUPS_DIR, "groups")
CORBEL_PATH_CONSTANT(GROUPS_CFG_FILENAME, "groups.yaml")
CORBEL_PATH_CONSTANT(TAGS_DIR, "tags")
CORBEL_PATH_CONSTANT(TAGS_CFG_FILENAME, "tags.yaml")
CORBEL_PATH_CONSTANT(DATA_DIR, ".data")
CORBEL_PATH_CONSTANT(GRAPH_FILENAME, "corbel_graph")
CORBEL_PATH_CONSTANT(SCHEMA_DIR, ".schema")
CORBEL_PATH_CONSTANT(VSCODE_SETTINGS_PATH, ".vscode/settings.json")
CORBEL_PATH_CONSTANT(CORBEL_CFG_FILENAME, "corbel_config.yaml")
CORBEL_PATH_CONSTANT(CORBEL_DIR, ".corbel")
CORBEL_PATH_CONSTANT(CONNECTORS_CFG_FILENAME, "connectors.yaml")
CORBEL_PATH_CONSTANT(SSH_DIR, ".ssh")

#undef CORBEL_PATH_CONSTANT

fs::path home_dir() {
  if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home);
  std::vector<char> buf(16384);
  passwd pw{};
  passwd* result = nullptr;
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &result) == 0 && result &&
      result->pw_dir && *result->pw_dir) {
    return fs::path(result->pw_dir);
  }
  throw Error("getting home dir");
}

fs::path corbel_cfg_path() { return CORBEL_CFG_FILENAME(); }
fs::path groups_cfg_path() { return GROUPS_DIR() / GROUPS_CFG_FILENAME(); }
fs::path tags_cfg_path() { return TAGS_DIR() / TAGS_CFG_FILENAME(); }
fs::path users_cfg_root() { return USERS_DIR(); }
fs::path assets_cfg_root() { return ASSETS_DIR(); }
fs::path data_dir() { return DATA_DIR(); }
fs::path graph_filename() { return GRAPH_FILENAME(); }
fs::path graph_file(const fs::path& project_dir) {
  return project_dir / DATA_DIR() / GRAPH_FILENAME();
}
fs::path connector_cfg_path() { return home_dir() / CORBEL_DIR() / CONNECTORS_CFG_FILENAME(); }
fs::path user_id_file() { return home_dir() / CORBEL_DIR() / "uid"; }
fs::path ssh_dir() { return home_dir() / SSH_DIR(); }
const fs::path& project_config_path() { return CORBEL_CFG_FILENAME(); }
const fs::path& schema_dir_path() { return SCHEMA_DIR(); }
const fs::path& vscode_settings_path() { return VSCODE_SETTINGS_PATH(); }

}  // namespace corbel::core::project
