#pragma once
// Every connector type the program knows, each with the set-up questions of `new` and `add`: the
// one list that the factory builds connectors from and the guided set-up asks from. A new platform
// adds one entry here.
//
//   const KnownConnector* known = find_known_connector("snowflake");
//   CredentialsMap answers = known->questions("prod");

#include <string>
#include <string_view>
#include <vector>

#include "core/connectors/connector_types.hpp"
#include "core/project/credentials.hpp"

namespace corbel::cli {

struct KnownConnector {
  // The platform's entry of the connector-type table.
  core::connectors::ConnectorType type;
  // Asks the questions for a connector called `connector_name` and gives the credentials
  // answered; throws the skip error when the user skips the connector.
  core::project::CredentialsMap (*questions)(const std::string& connector_name) = nullptr;
};

// In the order the factory reads them.
const std::vector<KnownConnector>& known_connectors();

// The entry whose type is `type` (compared exactly); null when there is none.
const KnownConnector* find_known_connector(std::string_view type);

// The connector-type table of the known connectors, in the same order: what the factory builds
// connectors from.
const core::connectors::ConnectorTypeTable& connector_types();

}  // namespace corbel::cli
