#pragma once
// Running the connectors' applies one after another so that SIGINT or SIGTERM can stop them:
//
//   ApplyRun run;
//   for (const auto& [name, diffs] : local) run.add(name, connector_of(project, name), diffs);
//   const ApplyRun::End end = run.run(kInFlightGrace);
//   if (end.signal != 0) std::cout << interrupted_report(run.applies(), end.signal);
//
// While it runs, the first signal stops the sending of further changes: the running connector
// starts no further statement or request, the connectors after it do not start, and the run
// waits up to the grace period for the changes already sent. A second signal ends the process at
// once with that signal's status.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "core/connectors/connector.hpp"

namespace corbel::cli {

// How long an interrupted apply waits for the answers to the changes already sent.
inline constexpr std::chrono::seconds kInFlightGrace{5};

// One connector's share of an apply and how far it got.
struct ConnectorApply {
  ConnectorApply(std::string name_, const core::connectors::Connector& connector_,
                 const core::connectors::LocalConnectorDiffs& diffs_, std::stop_token stop)
      : name(std::move(name_)), connector(&connector_), diffs(&diffs_), progress(std::move(stop)) {}

  std::string name;
  const core::connectors::Connector* connector;
  const core::connectors::LocalConnectorDiffs* diffs;
  core::connectors::ApplyProgress progress;
  std::atomic<bool> started{false};
  // Set when its apply returned; read only after the run is complete.
  std::optional<core::connectors::ApplyResult> result;
};

using ConnectorApplies = std::vector<std::unique_ptr<ConnectorApply>>;

// The text printed when an apply was interrupted by `signal`: per connector what was sent, what
// succeeded, failed or has no answer yet, and what was not sent; then the advice to fetch.
std::string interrupted_report(const ConnectorApplies& applies, int signal);

// The name of SIGINT and SIGTERM ("SIGINT"), or "signal <n>".
std::string signal_name(int signal);

// The connectors' applies, one after another, stoppable by SIGINT and SIGTERM.
class ApplyRun {
 public:
  struct End {
    // Every connector's apply returned, or one of them threw (see `error`); false only when a
    // signal came and the changes sent were still running after the grace period.
    bool complete = false;
    // The first signal that arrived (0 for none).
    int signal = 0;
    // The error of a connector whose changes could not be run at all; the later ones did not run.
    std::exception_ptr error;
  };

  ApplyRun() = default;
  ApplyRun(const ApplyRun&) = delete;
  ApplyRun& operator=(const ApplyRun&) = delete;
  ~ApplyRun();

  // Adds a connector's share, applied after those added before.
  void add(std::string name, const core::connectors::Connector& connector,
           const core::connectors::LocalConnectorDiffs& diffs);

  // Applies until done or interrupted (once). On the first signal it writes a notice to standard
  // error and waits up to `grace` for the changes already sent; when they have not ended by then
  // it returns with `complete` false while they are still in flight, and the caller reports and
  // ends the process without waiting for them.
  End run(std::chrono::milliseconds grace);

  const ConnectorApplies& applies() const { return applies_; }

 private:
  std::stop_source stop_;
  ConnectorApplies applies_;
  // Shared with the worker, which may still run when `run` has returned.
  std::mutex mutex_;
  std::condition_variable changed_;
  bool done_ = false;
  std::exception_ptr error_;
  // Last, so that it is joined before the members it uses go.
  std::jthread worker_;
};

}  // namespace corbel::cli
