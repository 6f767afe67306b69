#include "cli/project/project_loading.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include "cli/log_targets.hpp"
#include "common/error.hpp"
#include "common/fs.hpp"
#include "common/logging.hpp"
#include "common/yaml/yaml_error.hpp"
#include "core/config/users/groups_config.hpp"
#include "core/connectors/connector_on_demand.hpp"
#include "core/connectors/platform_errors.hpp"
#include "core/project/connector_names.hpp"
#include "core/project/paths.hpp"
#include "platforms/connector_types.hpp"

namespace corbel::cli {

namespace connectors = core::connectors;
namespace project = core::project;

namespace {

// The entry of a known connector type, for a connector whose name can be a directory name.
const connectors::ConnectorType& connector_type_for(const std::string& name,
                                                    const std::string& type) {
  const auto* found = connectors::find_connector_type(platforms::connector_types(), type);
  if (found == nullptr) throw Error("unknown connector type: " + type);
  // The name becomes the connector's data directory, so it must be one plain path component.
  if (project::connector_name_refusal(name)) {
    throw Error(fmt::format(
        "invalid connector name \"{}\": a connector name must be usable as a directory name "
        "(not empty, not \".\" or \"..\", no \"/\" or \"\\\")",
        name));
  }
  return *found;
}

// The connector `name` of type `type`, built from its entry of `credentials`.
std::unique_ptr<connectors::Connector> build_connector(
    const connectors::ConnectorType& type, const std::string& name,
    const connectors::ConnectorConfig& entry,
    const std::map<std::string, connectors::CredentialsMap>& credentials,
    const std::filesystem::path& credentials_path, const std::filesystem::path& project_dir,
    diagnostics::Sink& sink) {
  auto found = credentials.find(name);
  if (found == credentials.end()) {
    throw Error(
        fmt::format("unable to find a connector called {} in {}", name, credentials_path.string()));
  }
  auto data_dir = project::data_dir(project_dir) / name;
  logging::debug(log_targets::kCorbelLib, "building the connector {} of type {}", name, entry.type);
  auto connector =
      type.construct(entry, found->second, connectors::ConnectorClient::Default, data_dir, sink);
  if (auto setting = connectors::address_setting(type, found->second)) {
    connector = connectors::with_platform_errors(
        std::move(connector),
        {.connector = name, .setting = *setting, .credentials_path = credentials_path});
  }
  return connector;
}

// The credentials file's connectors; a file that cannot be read is named, with the way to make
// one.
std::map<std::string, connectors::CredentialsMap> read_credentials_file(
    const std::filesystem::path& credentials_path, diagnostics::Sink& sink) {
  try {
    return project::fetch_credentials(credentials_path, sink);
  } catch (const std::exception& e) {
    // The message below names the file only; the reason is kept for the debug log.
    logging::debug(log_targets::kCorbelLib, "reading the credentials file {} failed: {}",
                   credentials_path.string(), error_text(e));
    throw Error(fmt::format("unable to find {} - you can set this up by running `corbel new`",
                            credentials_path.string()));
  }
}

// One connector per entry of `config`, each reading the credentials file when an operation first
// needs its credentials; that read's error, or the construction's, says which connector needed
// them.
project::ConnectorMap connectors_on_demand(const project::CorbelConfig& config,
                                           const std::filesystem::path& credentials_path,
                                           const std::filesystem::path& project_dir,
                                           diagnostics::Sink& sink) {
  project::ConnectorMap built;
  for (const auto& [name, entry] : config.connectors) {
    const auto& type = connector_type_for(name, entry.type);
    built.emplace(
        name, connectors::connector_on_demand(type, [type = &type, name = name, entry = entry,
                                                     credentials_path, project_dir, &sink] {
          return with_context(fmt::format("the connector {} needs its credentials", name), [&] {
            return build_connector(*type, name, entry,
                                   read_credentials_file(credentials_path, sink), credentials_path,
                                   project_dir, sink);
          });
        }));
  }
  return built;
}

}  // namespace

project::ConnectorMap build_connectors(
    const std::map<std::string, connectors::CredentialsMap>& credentials,
    const project::CorbelConfig& config, const std::filesystem::path& credentials_path,
    const std::filesystem::path& project_dir, diagnostics::Sink& sink) {
  project::ConnectorMap built;
  for (const auto& [name, entry] : config.connectors) {
    const auto& type = connector_type_for(name, entry.type);
    built.emplace(
        name, build_connector(type, name, entry, credentials, credentials_path, project_dir, sink));
  }
  return built;
}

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
    if (stage == "Deserializing config") {
      try {
        std::rethrow_if_nested(e);
      } catch (const yaml::Error& cause) {
        throw yaml::Error(shown + ": " + cause.description(), cause.mark(), cause.hint());
      } catch (...) {
        // Not an error of the text: reported with its chain below.
      }
    }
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
  auto built = credentials_on_open == CredentialsOnOpen::WhenNeeded
                   ? connectors_on_demand(config, credentials_path, project_dir, sink)
                   : build_connectors(read_credentials_file(credentials_path, sink), config,
                                      credentials_path, project_dir, sink);
  logging::debug(log_targets::kCorbelLib, "opened the project {} with {} connector(s)",
                 project_dir.string(), built.size());
  return project::Corbel(project_dir, std::move(config), project::data_dir(project_dir),
                         std::move(built));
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

core::graph::AccessGraph saved_graph_for_edit(const core::project::Corbel& project,
                                              diagnostics::Sink& sink) {
  core::config::users::check_group_config(project, nullptr);
  return core::project::load_saved_graph(project.project_dir, sink);
}

}  // namespace corbel::cli
