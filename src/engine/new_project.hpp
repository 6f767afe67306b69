#pragma once
// The creation of a project (`corbel new`): a project directory with its configuration, tags
// template, credentials, Git repository, schemas and editor settings, from the answers of the
// guided set-up or of a configuration file. The new connectors' credentials go to the user's
// credentials file.

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/connectors/connector_types.hpp"
#include "core/project/corbel.hpp"
#include "core/project/corbel_config.hpp"
#include "core/project/credentials.hpp"

namespace corbel::engine {

using core::project::CredentialsByConnector;

// The answers a project is created from: its configuration (with its name and connectors) and
// the credentials of its connectors.
struct ProjectSetup {
  core::project::CorbelConfig config;
  CredentialsByConnector credentials;
};

// What the creation of a project does with a file it would write that is already there: replace
// it, or keep it as it is (and say so), creating only what is missing.
enum class ExistingFiles { Replace, Keep };

// What the creation of a project tells while it runs, in the order it happens. Every member does
// nothing by default.
class NewProjectHooks {
 public:
  virtual ~NewProjectHooks() = default;
  // The project files are written next.
  virtual void files_started();
  // A directory to be created is already there; the creation goes on.
  virtual void directory_exists(const std::filesystem::path& dir);
  // A file (or the ignore file) already there is kept, under ExistingFiles::Keep.
  virtual void file_kept(const std::filesystem::path& path);
  // A Git repository already there is kept, under ExistingFiles::Keep.
  virtual void repository_kept(const std::filesystem::path& git_dir);
  // The configuration, credentials and tags files are written; the project is `project_name`.
  virtual void files_created(const std::string& project_name);
};

// The hooks that do nothing.
NewProjectHooks& no_new_project_hooks();

// The refusal of a project name that does not name one directory below the current one (empty,
// "." or "..", or holding a path separator, which an absolute name does); none for a usable name.
std::optional<std::string> project_name_refusal(std::string_view name);

// <project_dir>/tags/tags.yaml.
std::filesystem::path tags_file_path(const std::filesystem::path& project_dir);

// Creates one directory level; an existing directory is announced (directory_exists). Failures
// are logged at debug level only: later steps report what they cannot do. `mode` applies to a
// directory that is created.
void create_dir(const std::filesystem::path& path, NewProjectHooks& hooks, mode_t mode = 0777);

// With Keep and something at `path`: announces it (file_kept) and gives true. Otherwise false.
bool keep_existing_file(const std::filesystem::path& path, ExistingFiles existing,
                        NewProjectHooks& hooks);

// Writes <name>/corbel_config.yaml, adds the credentials to ~/.corbel/connectors.yaml and writes
// <name>/tags/tags.yaml, between files_started and files_created. Each file is written beside its
// target and renamed over it. A project directory that cannot be created is logged at debug
// level, a configuration file that cannot be created and credentials that cannot be written are
// told to `sink` (events::ConfigurationFileNotCreated, events::CredentialsNotWritten), and the
// flow goes on; the tags file's failure ends it. With Keep, an existing tags file is kept.
void create_project_files(const ProjectSetup& setup,
                          ExistingFiles existing = ExistingFiles::Replace,
                          NewProjectHooks& hooks = no_new_project_hooks(),
                          diagnostics::Sink& sink = diagnostics::silent());

// Opens the project in a directory with its connectors, as the command line does.
using ProjectOpener = std::function<core::project::Corbel(const std::filesystem::path& dir)>;

// The file road: the configuration read from `from` (its first document written back there),
// the credentials read from ~/.corbel/connectors.yaml (what reading them says goes to `sink`).
// With `known_types`, each connector entry is checked as a project's are when it is opened
// (CorbelConfig::read_from_file); an error at a place in the file names it: "<from>: <what is
// wrong> at line L column C; <what to write instead>".
ProjectSetup project_setup_from_file(
    const std::filesystem::path& from, diagnostics::Sink& sink,
    const core::connectors::ConnectorTypeTable* known_types = nullptr);

// Creates the project of `setup`: fails before writing anything when the project name does not
// name one directory below the current one (project_name_refusal), or with "skipping project
// initialization - no connectors were configured" when there are no credentials; then the
// project files, the Git repository, and the schema files of the project as `open` opens it.
// With Keep, a tags file, Git repository, schema file or editor settings file already in the
// project directory is kept as it is and announced to `hooks`; only what is missing is created.
void create_project(const ProjectSetup& setup, const ProjectOpener& open,
                    ExistingFiles existing = ExistingFiles::Replace,
                    NewProjectHooks& hooks = no_new_project_hooks(),
                    diagnostics::Sink& sink = diagnostics::silent());

}  // namespace corbel::engine
