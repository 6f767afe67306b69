#include "engine/apply_workflow.hpp"

#include <memory>
#include <optional>
#include <utility>

namespace corbel::engine {

struct AppliedChanges {
  LocalDiffs changes;
};

std::stop_token ApplyWorkflowHooks::apply_started() { return {}; }

bool ApplyWorkflowHooks::apply_returned(const ApplyOutcome& outcome) { return outcome.stopped; }

void ApplyWorkflowHooks::refetching(const ApplyOutcome&) {}

ApplyWorkflowOutcome apply_workflow(const core::project::Corbel& project,
                                    const ApplyWorkflowOptions& options, diagnostics::Sink& sink,
                                    ApplyWorkflowHooks& hooks) {
  auto graph = open_graph(project, fetched_or_saved(options.fetch_first), sink, hooks);
  // The graph file stays as it was read (or as the first fetch saved it) up to the closing fetch,
  // which takes its parts from here instead of reading it again. The diff moves the graph's users,
  // so the parts are taken before it.
  auto saved = std::make_shared<const SavedGraphParts>(saved_graph_parts(graph));

  ApplyWorkflowOutcome outcome;
  outcome.sent = std::make_shared<AppliedChanges>(
      AppliedChanges{.changes = local_diffs(diff(project, std::move(graph), sink))});
  // One connector at a time; an error that stops a connector from applying at all ends the
  // workflow, and the connectors applied before it stay applied.
  const std::stop_token stop = hooks.apply_started();
  outcome.applied =
      apply(project, outcome.sent->changes, {.stop = stop, .grace = options.grace}, hooks);
  if (hooks.apply_returned(outcome.applied)) {
    outcome.interrupted = true;
    return outcome;
  }
  if (outcome.applied.error) std::rethrow_exception(outcome.applied.error);
  outcome.sent.reset();

  hooks.refetching(outcome.applied);
  std::optional<FetchOutcome> refetched;
  try {
    refetched = fetch(project, {.connectors = {}, .svg_path = {}, .last_saved = std::move(saved)},
                      sink, hooks.fetch_hooks());
    outcome.refetched = true;
  } catch (const std::exception&) {
    outcome.refetched = false;
    outcome.refetch_error = std::current_exception();
  }
  if (refetched) {
    outcome.closing_diff =
        diff(project, with_project_tags(std::move(refetched->graph), project, sink), sink);
  }
  return outcome;
}

}  // namespace corbel::engine
