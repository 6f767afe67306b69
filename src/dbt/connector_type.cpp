#include "dbt/connector_type.hpp"

#include "dbt/connector.hpp"

namespace corbel::dbt {

core::connectors::ConnectorType connector_type() {
  return {.name = kConnectorTypeName,
          .construct = core::connectors::connector_constructor<Connector>(),
          .credential_fields = {{.name = kProjectDirKey, .required = true, .secret = false},
                                {.name = kSnowflakeAccountKey, .required = true, .secret = false}},
          .config_keys = {}};
}

}  // namespace corbel::dbt
