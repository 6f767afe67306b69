#pragma once
// The plan: the statements or requests that each connector would send to bring its platform to
// the project files.

#include <string>
#include <vector>

#include "core/connectors/connector.hpp"
#include "core/project/corbel.hpp"
#include "engine/diff.hpp"

namespace corbel::engine {

// One connector's planned changes, in the order its apply would send them.
struct ConnectorPlan {
  std::string connector;
  std::vector<std::string> changes;  // empty: the connector has nothing to do

  bool operator==(const ConnectorPlan&) const = default;
};

struct PlanOutcome {
  // The changes the plans were made from.
  LocalDiffs diffs;
  // One plan per connector of `diffs`, in connector name order; none when nothing differs.
  std::vector<ConnectorPlan> plans;
};

// The project's connector called `name`; changes for a connector the project does not have are
// refused with an error ("the changes concern the connector {}, which this project does not
// have") instead of being dropped.
const core::connectors::Connector& connector_of(const core::project::Corbel& project,
                                                const std::string& name);

// Asks each connector of `diffs` for its plan. Every plan is made before the call returns, so a
// connector the project lacks, or one that cannot plan its changes, fails the call with no plan
// shown ("could not plan the changes of the connector <name>" over the connector's error).
PlanOutcome plan(const core::project::Corbel& project, LocalDiffs diffs);

// The plan of the project files' diff against `graph`:
// `plan(project, local_diffs(diff(project, graph, sink)))`.
PlanOutcome plan(const core::project::Corbel& project, core::graph::AccessGraph graph,
                 diagnostics::Sink& sink);

}  // namespace corbel::engine
