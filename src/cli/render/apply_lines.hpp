#pragma once
// An apply on the console as it runs: the notice before the first fetch, the fetches' spinners,
// the spinner while the changes are sent, the record of each change on standard output as it
// ends, the notice when the sending is being stopped, and the summaries before the closing fetch.
// What stops the sending (signals, for the command line) is the subclass's.
//
//   class ConsoleApplyHooks final : public render::ApplyLines { ... sending_started() ... };
//   engine::apply_workflow(project, options, sink, hooks);

#include <chrono>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>

#include "cli/render/fetch_progress.hpp"
#include "common/console.hpp"
#include "engine/apply_workflow.hpp"

namespace corbel::cli::render {

class ApplyLines : public engine::ApplyWorkflowHooks {
 public:
  void fetching_first() override;
  engine::FetchHooks& fetch_hooks() override { return fetch_hooks_; }
  std::stop_token apply_started() override;
  // On a line of its own, off the spinner's.
  void stopping() override;
  // The record of the apply, as each change ends (the calls come one at a time per connector, and
  // connectors apply one after another).
  void change_ended(const std::string& connector, const std::string& text,
                    core::connectors::ApplyProgress::Ending ending,
                    const std::string& reason) override;
  bool apply_returned(const engine::ApplyOutcome& outcome) override;
  void refetching(const engine::ApplyOutcome& outcome) override;

 protected:
  // The changes are about to be sent: the token that stops their sending.
  virtual std::stop_token sending_started() = 0;
  // Their sending has ended: whether a stop ended it.
  virtual bool sending_stopped() = 0;

 private:
  SpinnerFetchHooks fetch_hooks_;
  std::unique_ptr<console::Spinner> spinner_;
  std::chrono::steady_clock::time_point start_;
  std::mutex record_mutex_;
  std::string last_connector_;
};

}  // namespace corbel::cli::render
