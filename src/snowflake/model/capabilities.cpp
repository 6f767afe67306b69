// What the connector reads and writes; the privilege names come from the privilege table.

#include "snowflake/model/capabilities.hpp"

#include "snowflake/model/privilege_table.hpp"

namespace corbel::snowflake::model {

core::connectors::ConnectorCapabilities connector_capabilities() {
  using core::connectors::ReadCapability;
  using core::connectors::WriteCapability;
  core::connectors::ConnectorCapabilities capabilities;
  capabilities.read = {ReadCapability::users(), ReadCapability::groups(), ReadCapability::assets(),
                       ReadCapability::policies(true)};
  capabilities.write = {WriteCapability::groups(true), WriteCapability::policies(true)};
  capabilities.asset_privileges = grantable_privileges();
  return capabilities;
}

}  // namespace corbel::snowflake::model
