#pragma once
// The dbt entry of the connector-type table: the type name, the constructor, the credential
// keys and the set-up questions.

#include "core/connectors/connector_types.hpp"

namespace corbel::dbt {

core::connectors::ConnectorType connector_type();

}  // namespace corbel::dbt
