#include "cli/apply_run.hpp"

#include <fmt/format.h>

#include <csignal>
#include <cstdio>

#include "cli/interrupt.hpp"

namespace corbel::cli {

std::string signal_name(int signal) {
  if (signal == SIGINT) return "SIGINT";
  if (signal == SIGTERM) return "SIGTERM";
  return fmt::format("signal {}", signal);
}

std::string interrupted_report(const ConnectorApplies& applies, int signal) {
  std::string out = fmt::format("Apply interrupted by {}: no further changes were sent.\n\n",
                                signal_name(signal));
  for (const auto& apply : applies) {
    out += apply->name + ":\n";
    if (!apply->started.load()) {
      out += "not started: nothing sent\n\n";
      continue;
    }
    const auto counts = apply->progress.counts();
    out += fmt::format("{} sent: {} successful, {} failed, {} unknown (no answer yet)\n",
                       counts.sent, counts.succeeded, counts.failed, counts.unknown());
    out += fmt::format("{} not sent\n\n", counts.not_sent());
  }
  out +=
      "The changes that were sent may have taken effect, those of unknown outcome included. Run "
      "`corbel fetch` to read the current state of the platforms, then `corbel plan` to see what "
      "is left to apply.\n";
  return out;
}

ApplyRun::~ApplyRun() = default;

void ApplyRun::add(std::string name, const core::connectors::Connector& connector,
                   const core::connectors::LocalConnectorDiffs& diffs) {
  applies_.push_back(
      std::make_unique<ConnectorApply>(std::move(name), connector, diffs, stop_.get_token()));
}

ApplyRun::End ApplyRun::run(std::chrono::milliseconds grace) {
  StopOnSignals signals(SecondSignal::EndsAtOnce);

  // A signal stops the connectors through their progress, and wakes the wait below.
  const std::stop_callback on_signal(signals.token(), [this] {
    stop_.request_stop();
    std::lock_guard lock(mutex_);
    changed_.notify_all();
  });

  worker_ = std::jthread([this] {
    std::exception_ptr failed;
    try {
      for (auto& apply : applies_) {
        if (stop_.stop_requested()) break;
        apply->started.store(true);
        apply->result = apply->connector->apply_changes(*apply->diffs, apply->progress);
      }
    } catch (...) {
      failed = std::current_exception();
    }
    std::lock_guard lock(mutex_);
    error_ = failed;
    done_ = true;
    changed_.notify_all();
  });

  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return done_ || stop_.stop_requested(); });
  if (!done_) {
    std::fputs(
        "Interrupted: sending no further changes; waiting for the answers to those already sent "
        "(interrupt again to end at once)\n",
        stderr);
    std::fflush(stderr);
    changed_.wait_for(lock, grace, [this] { return done_; });
  }
  End end{.complete = done_, .signal = signals.signal(), .error = error_};
  lock.unlock();
  if (end.complete) worker_.join();
  return end;
}

}  // namespace corbel::cli
