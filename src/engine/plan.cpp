/*
 * Turns the differences between a project and a graph into one plan per connector, each made by
 * the connector itself. The graph overload computes the diffs and hands them to the other.
 */
#include "engine/plan.hpp"

#include <utility>

#include "common/error.hpp"

namespace corbel::engine {

const core::connectors::Connector& connector_of(const core::project::Corbel& project,
                                                const std::string& name) {
  auto it = project.connectors.find(name);
  if (it == project.connectors.end()) {
    throw Error("the changes concern the connector " + name + ", which this project does not have");
  }
  return *it->second;
}

PlanOutcome plan(const core::project::Corbel& project, LocalDiffs diffs) {
  PlanOutcome outcome{.diffs = std::move(diffs), .plans = {}};
  // Iterates the moved-to diffs, as the parameter has been moved from. No diffs give no plans, and
  // one failure ends the whole call without a partial outcome.
  for (const auto& [connector, share] : outcome.diffs) {
    const auto& planner = connector_of(project, connector);
    outcome.plans.push_back(
        {.connector = connector,
         .changes = with_context("could not plan the changes of the connector " + connector,
                                 [&] { return planner.plan_changes(share); })});
  }
  return outcome;
}

PlanOutcome plan(const core::project::Corbel& project, core::graph::AccessGraph graph,
                 diagnostics::Sink& sink) {
  return plan(project, local_diffs(diff(project, std::move(graph), sink)));
}

}  // namespace corbel::engine
