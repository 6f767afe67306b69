/*
 * Builds paths by joining fixed names to one of two roots, the project directory or the home
 * directory, without creating or checking anything on disk. File paths are derived from their
 * directory's function, so changing groups_dir, data_dir or user_corbel_dir also moves what lies
 * below it.
 */
#include "core/project/paths.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "common/error.hpp"

namespace corbel::core::project {

namespace fs = std::filesystem;

const fs::path& working_directory() {
  // Static because callers get a reference, which must outlive the call.
  static const fs::path empty;
  return empty;
}

namespace {

// The directory the groups, user and asset files are named under: the project directory, with
// "." giving their plain relative names.
fs::path project_files_root(const fs::path& project_dir) {
  // Joining "groups" to "." would give "./groups", while joining it to the empty path gives
  // "groups". Only the exact spelling "." is replaced.
  return project_dir == "." ? working_directory() : project_dir;
}

}  // namespace

fs::path corbel_config_file(const fs::path& project_dir) {
  return project_dir / "corbel_config.yaml";
}
fs::path groups_dir(const fs::path& project_dir) {
  return project_files_root(project_dir) / "groups";
}
fs::path groups_file(const fs::path& project_dir) {
  return groups_dir(project_dir) / "groups.yaml";
}
fs::path tags_file(const fs::path& project_dir) { return project_dir / "tags" / "tags.yaml"; }
fs::path users_dir(const fs::path& project_dir) {
  return project_files_root(project_dir) / "users";
}
fs::path assets_dir(const fs::path& project_dir) {
  return project_files_root(project_dir) / "assets";
}
fs::path data_dir(const fs::path& project_dir) { return project_dir / ".data"; }
fs::path graph_file(const fs::path& project_dir) { return data_dir(project_dir) / "corbel_graph"; }
fs::path schema_dir(const fs::path& project_dir) { return project_dir / ".schema"; }
fs::path vscode_settings_file(const fs::path& project_dir) {
  return project_dir / ".vscode" / "settings.json";
}

fs::path home_dir() {
  // An empty HOME counts as unset.
  if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home);
  // The strings in pw point into this buffer, so it has to live until pw_dir has been copied into
  // the returned path.
  std::vector<char> buf(16384);
  passwd pw{};
  passwd* result = nullptr;
  // getpwuid_r also returns 0 when the user has no entry and then leaves result null, so both are
  // tested.
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &result) == 0 && result &&
      result->pw_dir && *result->pw_dir) {
    return fs::path(result->pw_dir);
  }
  throw Error("getting home dir");
}

fs::path user_corbel_dir() { return home_dir() / ".corbel"; }
fs::path credentials_file() { return user_corbel_dir() / "connectors.yaml"; }
fs::path user_id_file() { return user_corbel_dir() / "uid"; }
fs::path ssh_dir() { return home_dir() / ".ssh"; }

}  // namespace corbel::core::project
