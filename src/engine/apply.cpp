#include "engine/apply.hpp"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

#include "engine/plan.hpp"

namespace corbel::engine {

// One connector's share of an apply and how far it got. A member of `ApplyRun`, which the header
// declares, so it is not file-local either.
struct ConnectorApply {
  ConnectorApply(std::string name_, const core::connectors::Connector& connector_,
                 const core::connectors::LocalConnectorDiffs& diffs_, std::stop_token stop,
                 ApplyHooks& hooks)
      : name(std::move(name_)),
        connector(&connector_),
        diffs(&diffs_),
        progress(std::move(stop),
                 [&hooks, connector_name = name](const std::string& text,
                                                 core::connectors::ApplyProgress::Ending ending,
                                                 const std::string& reason) {
                   hooks.change_ended(connector_name, text, ending, reason);
                 }) {}

  std::string name;
  const core::connectors::Connector* connector;
  const core::connectors::LocalConnectorDiffs* diffs;
  core::connectors::ApplyProgress progress;
  std::atomic<bool> started{false};
  // Set when its apply returned; read only after the run is complete.
  std::optional<core::connectors::ApplyResult> result;
};

// The connectors' applies on a worker thread, which may still run after `apply` has returned.
class ApplyRun {
 public:
  ApplyRun(const core::project::Corbel& project, const LocalDiffs& changes, ApplyHooks& hooks) {
    for (const auto& [name, diffs] : changes) {
      applies_.push_back(std::make_unique<ConnectorApply>(name, connector_of(project, name), diffs,
                                                          stop_.get_token(), hooks));
    }
  }
  ApplyRun(const ApplyRun&) = delete;
  ApplyRun& operator=(const ApplyRun&) = delete;

  ApplyOutcome run(const ApplyOptions& options, ApplyHooks& hooks) {
    // A stop request stops the connectors through their progress, and wakes the wait below.
    const std::stop_callback on_stop(options.stop, [this] {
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
      lock.unlock();
      hooks.stopping();
      lock.lock();
      changed_.wait_for(lock, options.grace, [this] { return done_; });
    }
    ApplyOutcome outcome{.connectors = {},
                         .complete = done_,
                         .stopped = stop_.stop_requested(),
                         .error = error_,
                         .in_flight = nullptr};
    lock.unlock();
    if (outcome.complete) worker_.join();
    for (const auto& apply : applies_) {
      const bool started = apply->started.load();
      outcome.connectors.push_back({.connector = apply->name,
                                    .started = started,
                                    .counts = apply->progress.counts(),
                                    .names = apply->progress.names(),
                                    .result = outcome.complete ? apply->result : std::nullopt});
    }
    return outcome;
  }

 private:
  std::stop_source stop_;
  std::vector<std::unique_ptr<ConnectorApply>> applies_;
  // Shared with the worker, which may still run when `run` has returned.
  std::mutex mutex_;
  std::condition_variable changed_;
  bool done_ = false;
  std::exception_ptr error_;
  // Last, so that it is joined before the members it uses go.
  std::jthread worker_;
};

void ApplyHooks::stopping() {}

void ApplyHooks::change_ended(const std::string&, const std::string&,
                              core::connectors::ApplyProgress::Ending, const std::string&) {}

ApplyHooks& no_apply_hooks() {
  static ApplyHooks hooks;
  return hooks;
}

std::size_t ApplyOutcome::failed() const {
  std::size_t count = 0;
  for (const auto& connector : connectors) {
    if (connector.result) count += connector.result->failed;
  }
  return count;
}

ApplyOutcome apply(const core::project::Corbel& project, const LocalDiffs& changes,
                   const ApplyOptions& options, ApplyHooks& hooks) {
  auto run = std::make_shared<ApplyRun>(project, changes, hooks);
  ApplyOutcome outcome = run->run(options, hooks);
  if (!outcome.complete) outcome.in_flight = std::move(run);
  return outcome;
}

}  // namespace corbel::engine
