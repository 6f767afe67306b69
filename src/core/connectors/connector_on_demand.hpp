#pragma once
// A connector whose credentials are read only when an operation needs them. The commands that
// work from the last fetch alone (diff, plan, subgraph) open the project with these, so that a
// machine without ~/.corbel/connectors.yaml can check the saved graph against the project files.
//
//   auto connector = connector_on_demand(type, [=] { return build_from_credentials(); });
//
// The capabilities come from the connector type, and a plan that the type makes from its changes
// alone (ConnectorType::plan_from_saved_state) needs nothing more. Everything else (a plan that
// names a credential or needs the platform, check, fetch, apply) builds the connector with
// `build` once, on first need, and forwards to it; `build`'s error is the operation's error.

#include <functional>
#include <memory>

#include "core/connectors/connector.hpp"
#include "core/connectors/connector_types.hpp"

namespace corbel::core::connectors {

using ConnectorBuild = std::function<std::unique_ptr<Connector>()>;

std::unique_ptr<Connector> connector_on_demand(const ConnectorType& type, ConnectorBuild build);

}  // namespace corbel::core::connectors
