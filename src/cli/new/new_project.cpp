#include "cli/new/new_project.hpp"

#include "cli/new/git_repository.hpp"
#include "cli/project_loading.hpp"
#include "common/error.hpp"
#include "core/config/schema/env_schema.hpp"
#include "core/project/paths.hpp"

namespace corbel::cli::setup {

namespace project = core::project;

ProjectSetup setup_from_file(const std::filesystem::path& from) {
  auto config = project::CorbelConfig::read_from_file(from);
  // The reader's own error does not say which file it read; the file road names it, so that a
  // missing credentials file is not a bare "No such file or directory".
  const std::filesystem::path credentials_path = project::connector_cfg_path();
  auto credentials = with_context("reading the credentials file " + credentials_path.string(),
                                  [&] { return project::fetch_credentials(credentials_path); });
  return ProjectSetup{.config = std::move(config), .credentials = std::move(credentials)};
}

void create_project(ProjectSetup setup) {
  if (setup.credentials.empty()) {
    throw Error("skipping project initialization - no connectors were configured");
  }
  create_project_files(setup);
  const std::filesystem::path project_dir = setup.config.get_name();
  init_git_repository(project_dir);
  const project::Corbel corbel = load_project(project_dir);
  core::config::schema::write_schema_files(corbel, project_dir);
}

}  // namespace corbel::cli::setup
