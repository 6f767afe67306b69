#pragma once
// The files a new project starts with: its configuration, the commented tags template and the
// new connectors' credentials in the user's credentials file.

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "core/project/corbel_config.hpp"
#include "core/project/credentials.hpp"

namespace corbel::cli::setup {

using CredentialsByConnector = std::map<std::string, core::project::CredentialsMap>;

// The 25 lines of tags/tags.yaml: every non-empty line is a comment, so the file holds no tags.
std::string tags_template();

// <project_dir>/tags/tags.yaml.
std::filesystem::path tags_file_path(const std::filesystem::path& project_dir);

// Creates one directory level; an existing directory is announced ("Directory <path> already
// exists. Continuing."). Failures are logged at debug level only: later steps report what they
// cannot do. `mode` applies to a directory that is created.
void create_dir(const std::filesystem::path& path, mode_t mode = 0777);

// What the creation of a project does with a file it would write that is already there: replace
// it, or keep it as it is (and say so), creating only what is missing.
enum class ExistingFiles { Replace, Keep };

// With Keep and something at `path`: prints "File <path> already exists. Keeping it." and gives
// true. Otherwise false.
bool keep_existing_file(const std::filesystem::path& path, ExistingFiles existing);

struct ProjectSetup {
  core::project::CorbelConfig config;
  CredentialsByConnector credentials;
};

// Writes <name>/corbel_config.yaml, adds the credentials to ~/.corbel/connectors.yaml and writes
// <name>/tags/tags.yaml, then prints the congratulation. Each file is written beside its target
// and renamed over it. A project directory or configuration file that cannot be created is
// logged and the flow goes on; the tags file's failure ends it. With Keep, an existing tags file
// is kept.
void create_project_files(const ProjectSetup& setup,
                          ExistingFiles existing = ExistingFiles::Replace);

// The credentials file's new content once `added` is put into it. Text that reads as credentials
// keeps every byte, the new entries appended after it, unless a connector name is already there:
// then the whole map is written again with each name once (the later entry kept), since the
// reader refuses a name given twice. Text that does not read as credentials is kept as it is,
// with the new entries after it. `old` is empty for a missing file.
std::string credentials_file_with(std::string_view old, const CredentialsByConnector& added);

// Puts `added` into the credentials file at `path` (see credentials_file_with): written beside it
// and renamed over it, mode 0600, its directory created with mode 0700.
void add_credentials(const std::filesystem::path& path, const CredentialsByConnector& added);

}  // namespace corbel::cli::setup
