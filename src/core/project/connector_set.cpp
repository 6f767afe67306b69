/*
 * Turns the connector entries of a configuration into connectors, either at once or on demand.
 * Both ways first check the entry's type and name, then share one build step that finds the
 * credentials by connector name, constructs the connector and, where the type has an address
 * setting, wraps it. The eager way is handed credentials already read. The deferred way reads them
 * inside each connector's callback, so a missing file or entry shows up only when that callback
 * runs.
 */
#include "core/project/connector_set.hpp"

#include <fmt/format.h>

#include <utility>

#include "common/error.hpp"
#include "common/logging.hpp"
#include "core/connectors/connector_on_demand.hpp"
#include "core/connectors/platform_errors.hpp"
#include "core/model/log_targets.hpp"
#include "core/project/connector_names.hpp"
#include "core/project/paths.hpp"

namespace corbel::core::project {

namespace {

// The entry of a known connector type, for a connector whose name can be a directory name.
const connectors::ConnectorType& connector_type_for(const connectors::ConnectorTypeTable& types,
                                                    const std::string& name,
                                                    const std::string& type) {
  const auto* found = connectors::find_connector_type(types, type);
  // The type is checked before the name, so an entry with both wrong is reported for its type.
  if (found == nullptr) throw Error("unknown connector type: " + type);
  // The name becomes the connector's data directory, so it must be one plain path component.
  if (connector_name_refusal(name)) {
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
    const std::map<std::string, CredentialsMap>& credentials,
    const std::filesystem::path& credentials_path, const std::filesystem::path& project_dir,
    diagnostics::Sink& sink) {
  // Credentials are matched by connector name, not by type, so two connectors of one type each
  // need their own entry.
  auto found = credentials.find(name);
  if (found == credentials.end()) {
    throw Error(
        fmt::format("unable to find a connector called {} in {}", name, credentials_path.string()));
  }
  // The `project::` is needed: the new variable already hides the function of the same name inside
  // its own initializer.
  auto data_dir = project::data_dir(project_dir) / name;
  logging::debug(log_targets::kProjectConnectors, "building the connector {} of type {}", name,
                 entry.type);
  auto connector =
      type.construct(entry, found->second, connectors::ConnectorClient::Default, data_dir, sink);
  // The wrapper goes on after construction, so an error thrown by `construct` itself does not pass
  // through it. Without an address setting the connector is returned as constructed.
  if (auto setting = connectors::address_setting(type, found->second)) {
    connector = connectors::with_platform_errors(
        std::move(connector),
        {.connector = name, .setting = *setting, .credentials_path = credentials_path});
  }
  return connector;
}

}  // namespace

std::map<std::string, CredentialsMap> read_credentials_file(
    const std::filesystem::path& credentials_path, diagnostics::Sink& sink) {
  try {
    return fetch_credentials(credentials_path, sink);
  } catch (const std::exception& e) {
    // The message below names the file only; the reason is kept for the debug log.
    logging::debug(log_targets::kProjectConnectors, "reading the credentials file {} failed: {}",
                   credentials_path.string(), error_text(e));
    throw Error(fmt::format("unable to find {} - you can set this up by running `corbel new`",
                            credentials_path.string()));
  }
}

ConnectorMap build_connectors(const std::map<std::string, CredentialsMap>& credentials,
                              const CorbelConfig& config,
                              const connectors::ConnectorTypeTable& types,
                              const std::filesystem::path& credentials_path,
                              const std::filesystem::path& project_dir, diagnostics::Sink& sink) {
  // Owns the connectors built so far, so when a later entry throws they are destroyed and the
  // caller gets either all of them or none.
  ConnectorMap built;
  for (const auto& [name, entry] : config.connectors) {
    const auto& type = connector_type_for(types, name, entry.type);
    built.emplace(
        name, build_connector(type, name, entry, credentials, credentials_path, project_dir, sink));
  }
  return built;
}

ConnectorMap connectors_on_demand(const CorbelConfig& config,
                                  const connectors::ConnectorTypeTable& types,
                                  const std::filesystem::path& credentials_path,
                                  const std::filesystem::path& project_dir,
                                  diagnostics::Sink& sink) {
  ConnectorMap built;
  for (const auto& [name, entry] : config.connectors) {
    // Checked here and not in the callback, so a misspelled type fails at once even if no
    // operation ever needs that connector.
    const auto& type = connector_type_for(types, name, entry.type);
    // The callback outlives this call. It holds its own copies of the name, entry and paths, but
    // only a pointer to the type and a reference to `sink`, so both of those must live as long as
    // the callback can still run.
    built.emplace(
        name, connectors::connector_on_demand(type, [type = &type, name = name, entry = entry,
                                                     credentials_path, project_dir, &sink] {
          return with_context(fmt::format("the connector {} needs its credentials", name), [&] {
            // Each run reads the credentials file itself and shares nothing with the other
            // connectors, so it sees the file as it is at that moment.
            return build_connector(*type, name, entry,
                                   read_credentials_file(credentials_path, sink), credentials_path,
                                   project_dir, sink);
          });
        }));
  }
  return built;
}

}  // namespace corbel::core::project
