#include "tableau/connector_type.hpp"

#include "tableau/connector.hpp"

namespace corbel::tableau {

core::connectors::ConnectorType connector_type() {
  // The keys of the login methods depend on "login_method", so only the first three are
  // required of every entry.
  return {.name = kConnectorTypeName,
          .construct = core::connectors::connector_constructor<Connector>(),
          .credential_fields = {{.name = "server_name", .required = true, .secret = false},
                                {.name = "site_name", .required = true, .secret = false},
                                {.name = "login_method", .required = true, .secret = false},
                                {.name = "username", .required = false, .secret = false},
                                {.name = "password", .required = false, .secret = true},
                                {.name = "token_name", .required = false, .secret = false},
                                {.name = "secret", .required = false, .secret = true}},
          .config_keys = {}};
}

}  // namespace corbel::tableau
