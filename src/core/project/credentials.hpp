#pragma once
// ~/.corbel/connectors.yaml: connector name to that connector's credentials.

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "core/connectors/connector_config.hpp"

namespace corbel::core::project {

using connectors::CredentialsMap;

// Reads the credentials file; the last YAML document is the result. Warns when users other than
// the owner may read or change the file. Errors: the operating system's error, the YAML reader's
// description, or "failed to generate credentials" for a file without documents.
std::map<std::string, CredentialsMap> fetch_credentials(const std::filesystem::path& path);

// The credentials in `text`, as fetch_credentials reads them from a file (the last document).
std::map<std::string, CredentialsMap> parse_credentials(std::string_view text);

// The credentials file's form of `credentials`, as `corbel new` and `corbel add` write the file:
// one YAML document without a document marker, connector names in map order, each holding its
// keys and values as text (a multi-line value, such as a private key, is quoted so that it reads
// back byte for byte).
std::string credentials_to_yaml(const std::map<std::string, CredentialsMap>& credentials);

}  // namespace corbel::core::project
