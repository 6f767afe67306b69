#pragma once
// The name under which a connector is configured in a project; it is the key of every
// per-connector map and the origin part of the names of groups and policies.

#include <string>

namespace corbel::core::model {

using ConnectorNamespace = std::string;

}  // namespace corbel::core::model
