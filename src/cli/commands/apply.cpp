#include "cli/commands/apply.hpp"

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>

#include "cli/commands/diff.hpp"
#include "cli/commands/fetch.hpp"
#include "cli/interrupt.hpp"
#include "cli/project_loading.hpp"
#include "cli/render/apply_notices.hpp"
#include "cli/render/apply_report.hpp"
#include "common/console.hpp"
#include "common/error.hpp"
#include "common/logging.hpp"
#include "engine/apply.hpp"
#include "engine/diff.hpp"

namespace corbel::cli::commands {

namespace {

// How long an interrupted apply waits for the answers to the changes already sent.
constexpr std::chrono::seconds kInFlightGrace{5};

// The notice on standard error when a signal has stopped the sending of changes.
class NoticeOnStop final : public engine::ApplyHooks {
 public:
  // On a line of its own, off the spinner's.
  void stopping() override {
    console::write_line(
        stderr,
        "Interrupted: sending no further changes; waiting for the answers to those already sent "
        "(interrupt again to end at once)");
  }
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
  constexpr const char* kTarget = "corbel_lib";
  if (!no_fetch) {
    fetch_first(context,
                "Fetching data before apply. You can run `corbel apply -n` to run apply based on a "
                "previous fetch.");
  }

  engine::ApplyOutcome outcome;
  {
    auto project = load_project_or_hint(context.project_dir, context.reporter);
    const auto local = engine::local_diffs(project);
    auto spinner = console::new_spinner("Applying changes");
    const auto start = std::chrono::steady_clock::now();
    // One connector at a time; an error that stops a connector from applying at all ends the
    // command, and the connectors applied before it stay applied.
    int signal = 0;
    {
      StopOnSignals signals(SecondSignal::EndsAtOnce);
      NoticeOnStop notice;
      outcome =
          engine::apply(project, local, {.stop = signals.token(), .grace = kInFlightGrace}, notice);
      signal = signals.signal();
    }
    if (signal != 0) {
      // Whatever was sent has taken effect (or may have): say what, and end with the signal's
      // status.
      spinner->finish_with_message("Applying changes interrupted");
      if (outcome.error) logging::error(kTarget, "{}", multi_line_error(outcome.error));
      std::cout << render::interrupted_report(outcome, signal);
      std::cout.flush();
      // Changes still in flight cannot be waited for any longer: end without joining them.
      if (!outcome.complete) std::_Exit(interrupted_status(signal));
      throw Interrupted(signal);
    }
    if (outcome.error) std::rethrow_exception(outcome.error);
    spinner->finish_with_message(fmt::format(
        "Changes applied in {:.1f} seconds",
        std::chrono::duration<float>(std::chrono::steady_clock::now() - start).count()));
  }

  std::cout << render::applied_report(outcome);
  std::cout << "Fetching updated state\n";
  std::cout.flush();

  // The state after the changes is fetched even when some of them failed, so that the saved graph
  // and the report below show what the platforms hold now.
  bool fetched = true;
  try {
    Fetch{}.run(context);
  } catch (const std::exception&) {
    fetched = false;
    logging::error(kTarget, "unable to perform fetch");
    std::cout << "We recommend running `corbel diff -f` to see if you should run apply again to "
                 "correct any side-effects of your changes\n";
  }
  if (fetched) print_project_diff(context);
  std::cout << render::apply_notices_text(outcome);
  std::cout.flush();

  if (auto failed = render::failed_changes_message(outcome)) throw Error(*failed);
}

}  // namespace corbel::cli::commands
