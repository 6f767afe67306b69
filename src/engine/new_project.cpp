#include "engine/new_project.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include "common/error.hpp"
#include "common/fs.hpp"
#include "core/config/schema/env_schema.hpp"
#include "core/project/paths.hpp"
#include "engine/git_repository.hpp"

namespace corbel::engine {

namespace project = core::project;

ProjectSetup project_setup_from_file(const std::filesystem::path& from) {
  auto config = project::CorbelConfig::read_from_file(from);
  // The reader's own error does not say which file it read; the file road names it, so that a
  // missing credentials file is not a bare "No such file or directory".
  const std::filesystem::path credentials_path = project::credentials_file();
  auto credentials = with_context("reading the credentials file " + credentials_path.string(),
                                  [&] { return project::fetch_credentials(credentials_path); });
  return ProjectSetup{.config = std::move(config), .credentials = std::move(credentials)};
}

namespace {

// Writes the schema files and editor settings of the project into a directory of its own beside
// them, then links each one into place whose name is free; the others are kept and announced.
void write_missing_schema_files(const project::Corbel& corbel,
                                const std::filesystem::path& project_dir, NewProjectHooks& hooks) {
  std::string staging = (project_dir / ".schema-new-XXXXXX").string();
  if (::mkdtemp(staging.data()) == nullptr) throw Error(fs::os_error_text(errno));
  struct RemoveStaging {
    std::filesystem::path path;
    ~RemoveStaging() {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
  } remove_staging{staging};

  core::config::schema::write_schema_files(corbel, staging);
  std::vector<std::filesystem::path> written;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(staging)) {
    if (entry.is_regular_file()) written.push_back(entry.path().lexically_relative(staging));
  }
  std::sort(written.begin(), written.end());
  for (const auto& relative : written) {
    const std::filesystem::path target = project_dir / relative;
    if (keep_existing_file(target, ExistingFiles::Keep, hooks)) continue;
    fs::create_dirs(target.parent_path());
    // A link never replaces a file that appeared meanwhile.
    if (::link((staging / relative).c_str(), target.c_str()) != 0 && errno != EEXIST) {
      throw Error(fs::os_error_text(errno));
    }
  }
}

}  // namespace

void create_project(const ProjectSetup& setup, const ProjectOpener& open, ExistingFiles existing,
                    NewProjectHooks& hooks) {
  if (auto refusal = project_name_refusal(setup.config.get_name())) throw Error(*refusal);
  if (setup.credentials.empty()) {
    throw Error("skipping project initialization - no connectors were configured");
  }
  create_project_files(setup, existing, hooks);
  const std::filesystem::path project_dir = setup.config.get_name();
  init_git_repository(project_dir, existing, hooks);
  const project::Corbel corbel = open(project_dir);
  if (existing == ExistingFiles::Keep) {
    write_missing_schema_files(corbel, project_dir, hooks);
  } else {
    core::config::schema::write_schema_files(corbel, project_dir);
  }
}

}  // namespace corbel::engine
