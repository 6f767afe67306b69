#include "cli/commands/apply.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <chrono>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <vector>

#include "cli/apply_run.hpp"
#include "cli/commands/fetch.hpp"
#include "cli/diff_report.hpp"
#include "cli/interrupt.hpp"
#include "cli/project_loading.hpp"
#include "common/console.hpp"
#include "common/error.hpp"
#include "common/logging.hpp"

namespace corbel::cli {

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

  std::map<std::string, core::connectors::ApplyResult> results;
  {
    auto project = load_project_or_hint(context.project_dir, context.reporter);
    const auto local = prepare_local_diffs(project);
    auto spinner = console::new_spinner("Applying changes");
    const auto start = std::chrono::steady_clock::now();
    // One connector at a time; an error that stops a connector from applying at all ends the
    // command, and the connectors applied before it stay applied.
    ApplyRun run;
    for (const auto& [connector, diffs] : local) {
      run.add(connector, connector_of(project, connector), diffs);
    }
    const ApplyRun::End end = run.run(kInFlightGrace);
    if (end.signal != 0) {
      // Whatever was sent has taken effect (or may have): say what, and end with the signal's
      // status.
      spinner->finish_with_message("Applying changes interrupted");
      if (end.error) logging::error(kTarget, "{}", multi_line_error(end.error));
      std::cout << interrupted_report(run.applies(), end.signal);
      std::cout.flush();
      // Changes still in flight cannot be waited for any longer: end without joining them.
      if (!end.complete) std::_Exit(interrupted_status(end.signal));
      throw Interrupted(end.signal);
    }
    if (end.error) std::rethrow_exception(end.error);
    for (const auto& apply : run.applies()) results.emplace(apply->name, *apply->result);
    spinner->finish_with_message(fmt::format(
        "Changes applied in {:.1f} seconds",
        std::chrono::duration<float>(std::chrono::steady_clock::now() - start).count()));
  }

  std::size_t failed = 0;
  std::vector<std::string> failures;  // "<n> on <connector>" for each connector with failures
  for (const auto& [connector, result] : results) {
    std::cout << connector << ":\n" << result.summary << "\n\n";
    if (!result.succeeded()) {
      failed += result.failed;
      failures.push_back(fmt::format("{} on {}", result.failed, connector));
    }
  }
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
  if (fetched) print_diff(context);

  if (failed > 0) {
    throw Error(fmt::format("{} {} failed to apply ({})", failed,
                            failed == 1 ? "change" : "changes", fmt::join(failures, ", ")));
  }
}

}  // namespace corbel::cli
