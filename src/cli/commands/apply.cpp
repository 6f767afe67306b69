#include "cli/commands/apply.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

#include "cli/commands/fetch.hpp"
#include "cli/commands/interrupt.hpp"
#include "cli/log_targets.hpp"
#include "cli/project/project_loading.hpp"
#include "cli/render/apply_notices.hpp"
#include "cli/render/apply_report.hpp"
#include "cli/render/diff_report.hpp"
#include "cli/render/fetch_text.hpp"
#include "common/console.hpp"
#include "common/error.hpp"
#include "common/logging.hpp"
#include "engine/apply_workflow.hpp"

namespace corbel::cli::commands {

namespace {

// How long an interrupted apply waits for the answers to the changes already sent.
constexpr std::chrono::seconds kInFlightGrace{5};

// The console side of an apply: the notice before the first fetch, the fetches' spinners, the
// spinner while the changes are sent with SIGINT and SIGTERM stopping them, the notice when a
// signal has stopped them, and the summaries before the closing fetch.
class ConsoleApplyHooks final : public engine::ApplyWorkflowHooks {
 public:
  void fetching_first() override {
    logging::info(log_targets::kCorbelLib, "{}",
                  render::fetch_first_notice(render::FetchFirstFor::Apply));
  }
  engine::FetchHooks& fetch_hooks() override { return fetch_hooks_; }
  std::stop_token apply_started() override {
    spinner_ = console::new_spinner(render::applying_text());
    start_ = std::chrono::steady_clock::now();
    signals_.emplace(SecondSignal::EndsAtOnce);
    return signals_->token();
  }
  // On a line of its own, off the spinner's.
  void stopping() override { console::write_line(stderr, render::apply_stopping_text()); }
  // The record of the apply, on standard output as each change ends (the calls come one at a
  // time per connector, and connectors apply one after another).
  void change_ended(const std::string& connector, const std::string& text,
                    core::connectors::ApplyProgress::Ending ending,
                    const std::string& reason) override {
    const std::lock_guard lock(record_mutex_);
    const bool first = connector != last_connector_;
    last_connector_ = connector;
    // The text ends its last line; write_line adds the empty line after it.
    console::write_line(stdout, render::ended_change_text(connector, first, text, ending, reason));
  }
  bool apply_returned(const engine::ApplyOutcome& outcome) override {
    signal_ = signals_->signal();
    signals_.reset();
    if (signal_ != 0) {
      spinner_->finish_with_message(render::apply_interrupted_text());
      return true;
    }
    if (!outcome.error) {
      spinner_->finish_with_message(render::changes_applied_text(
          std::chrono::duration<float>(std::chrono::steady_clock::now() - start_).count()));
    }
    return false;
  }
  void refetching(const engine::ApplyOutcome& outcome) override {
    std::cout << render::applied_report(outcome);
    std::cout << render::refetching_text();
    std::cout.flush();
    fetch_hooks_.after_apply();
  }

  // The first signal that arrived while the changes were sent, or 0.
  int signal() const { return signal_; }

 private:
  SpinnerFetchHooks fetch_hooks_;
  std::unique_ptr<console::Spinner> spinner_;
  std::chrono::steady_clock::time_point start_;
  std::optional<StopOnSignals> signals_;
  int signal_ = 0;
  std::mutex record_mutex_;
  std::string last_connector_;
};

}  // namespace

CommandSpec Apply::definition() {
  return command_spec(kName, "Update the environment with the planned changes",
                      {flag_arg("no_fetch", 'n', "no-fetch",
                                "Don't fetch the current configurations before applying the "
                                "changes")});
}

Apply Apply::from_matches(const ArgMatches& matches) {
  return Apply{.no_fetch = required_flag(matches, "no_fetch")};
}

usage_stats::UsageEvent Apply::usage_event(const StartupConfig&) const {
  return usage_stats::InvokedApply{.no_fetch = no_fetch};
}

void Apply::run(const CommandContext& context) const {
  // Opened as `fetch` opens it when the apply fetches first, otherwise with the hint to create a
  // project where there is none. The project outlives every change still in flight.
  const auto project = no_fetch ? load_project_or_hint(context.project_dir, context.sink)
                                : load_project(context.project_dir, context.sink);
  ConsoleApplyHooks hooks;
  const auto outcome = engine::apply_workflow(
      project, {.fetch_first = !no_fetch, .grace = kInFlightGrace}, context.sink, hooks);

  if (outcome.interrupted) {
    // Whatever was sent has taken effect (or may have): say what, and end with the signal's
    // status.
    if (outcome.applied.error)
      logging::error(log_targets::kCorbelLib, "{}", multi_line_error(outcome.applied.error));
    std::cout << render::interrupted_report(outcome.applied, hooks.signal());
    std::cout.flush();
    // Changes still in flight cannot be waited for any longer, and releasing `outcome` (which
    // holds them) or the project (whose connectors send them) would wait for them: end the
    // process without joining them.
    if (!outcome.applied.complete) std::_Exit(interrupted_status(hooks.signal()));
    throw Interrupted(hooks.signal());
  }

  if (outcome.refetched) {
    std::cout << render::diff_report(outcome.closing_diff->diffs);
    std::cout.flush();
  } else {
    logging::error(log_targets::kCorbelLib, "{}: {}", render::refetch_failed_log_text(),
                   fmt::join(error_chain(outcome.refetch_error), ": "));
    std::cout << render::refetch_failed_text();
  }
  std::cout << render::apply_notices_text(outcome.applied);
  std::cout.flush();

  if (auto failed = render::failed_changes_message(outcome.applied)) throw Error(*failed);
  // The changes were sent, but the saved graph still shows the state before them: the run did not
  // finish.
  if (outcome.refetch_error) {
    try {
      std::rethrow_exception(outcome.refetch_error);
    } catch (const std::exception&) {
      std::throw_with_nested(Error(render::refetch_failed_log_text()));
    }
  }
}

}  // namespace corbel::cli::commands
