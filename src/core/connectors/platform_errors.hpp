#pragma once
// Failures to reach a platform, told so that a user knows where to look: which connector, which
// setting of the credentials file points it at its platform, and for a certificate that is not
// trusted, the CA-bundle setting.
//
//   auto connector = with_platform_errors(std::move(built), {.connector = "demo_tableau",
//                                                            .setting = "server_name",
//                                                            .credentials_path = path});

#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/connectors/connector.hpp"
#include "core/connectors/connector_config.hpp"
#include "core/connectors/connector_types.hpp"

namespace corbel::core::connectors {

// Where a connector's platform is named.
struct PlatformAddress {
  std::string connector;
  // The credential holding the platform's address.
  std::string setting;
  std::filesystem::path credentials_path;
};

// The credential that points a connector of `type` at its platform
// (ConnectorType::address_setting); none for a type that reaches no server.
std::optional<std::string> address_setting(const ConnectorType& type,
                                           const CredentialsMap& credentials);

// `error` with the context of a failed exchange with the platform when a transport failure (no
// answer: no connection, a time-out, a TLS failure) is among its causes:
//   could not reach the platform of connector demo_tableau: check `server_name` of demo_tableau
//   in /home/u/.corbel/connectors.yaml
// followed, for a TLS failure, by "; the server's certificate must be trusted by the system's CA
// store or by the CA bundle file that SSL_CERT_FILE names". Any other error is given unchanged.
std::exception_ptr with_platform_context(const std::exception_ptr& error,
                                         const PlatformAddress& address);

// `connector` with every failure of its operations passed through with_platform_context.
std::unique_ptr<Connector> with_platform_errors(std::unique_ptr<Connector> connector,
                                                PlatformAddress address);

// The connector that `connector` forwards to when with_platform_errors made it, else `connector`
// itself: the platform's own connector.
const Connector& TEST_platform_connector(const Connector& connector);

}  // namespace corbel::core::connectors
