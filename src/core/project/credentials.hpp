#pragma once
// ~/.corbel/connectors.yaml: connector name to that connector's credentials.

#include <filesystem>
#include <map>
#include <string>

#include "core/connectors/connector_config.hpp"

namespace corbel::core::project {

using connectors::CredentialsMap;

// Reads the credentials file; the last YAML document is the result. The file is never written.
// Errors: the operating system's error, the YAML reader's description, or
// "failed to generate credentials" for a file without documents.
std::map<std::string, CredentialsMap> fetch_credentials(const std::filesystem::path& path);

}  // namespace corbel::core::project
