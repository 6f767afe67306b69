/*
 * Builds the texts of an apply as strings and leaves the printing to its callers. The summaries
 * and the failure line read each connector's result and pass over connectors without one, while
 * the interruption report reads the started flag, the counts and the change names, so it covers
 * every connector in the outcome. Change records go through the plan's indentation, which makes a
 * change look the same in both places.
 */
#include "cli/render/apply_report.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <csignal>
#include <vector>

#include "cli/render/diff_report.hpp"
#include "common/text/control_chars.hpp"

namespace corbel::cli::render {

std::string ended_change_text(const std::string& connector, bool first_of_connector,
                              const std::string& change,
                              core::connectors::ApplyProgress::Ending ending,
                              const std::string& reason) {
  using Ending = core::connectors::ApplyProgress::Ending;
  // The heading appears only on a connector's first record; later records start directly with the
  // change, so the caller has to track which connector came last.
  std::string out = first_of_connector ? text::escape_control(connector) + ":\n" : "";
  // Indenting also escapes control characters. The trailing line breaks are then stripped so that
  // the outcome sits right under the change: "a\n\n" becomes "  a", one break, then "  =>
  // succeeded".
  std::string shown = indent_plan_text(change);
  while (!shown.empty() && shown.back() == '\n') shown.pop_back();
  out += shown + "\n";
  switch (ending) {
    case Ending::Succeeded:
      out += "  => succeeded\n";
      break;
    case Ending::Failed:
      out += "  => failed\n";
      // Under its line, why: the platform's own words (a statement's message and code, a
      // request's status and detail).
      if (!reason.empty()) out += "     " + text::escape_control(reason) + "\n";
      break;
    case Ending::NotSent:
      out += "  => not sent: an earlier change failed\n";
      break;
  }
  return out;
}

std::string applied_report(const engine::ApplyOutcome& outcome) {
  std::string out;
  for (const auto& connector : outcome.connectors) {
    // Without a result there is no summary to print, so such a connector gets no heading either.
    if (!connector.result) continue;
    out += text::escape_control(connector.connector) + ":\n" + connector.result->summary + "\n\n";
  }
  return out;
}

std::optional<std::string> failed_changes_message(const engine::ApplyOutcome& outcome) {
  std::vector<std::string> failures;  // "<n> on <connector>" for each connector with failures
  for (const auto& connector : outcome.connectors) {
    if (connector.result && !connector.result->succeeded()) {
      failures.push_back(fmt::format("{} on {}", connector.result->failed, connector.connector));
    }
  }
  const std::size_t failed = outcome.failed();
  // The total decides whether there is an error at all. With a total of 3, made of 1 on a and 2 on
  // b, the message is "3 changes failed to apply (1 on a, 2 on b)"; a total of 1 takes the
  // singular.
  if (failed == 0) return std::nullopt;
  return fmt::format("{} {} failed to apply ({})", failed, failed == 1 ? "change" : "changes",
                     fmt::join(failures, ", "));
}

std::string signal_name(int signal) {
  if (signal == SIGINT) return "SIGINT";
  if (signal == SIGTERM) return "SIGTERM";
  return fmt::format("signal {}", signal);
}

std::string interrupted_report(const engine::ApplyOutcome& outcome, int signal) {
  std::string out = fmt::format("Apply interrupted by {}: no further changes were sent.\n\n",
                                signal_name(signal));
  for (const auto& connector : outcome.connectors) {
    out += text::escape_control(connector.connector) + ":\n";
    // A connector the apply never reached gets this one line in place of counts and lists.
    if (!connector.started) {
      out += "not started: nothing sent\n\n";
      continue;
    }
    const auto& counts = connector.counts;
    out += fmt::format("{} sent: {} successful, {} failed, {} unknown (no answer yet)\n",
                       counts.sent, counts.succeeded, counts.failed, counts.unknown());
    out += fmt::format("{} not sent\n", counts.not_sent());
    // The changes a user must check by hand, then those that failed.
    const auto list = [&](const char* heading, const std::vector<std::string>& changes) {
      if (changes.empty()) return;
      out += heading;
      for (const auto& change : changes) out += "  " + text::escape_control(change) + "\n";
    };
    // Each list drops its heading when it is empty, so a connector with neither kind shows just
    // its two count lines.
    list("unknown (no answer yet):\n", connector.names.unknown);
    list("failed:\n", connector.names.failed);
    out += "\n";
  }
  out +=
      "The changes that were sent may have taken effect, those of unknown outcome included. Run "
      "`corbel fetch` to read the current state of the platforms, then `corbel plan` to see what "
      "is left to apply.\n";
  return out;
}

std::string applying_text() { return "Applying changes"; }

std::string apply_stopping_text() {
  return "Interrupted: sending no further changes; waiting for the answers to those already sent "
         "(interrupt again to end at once)";
}

std::string apply_interrupted_text() { return "Applying changes interrupted"; }

std::string changes_applied_text(float seconds) {
  // One decimal is kept, so 2.34 gives "2.3 seconds".
  return fmt::format("Changes applied in {:.1f} seconds", seconds);
}

std::string refetching_text() { return "Fetching updated state\n"; }

std::string refetch_failed_log_text() { return "unable to perform fetch"; }

std::string refetch_failed_text() {
  return "We recommend running `corbel diff -f` to see if you should run apply again to correct "
         "any side-effects of your changes\n";
}

}  // namespace corbel::cli::render
