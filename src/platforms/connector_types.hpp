#pragma once
// Every connector type the program knows: the table the factory builds connectors from and the
// guided set-up offers and asks from. A new platform adds its entry here, its event lines beside
// event_lines.cpp and its library to this layer's private links; nothing above this layer names
// a platform, and the build refuses an include of a platform's header there.
//
//   const auto* type = core::connectors::find_connector_type(connector_types(), "snowflake");

#include "core/connectors/connector_types.hpp"

namespace corbel::platforms {

// One entry per platform, in the order the factory reads them.
const core::connectors::ConnectorTypeTable& connector_types();

}  // namespace corbel::platforms
