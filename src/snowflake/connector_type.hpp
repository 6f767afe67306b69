#pragma once
// The Snowflake entry of the connector-type table: the type name, the constructor, the
// credential keys, the configuration keys, the address setting and the set-up questions.

#include <string_view>

#include "core/connectors/connector_types.hpp"

namespace corbel::snowflake {

// The `type` value of a Snowflake connector entry.
inline constexpr std::string_view kConnectorTypeName = "snowflake";
// The one key of a Snowflake connector's own configuration: the include list.
inline constexpr std::string_view kIncludeConfigKey = "include";

// Built from the same key lists the constructor reads.
core::connectors::ConnectorType connector_type();

}  // namespace corbel::snowflake
