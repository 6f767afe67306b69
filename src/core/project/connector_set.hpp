#pragma once
// The connectors of a project: one per entry of its configuration, built by the entry's type of
// the connector-type table from its credentials, so that a platform that cannot be reached is
// told with the credential that names it (core/connectors/platform_errors.hpp). The commands that
// reach a platform build them all as the project opens; those that work from the last fetch alone
// build each one when an operation first needs it (core/connectors/connector_on_demand.hpp).
//
//   ConnectorMap built = build_connectors(read_credentials_file(path, sink), config, types, path,
//                                         project_dir, sink);

#include <filesystem>
#include <map>
#include <string>

#include "common/diagnostics.hpp"
#include "core/connectors/connector_types.hpp"
#include "core/project/corbel.hpp"
#include "core/project/corbel_config.hpp"
#include "core/project/credentials.hpp"

namespace corbel::core::project {

// The connectors of the credentials file at `credentials_path`. Errors: "unable to find <path> -
// you can set this up by running `corbel new`" for a file that cannot be read (the reason goes to
// the debug log only).
std::map<std::string, CredentialsMap> read_credentials_file(
    const std::filesystem::path& credentials_path, diagnostics::Sink& sink);

// Builds one connector per entry of `config.connectors`, in map order, each constructor finished
// before the next, its data directory under the project's. Errors: "unknown connector type: {}"
// (a type `types` does not hold), "unable to find a connector called {} in {}", a connector name
// that cannot be a directory name, or the constructor's own error.
ConnectorMap build_connectors(const std::map<std::string, CredentialsMap>& credentials,
                              const CorbelConfig& config,
                              const connectors::ConnectorTypeTable& types,
                              const std::filesystem::path& credentials_path,
                              const std::filesystem::path& project_dir, diagnostics::Sink& sink);

// One connector per entry of `config.connectors`, each reading the credentials file when an
// operation first needs its credentials; that read's error, or the construction's, is given under
// "the connector <name> needs its credentials". An unknown type or a name that cannot be a
// directory name fails at once, as in build_connectors.
ConnectorMap connectors_on_demand(const CorbelConfig& config,
                                  const connectors::ConnectorTypeTable& types,
                                  const std::filesystem::path& credentials_path,
                                  const std::filesystem::path& project_dir,
                                  diagnostics::Sink& sink);

}  // namespace corbel::core::project
