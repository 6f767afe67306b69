#include "engine/new_project.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <vector>

#include "common/error.hpp"
#include "common/fs.hpp"
#include "common/logging.hpp"
#include "core/config/schema/env_schema.hpp"
#include "core/graph/tags/tags_file.hpp"
#include "core/project/paths.hpp"
#include "engine/events.hpp"
#include "engine/git_repository.hpp"
#include "engine/log_targets.hpp"

namespace corbel::engine {

namespace project = core::project;

namespace {

// A file of the new project, replaced whole once its text is ready. Errors: those of creating
// its temporary file.
std::unique_ptr<fs::AtomicFileWriter> create_file(const std::filesystem::path& path) {
  logging::debug(log_targets::kNewProjectFiles, "Creating {}", path.string());
  return std::make_unique<fs::AtomicFileWriter>(path);
}

}  // namespace

void NewProjectHooks::files_started() {}
void NewProjectHooks::directory_exists(const std::filesystem::path&) {}
void NewProjectHooks::file_kept(const std::filesystem::path&) {}
void NewProjectHooks::repository_kept(const std::filesystem::path&) {}
void NewProjectHooks::files_created(const std::string&) {}

NewProjectHooks& no_new_project_hooks() {
  static NewProjectHooks hooks;
  return hooks;
}

std::optional<std::string> project_name_refusal(std::string_view name) {
  if (fs::is_safe_path_component(name)) return std::nullopt;
  return "The project name '" + std::string(name) +
         "' cannot be used: it names the project's directory in the current directory, so it "
         "must not be empty, \".\" or \"..\", absolute, or hold a path separator.";
}

std::filesystem::path tags_file_path(const std::filesystem::path& project_dir) {
  return project::tags_file(project_dir);
}

void create_dir(const std::filesystem::path& path, NewProjectHooks& hooks, mode_t mode) {
  std::error_code ignored;
  if (std::filesystem::is_directory(path, ignored)) hooks.directory_exists(path);
  logging::debug(log_targets::kNewProjectFiles, "Creating dir {}", path.string());
  if (::mkdir(path.c_str(), mode) != 0) {
    logging::debug(log_targets::kNewProjectFiles, "Failed to create dir {}: {}", path.string(),
                   fs::os_error_text(errno));
  }
}

bool keep_existing_file(const std::filesystem::path& path, ExistingFiles existing,
                        NewProjectHooks& hooks) {
  if (existing != ExistingFiles::Keep) return false;
  std::error_code ignored;
  if (!std::filesystem::exists(std::filesystem::symlink_status(path, ignored))) return false;
  hooks.file_kept(path);
  return true;
}

void create_project_files(const ProjectSetup& setup, ExistingFiles existing, NewProjectHooks& hooks,
                          diagnostics::Sink& sink) {
  hooks.files_started();
  const std::filesystem::path project_dir = setup.config.get_name();
  create_dir(project_dir, hooks);
  // Every file of the project stays below it: a link in its place, or on the way to a file, is
  // refused, before anything is written.
  const fs::ConfinedDir project_files(project_dir);
  project_files.make_dirs();

  std::unique_ptr<fs::AtomicFileWriter> config_file;
  try {
    config_file =
        create_file(project_files.make_dirs_for(project::corbel_config_file(project_dir)));
  } catch (const std::exception& e) {
    // The flow goes on without the configuration.
    events::emit(sink, events::ConfigurationFileNotCreated{
                           .path = project::corbel_config_file(project_dir).string(),
                           .reason = error_text(e)});
  }

  std::filesystem::path user_corbel_dir;
  try {
    user_corbel_dir = project::user_corbel_dir();
  } catch (const std::exception&) {
    throw Error("Couldn't find your home directory.");
  }
  // The credentials file holds secrets: its directory is for its owner only.
  create_dir(user_corbel_dir, hooks, 0700);

  if (config_file) {
    config_file->write(setup.config.to_yaml());
    config_file->commit();
  }

  try {
    project::add_credentials(project::credentials_file(), setup.credentials);
  } catch (const std::exception& e) {
    events::emit(sink, events::CredentialsNotWritten{.reason = error_text(e)});
  }

  create_dir(tags_file_path(project_dir).parent_path(), hooks);
  const auto tags_path = tags_file_path(project_dir);
  if (!keep_existing_file(tags_path, existing, hooks)) {
    auto tags_file = create_file(project_files.make_dirs_for(tags_path));
    tags_file->write(core::graph::tags::tags_template());
    tags_file->commit();
  }

  hooks.files_created(setup.config.get_name());
}

ProjectSetup project_setup_from_file(const std::filesystem::path& from, diagnostics::Sink& sink,
                                     const core::connectors::ConnectorTypeTable* known_types) {
  auto config = project::read_config_naming_file(from, known_types);
  // The reader's own error does not say which file it read; the file road names it, so that a
  // missing credentials file is not a bare "No such file or directory".
  const std::filesystem::path credentials_path = project::credentials_file();
  auto credentials = with_context("reading the credentials file " + credentials_path.string(), [&] {
    return project::fetch_credentials(credentials_path, sink);
  });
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
  const fs::ConfinedDir project_files(project_dir);
  for (const auto& relative : written) {
    const std::filesystem::path target = project_dir / relative;
    project_files.make_dirs_for(target);
    if (keep_existing_file(target, ExistingFiles::Keep, hooks)) continue;
    // A link never replaces a file that appeared meanwhile.
    if (::link((staging / relative).c_str(), target.c_str()) != 0 && errno != EEXIST) {
      throw Error(fs::os_error_text(errno));
    }
  }
}

}  // namespace

void create_project(const ProjectSetup& setup, const ProjectOpener& open, ExistingFiles existing,
                    NewProjectHooks& hooks, diagnostics::Sink& sink) {
  if (auto refusal = project_name_refusal(setup.config.get_name())) throw Error(*refusal);
  if (setup.credentials.empty()) {
    throw Error("skipping project initialization - no connectors were configured");
  }
  create_project_files(setup, existing, hooks, sink);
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
