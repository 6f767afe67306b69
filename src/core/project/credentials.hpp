#pragma once
// ~/.corbel/connectors.yaml: connector name to that connector's credentials; read, and merged
// with the credentials of new connectors.

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "common/diagnostics.hpp"
#include "core/connectors/connector_config.hpp"

namespace corbel::core::project {

using connectors::CredentialsMap;

// Reads the credentials file; the last YAML document is the result. Tells `sink` when users other
// than the owner may read or change the file (events::CredentialsOpenToOthers). Errors: the
// operating system's error, the YAML reader's description, or "failed to generate credentials"
// for a file without documents.
std::map<std::string, CredentialsMap> fetch_credentials(
    const std::filesystem::path& path, diagnostics::Sink& sink = diagnostics::silent());

// The credentials in `text`, as fetch_credentials reads them from a file (the last document).
std::map<std::string, CredentialsMap> parse_credentials(std::string_view text);

// The credentials file's form of `credentials`, as `corbel new` and `corbel add` write the file:
// one YAML document without a document marker, connector names in map order, each holding its
// keys and values as text (a multi-line value, such as a private key, is quoted so that it reads
// back byte for byte).
std::string credentials_to_yaml(const std::map<std::string, CredentialsMap>& credentials);

// Connector name to the credentials to add for it.
using CredentialsByConnector = std::map<std::string, CredentialsMap>;

// The credentials file's new content once `added` is put into it. Text that reads as credentials
// keeps every byte, the new entries appended after it, unless a connector name is already there:
// then the whole map is written again with each name once (the later entry kept), since the
// reader refuses a name given twice. Text that does not read as credentials is kept as it is,
// with the new entries after it. `old` is empty for a missing file.
std::string credentials_file_with(std::string_view old, const CredentialsByConnector& added);

// Puts `added` into the credentials file at `path` (see credentials_file_with): written beside it
// and renamed over it, mode 0600, its directory created with mode 0700.
void add_credentials(const std::filesystem::path& path, const CredentialsByConnector& added);

}  // namespace corbel::core::project
