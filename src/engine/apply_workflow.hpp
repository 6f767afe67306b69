#pragma once
// The workflow of `apply`: an optional fetch first, the apply of the project's changes, then the
// fetch of the state the changes left and the diff against it.
//
//   ConsoleApplyHooks hooks;  // the command line's spinners and signal handling
//   auto outcome = engine::apply_workflow(project, {.fetch_first = true, .grace = 5s}, sink,
//                                         hooks);
//   if (outcome.interrupted) ...  // report what was sent; `outcome` keeps in-flight changes alive

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <stop_token>

#include "common/diagnostics.hpp"
#include "engine/apply.hpp"
#include "engine/diff.hpp"
#include "engine/fetch.hpp"
#include "engine/graph_source.hpp"

namespace corbel::engine {

struct ApplyWorkflowOptions {
  // Whether the platforms are fetched before the changes are computed.
  bool fetch_first = true;
  // How long a stopped apply waits for the answers to the changes already sent.
  std::chrono::milliseconds grace{0};
};

// What the workflow tells while it runs, each from the thread that called `apply_workflow`. Every
// member does nothing by default (`apply_started` gives a token that never stops, `apply_returned`
// answers whether a stop was requested). The hooks of the apply itself are inherited, and those of
// opening the graph: `fetching_first` before the fetch first, `fetch_hooks` for both fetches.
class ApplyWorkflowHooks : public ApplyHooks, public GraphHooks {
 public:
  // The changes are computed and are about to be sent: the token that stops their sending.
  virtual std::stop_token apply_started();
  // The apply returned (done, stopped or failed). True when it was interrupted, which ends the
  // workflow there.
  virtual bool apply_returned(const ApplyOutcome& outcome);
  // Every connector applied its changes (some may have failed): the fetch of the state they left
  // starts.
  virtual void refetching(const ApplyOutcome& outcome);
};

// The changes an apply sent, which changes still in flight refer to (as they refer to the
// project's connectors, which the caller keeps).
struct AppliedChanges;

struct ApplyWorkflowOutcome {
  // Held while `applied` may have changes in flight, and released after them (members go in
  // reverse order).
  std::shared_ptr<AppliedChanges> sent;
  ApplyOutcome applied;
  // Whether `apply_returned` told that the apply was interrupted; nothing ran after it.
  bool interrupted = false;
  // Whether the state after the changes was fetched; false when that fetch failed (and so there
  // is no closing diff).
  bool refetched = false;
  // Why that fetch failed (the fetch's error, which names the connector); none when it did not.
  std::exception_ptr refetch_error;
  // The project's diff against the state fetched after the changes.
  std::optional<DiffOutcome> closing_diff;
};

// Opens the graph (open_graph) with a fetch first when `fetch_first`, otherwise from the graph the
// last fetch saved, its error ending the workflow. Computes the project's changes against it and
// applies them, stoppable by the token of `apply_started`. An interrupted apply ends the workflow
// with `interrupted`; the error of a connector that could not apply at all is thrown. Otherwise
// the state the changes left is fetched, even when some of them failed, so that the saved graph
// and the closing diff show what the platforms hold now; a failure of that fetch leaves
// `refetched` false and its error in `refetch_error`, for the caller to end with. Errors of the
// closing diff are thrown.
ApplyWorkflowOutcome apply_workflow(const core::project::Corbel& project,
                                    const ApplyWorkflowOptions& options, diagnostics::Sink& sink,
                                    ApplyWorkflowHooks& hooks);

}  // namespace corbel::engine
