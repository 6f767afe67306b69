#include "cli/project/project_loading.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include "cli/log_targets.hpp"
#include "common/error.hpp"
#include "common/fs.hpp"
#include "common/logging.hpp"
#include "common/yaml/yaml_error.hpp"
#include "core/project/connector_set.hpp"
#include "core/project/paths.hpp"
#include "platforms/connector_types.hpp"

namespace corbel::cli {

namespace project = core::project;

namespace {

// The project's configuration, checked against the connector types this program knows. A missing
// file and one that does not read are told apart; a file that is no valid configuration is
// refused as a project file is: "corbel_config.yaml: <what is wrong> at line L column C; <what to
// write instead>".
project::CorbelConfig read_project_config(const std::filesystem::path& project_dir) {
  const auto path = project::corbel_config_file(project_dir);
  const std::string shown = path.filename().string();
  try {
    return project::CorbelConfig::read_from_file(path, &platforms::connector_types());
  } catch (const Error& e) {
    const std::string_view stage = e.what();
    // An error of the text is told at its place; any other with its chain below.
    if (auto in_text = project::config_text_error(e, shown)) throw *in_text;
    std::error_code ec;
    const bool missing =
        stage == "Reading file" &&
        std::filesystem::symlink_status(path, ec).type() == std::filesystem::file_type::not_found;
    std::throw_with_nested(Error(
        missing ? fmt::format("unable to find Corbel Config file at {} - you can set this up by "
                              "running `corbel new`",
                              shown)
        : stage == "Reading file" ? fmt::format("unable to read {}", shown)
                                  : fmt::format("unable to use {}", shown)));
  }
}

}  // namespace

project::Corbel load_project(const std::filesystem::path& project_dir, diagnostics::Sink& sink,
                             CredentialsOnOpen credentials_on_open) {
  auto config = read_project_config(project_dir);
  auto credentials_path = project::credentials_file();
  const auto& types = platforms::connector_types();
  auto built =
      credentials_on_open == CredentialsOnOpen::WhenNeeded
          ? project::connectors_on_demand(config, types, credentials_path, project_dir, sink)
          : project::build_connectors(project::read_credentials_file(credentials_path, sink),
                                      config, types, credentials_path, project_dir, sink);
  logging::debug(log_targets::kCorbelLib, "opened the project {} with {} connector(s)",
                 project_dir.string(), built.size());
  project::Corbel project(project_dir, std::move(config), project::data_dir(project_dir),
                          std::move(built));
  project.connector_types = &types;
  return project;
}

bool project_config_readable(const std::filesystem::path& project_dir) {
  try {
    ::close(fs::open_regular_file(project::corbel_config_file(project_dir)));
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

project::Corbel load_project_or_hint(const std::filesystem::path& project_dir,
                                     diagnostics::Sink& sink, CredentialsOnOpen credentials) {
  try {
    return load_project(project_dir, sink, credentials);
  } catch (const std::exception&) {
    // In a project directory the loader's own error says what is wrong (a credentials file, a
    // connector that cannot sign in, a configuration that does not parse).
    if (project_config_readable(project_dir)) throw;
    throw Error("unable to find " +
                project::corbel_config_file(project::working_directory()).string() +
                " - make sure you are in a Corbel project directory, or create a new project by "
                "running `corbel new`");
  }
}

}  // namespace corbel::cli
