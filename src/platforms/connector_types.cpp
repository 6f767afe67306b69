/*
 * Builds the table of connector types on the first call and hands out the same table afterwards,
 * so callers may keep the reference.
 */
#include "platforms/connector_types.hpp"

#include "dbt/connector_type.hpp"
#include "snowflake/connector_type.hpp"
#include "tableau/connector_type.hpp"

namespace corbel::platforms {

const core::connectors::ConnectorTypeTable& connector_types() {
  static const core::connectors::ConnectorTypeTable table = {
      snowflake::connector_type(),
      tableau::connector_type(),
      dbt::connector_type(),
  };
  return table;
}

}  // namespace corbel::platforms
