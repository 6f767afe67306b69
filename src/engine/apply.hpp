#pragma once
// The apply: each connector's changes sent to its platform, one connector after another, and
// stoppable: once a stop is requested, the running connector starts no further statement or
// request, the connectors after it do not start, and the apply waits up to a grace period for the
// changes already sent.
//
//   StopOnSignals signals;  // the command line's signal handling
//   auto outcome = engine::apply(project, local, {.stop = signals.token(), .grace = 5s}, hooks);
//   if (!outcome.complete) ...  // changes still in flight: report, then end the process

#include <chrono>
#include <cstddef>
#include <exception>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/connectors/apply_result.hpp"
#include "core/project/corbel.hpp"
#include "engine/diff.hpp"

namespace corbel::engine {

struct ApplyOptions {
  // A stop requested here sends no further changes.
  std::stop_token stop;
  // How long a stopped apply waits for the answers to the changes already sent.
  std::chrono::milliseconds grace{0};
};

// What an apply tells while it runs. Every member does nothing by default.
class ApplyHooks {
 public:
  virtual ~ApplyHooks() = default;
  // A stop was requested while changes were being sent: no further ones go out, and the apply
  // now waits up to the grace period for the answers to those already sent. Called at most once,
  // from the thread that called `apply`.
  virtual void stopping();
  // A change of `connector` ended, shown as the plan shows it (`text`), with the platform's error
  // when it failed (`reason`, empty otherwise): what the apply did, as it goes. Called from the
  // threads that send the changes, one call at a time.
  virtual void change_ended(const std::string& connector, const std::string& text,
                            core::connectors::ApplyProgress::Ending ending,
                            const std::string& reason);
};

// The hooks that do nothing.
ApplyHooks& no_apply_hooks();

// How far one connector's apply got.
struct ConnectorApplyOutcome {
  std::string connector;
  // Whether its apply began; a connector after a stop or an error never starts.
  bool started = false;
  // Its changes as counted when `apply` returned: planned, sent, succeeded, failed.
  core::connectors::ApplyProgress::Counts counts;
  // The changes it named, of unknown outcome and failed, at the same moment.
  core::connectors::ApplyProgress::Names names;
  // What its apply returned (its summary and failure count); none when it did not return.
  std::optional<core::connectors::ApplyResult> result;
};

// Where the applies stand, kept alive while changes are still in flight.
class ApplyRun;

struct ApplyOutcome {
  // One entry per connector of the changes, in the order they were applied (connector name
  // order).
  std::vector<ConnectorApplyOutcome> connectors;
  // Every started apply returned, or one of them threw (see `error`); false only when a stop came
  // and the changes sent were still running after the grace period.
  bool complete = false;
  // Whether a stop was requested before `apply` returned.
  bool stopped = false;
  // The error of a connector whose changes could not be run at all; the later ones did not start.
  std::exception_ptr error;
  // The applies still running when `complete` is false; they refer to the project and the
  // changes, which must live as long. Releasing it waits for them, so a caller that cannot wait
  // ends the process while it holds it.
  std::shared_ptr<ApplyRun> in_flight;

  // The failed changes over all connectors whose apply returned.
  std::size_t failed() const;
};

// Applies `changes` connector by connector (through each one's `apply_changes`), stoppable by
// `options.stop`. Single failed changes are counted in the results; an error that keeps a
// connector from applying at all stops the run, the connectors applied before it staying
// applied, and is handed back in `error`. Errors: a connector the project does not have.
ApplyOutcome apply(const core::project::Corbel& project, const LocalDiffs& changes,
                   const ApplyOptions& options, ApplyHooks& hooks = no_apply_hooks());

}  // namespace corbel::engine
