/*
 * Creates the starting files of a new project and prints progress for the user.
 * create_project_files drives the rest in a fixed order: project directory, configuration,
 * credentials, tags file, closing message. The steps differ in how they fail: configuration and
 * credentials problems are logged and passed over, while a missing home directory or a failed tags
 * file ends the run. The credentials go to a file shared between projects, so new entries are
 * merged into its text instead of replacing it.
 */
#include "cli/new/project_files.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <iostream>
#include <memory>

#include "cli/new/links.hpp"
#include "common/error.hpp"
#include "common/fs.hpp"
#include "common/logging.hpp"
#include "core/project/paths.hpp"

namespace corbel::cli::setup {

namespace project = core::project;

namespace {

constexpr std::string_view kTarget = "corbel_lib::new::fs";

// The project's configuration file, replaced whole once its text is ready; null when its
// temporary file cannot be created (logged).
std::unique_ptr<fs::AtomicFileWriter> create_file(const std::filesystem::path& path) {
  logging::debug(kTarget, "Creating {}", path.string());
  try {
    return std::make_unique<fs::AtomicFileWriter>(path);
  } catch (const std::exception&) {
    logging::debug(kTarget, "Failed to create file {}. Continuing.", path.string());
    // Rethrown so that each caller decides: create_project_files goes on without a configuration,
    // but lets the same failure of the tags file end the run.
    throw;
  }
}

}  // namespace

std::string tags_template() {
  // The leading std::string turns the chain into string concatenation, which bare literals cannot
  // do. A line added to the text needs its own leading #, or the template would no longer be free
  // of tags.
  return std::string("\n") +
         "# This file is tagging assets by attribute.\n"
         "# \n"
         "# For example, you may want to identify a Snowflake table as personally \n"
         "# identifiable information (PII). \n"
         "# See more at " +
         std::string(kDocsHost) +
         "/docs/getting-started\n"
         "#\n"
         "# pii:\n"
         "#   # Optional - description of the tag\n"
         "#   description: Includes sensitive information \n"
         "#   # Optional - whether the tag should be inherited by assets in the downstream "
         "hierarchy (default: false)\n"
         "#   pass_through_hierarchy: false\n"
         "#   # Optional - whether the tag should be inherited by assets derived from these "
         "assets (default: false)\n"
         "#   pass_through_lineage: true\n"
         "#   # List of assets to be tagged\n"
         "#   apply_to:\n"
         "#       # Can be a full asset name or a unique fragment of an asset name\n"
         "#       - snow::CORBEL_TEST_DB/RAW/IRIS\n"
         "#       # Can also be an object that specifies the name and type of an asset\n"
         "#       - name: snow::CORBEL_TEST_DB/RAW/CUSTOMERS\n"
         "#         type: table\n"
         "#   # Optional - list of assets to have the tag removed from\n"
         "#   remove_from:\n"
         "#       - tableau::My Project/Iris Dashboard\n"
         "\n";
}

std::filesystem::path tags_file_path(const std::filesystem::path& project_dir) {
  return project_dir / project::tags_cfg_path();
}

void create_dir(const std::filesystem::path& path, mode_t mode) {
  std::error_code ignored;
  // With the error code overload, a path that cannot be examined counts as no directory instead of
  // throwing.
  if (std::filesystem::is_directory(path, ignored)) {
    std::cout << "Directory " << path.string() << " already exists. Continuing.\n";
  }
  logging::debug(kTarget, "Creating dir {}", path.string());
  // mkdir makes one level only, so parents have to be created first, and the umask still trims
  // `mode`. For a directory that is already there it fails with EEXIST, which is only logged, and
  // the directory keeps its mode.
  if (::mkdir(path.c_str(), mode) != 0) {
    logging::debug(kTarget, "Failed to create dir {}: {}", path.string(), fs::os_error_text(errno));
  }
}

bool keep_existing_file(const std::filesystem::path& path, ExistingFiles existing) {
  if (existing != ExistingFiles::Keep) return false;
  std::error_code ignored;
  // symlink_status does not follow links, so a dangling symlink also counts as an existing file
  // and is kept.
  if (!std::filesystem::exists(std::filesystem::symlink_status(path, ignored))) return false;
  std::cout << "File " << path.string() << " already exists. Keeping it.\n";
  return true;
}

std::string credentials_file_with(std::string_view old, const CredentialsByConnector& added) {
  std::string kept(old);
  try {
    if (!kept.empty()) {
      // Parsed to find repeated names; the parsed map is written out only if there is one. With a
      // and b in the file, adding c appends text, while adding b rewrites the file as a and the
      // new b, which loses comments and layout.
      auto merged = project::parse_credentials(kept);
      bool repeated = false;
      for (const auto& [name, entry] : added) {
        if (merged.contains(name)) repeated = true;
        merged[name] = entry;
      }
      if (repeated) return project::credentials_to_yaml(merged);
    }
  } catch (const std::exception& e) {
    // Not readable as credentials: nothing of it is dropped; loading the project reports it.
    logging::debug(kTarget, "the credentials file does not read as credentials: {}", error_text(e));
  }
  // Without the line break, the first new entry would run on from an unfinished last line.
  if (!kept.empty() && kept.back() != '\n') kept += '\n';
  return kept + project::credentials_to_yaml(added);
}

void add_credentials(const std::filesystem::path& path, const CredentialsByConnector& added) {
  std::string old;
  std::error_code missing;
  if (std::filesystem::exists(path, missing)) old = fs::read_file(path);
  // The whole new content is computed before the write begins, so an error while reading or
  // merging leaves the file untouched.
  fs::write_file_atomic(path, credentials_file_with(old, added), 0600);
}

void create_project_files(const ProjectSetup& setup, ExistingFiles existing) {
  std::cout << "Creating project files...\n";
  const std::filesystem::path project_dir = setup.config.get_name();
  create_dir(project_dir);

  std::unique_ptr<fs::AtomicFileWriter> config_file;
  try {
    // The writer is opened here but committed only after the home directory is known, so a missing
    // home directory leaves no new configuration in place.
    config_file = create_file(project_dir / project::project_config_path());
  } catch (const std::exception&) {
    // Logged by create_file; the flow goes on without the configuration.
  }

  std::filesystem::path home;
  try {
    home = project::home_dir();
  } catch (const std::exception&) {
    throw Error("Couldn't find your home directory.");
  }
  // The credentials file holds secrets: its directory is for its owner only.
  create_dir(home / project::CORBEL_DIR(), 0700);

  if (config_file) {
    config_file->write(setup.config.to_yaml());
    config_file->commit();
  }

  try {
    // A failure here is visible only in the debug log; the tags file and the closing message still
    // follow.
    add_credentials(project::connector_cfg_path(), setup.credentials);
  } catch (const std::exception& e) {
    logging::debug(kTarget, "the credentials file could not be written: {}", error_text(e));
  }

  create_dir(tags_file_path(project_dir).parent_path());
  const auto tags_path = tags_file_path(project_dir);
  // `existing` governs the tags file alone; the configuration above is replaced in either case.
  if (!keep_existing_file(tags_path, existing)) {
    auto tags_file = create_file(tags_path);
    tags_file->write(tags_template());
    tags_file->commit();
  }

  std::cout << "\n\nCongratulations, your corbel project has been created and configured!\n"
            << "To get started, run the following commands:\n\n"
            << "\t$ cd " << setup.config.get_name() << "\n"
            << "\t$ corbel bootstrap\n\n\n";
  std::cout.flush();
}

}  // namespace corbel::cli::setup
