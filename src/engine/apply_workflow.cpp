#include "engine/apply_workflow.hpp"

#include <utility>

namespace corbel::engine {

struct AppliedChanges {
  core::project::Corbel project;
  LocalDiffs changes;
};

void ApplyWorkflowHooks::fetching_first() {}

FetchHooks& ApplyWorkflowHooks::fetch_hooks() { return no_fetch_hooks(); }

std::stop_token ApplyWorkflowHooks::apply_started() { return {}; }

bool ApplyWorkflowHooks::apply_returned(const ApplyOutcome& outcome) { return outcome.stopped; }

void ApplyWorkflowHooks::refetching(const ApplyOutcome&) {}

ApplyWorkflowOutcome apply_workflow(const ProjectSource& project,
                                    const ApplyWorkflowOptions& options,
                                    diagnostics::Sink& sink, ApplyWorkflowHooks& hooks) {
  if (options.fetch_first) {
    hooks.fetching_first();
    fetch(project, {}, sink, hooks.fetch_hooks());
  }

  ApplyWorkflowOutcome outcome;
  {
    auto opened = project.open(core::project::GraphOnOpen::Load);
    auto changes = local_diffs(opened);
    outcome.sent = std::make_shared<AppliedChanges>(
        AppliedChanges{.project = std::move(opened), .changes = std::move(changes)});
  }
  // One connector at a time; an error that stops a connector from applying at all ends the
  // workflow, and the connectors applied before it stay applied.
  const std::stop_token stop = hooks.apply_started();
  outcome.applied = apply(outcome.sent->project, outcome.sent->changes,
                          {.stop = stop, .grace = options.grace}, hooks);
  if (hooks.apply_returned(outcome.applied)) {
    outcome.interrupted = true;
    return outcome;
  }
  if (outcome.applied.error) std::rethrow_exception(outcome.applied.error);
  // The project is closed before the platforms are read again.
  outcome.sent.reset();

  hooks.refetching(outcome.applied);
  try {
    fetch(project, {}, sink, hooks.fetch_hooks());
    outcome.refetched = true;
  } catch (const std::exception&) {
    outcome.refetched = false;
    outcome.refetch_error = std::current_exception();
  }
  if (outcome.refetched) {
    auto refreshed = project.open(core::project::GraphOnOpen::Load);
    outcome.closing_diff = diff(refreshed);
  }
  return outcome;
}

}  // namespace corbel::engine
