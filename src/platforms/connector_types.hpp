#pragma once
// Every connector type the program knows: the table the factory builds connectors from and the
// guided set-up offers and asks from. A new platform adds its entry here (and its library to this
// layer's links); nothing above this layer names a platform.
//
//   const auto* type = core::connectors::find_connector_type(connector_types(), "snowflake");

#include "core/connectors/connector_types.hpp"

namespace corbel::platforms {

// One entry per platform, in the order the factory reads them.
const core::connectors::ConnectorTypeTable& connector_types();

}  // namespace corbel::platforms
