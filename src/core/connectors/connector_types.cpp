/*
 * Scans the connector-type table in order; the pointer returned points into the table, so it is
 * valid only while that entry stays in place.
 */
#include "core/connectors/connector_types.hpp"

#include <algorithm>

namespace corbel::core::connectors {

const ConnectorType* find_connector_type(const ConnectorTypeTable& table, std::string_view name) {
  const auto found = std::find_if(table.begin(), table.end(),
                                  [&](const ConnectorType& type) { return type.name == name; });
  return found == table.end() ? nullptr : &*found;
}

}  // namespace corbel::core::connectors
