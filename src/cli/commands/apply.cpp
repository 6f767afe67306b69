#include "cli/commands/apply.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <chrono>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <optional>
#include <stop_token>

#include "cli/commands/interrupt.hpp"
#include "cli/log_targets.hpp"
#include "cli/project/project_loading.hpp"
#include "cli/render/apply_lines.hpp"
#include "cli/render/apply_notices.hpp"
#include "cli/render/apply_report.hpp"
#include "cli/render/diff_report.hpp"
#include "common/error.hpp"
#include "common/logging.hpp"
#include "engine/apply_workflow.hpp"

namespace corbel::cli::commands {

namespace {

// How long an interrupted apply waits for the answers to the changes already sent.
constexpr std::chrono::seconds kInFlightGrace{5};

// The apply's lines, with SIGINT and SIGTERM stopping the sending of the changes.
class ConsoleApplyHooks final : public render::ApplyLines {
 public:
  // The first signal that arrived while the changes were sent, or 0.
  int signal() const { return signal_; }

 private:
  std::stop_token sending_started() override {
    signals_.emplace(SecondSignal::EndsAtOnce);
    return signals_->token();
  }
  bool sending_stopped() override {
    signal_ = signals_->signal();
    signals_.reset();
    return signal_ != 0;
  }

  std::optional<StopOnSignals> signals_;
  int signal_ = 0;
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
