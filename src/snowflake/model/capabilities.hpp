#pragma once
// What a Snowflake connector reads and writes, and the privilege names of each object type. The
// same for every Snowflake connector.

#include "core/connectors/connector_capabilities.hpp"

namespace corbel::snowflake::model {

// Built afresh on every call.
core::connectors::ConnectorCapabilities connector_capabilities();

}  // namespace corbel::snowflake::model
