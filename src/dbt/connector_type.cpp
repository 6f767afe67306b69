#include "dbt/connector_type.hpp"

#include "dbt/connector.hpp"

namespace corbel::dbt {

core::connectors::ConnectorType connector_type() {
  return {.name = kConnectorTypeName,
          .construct = core::connectors::connector_constructor<Connector>(),
          .credential_fields = {{.name = kProjectDirKey, .required = true, .secret = false},
                                {.name = kSnowflakeAccountKey, .required = true, .secret = false}},
          .config_keys = {},
          .capabilities = dbt_capabilities,
          // The connector owns nothing a diff could change.
          .plan_from_saved_state = [](const core::connectors::LocalConnectorDiffs&)
              -> std::optional<std::vector<std::string>> { return std::vector<std::string>{}; }};
}

}  // namespace corbel::dbt
