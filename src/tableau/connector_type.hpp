#pragma once
// The Tableau entry of the connector-type table.

#include <string_view>

#include "core/connectors/connector_types.hpp"

namespace corbel::tableau {

// The `type` value of a Tableau connector entry.
inline constexpr std::string_view kConnectorTypeName = "tableau";

core::connectors::ConnectorType connector_type();

}  // namespace corbel::tableau
