#pragma once
// The texts of an apply: its spinner and notices, each connector's summary, the failure line, the
// report of an apply that a signal interrupted, and what follows when the closing fetch failed.

#include <optional>
#include <string>

#include "engine/apply.hpp"

namespace corbel::cli::render {

// One change as the apply records it once it has ended: the text the plan shows for it, indented
// as the plan indents it, then its outcome ("  => succeeded", "  => failed", "  => not sent: an
// earlier change failed") and an empty line; a failed change's `reason` (the platform's error)
// follows its outcome on a line of its own, under "failed". `connector` and a colon come first
// when the change is its connector's first.
std::string ended_change_text(const std::string& connector, bool first_of_connector,
                              const std::string& change,
                              core::connectors::ApplyProgress::Ending ending,
                              const std::string& reason = {});

// Per connector in apply order, its name and a colon, its summary and an empty line.
std::string applied_report(const engine::ApplyOutcome& outcome);

// The error of an apply with failed changes: "{n} change(s) failed to apply ({n} on {connector},
// ...)"; none when every change succeeded.
std::optional<std::string> failed_changes_message(const engine::ApplyOutcome& outcome);

// The text printed when an apply was interrupted by `signal`: per connector what was sent, what
// succeeded, failed or has no answer yet, and what was not sent, with the changes of unknown
// outcome and the failed ones listed below the counts (SQL, or method and path); then the advice
// to fetch.
std::string interrupted_report(const engine::ApplyOutcome& outcome, int signal);

// The name of SIGINT and SIGTERM ("SIGINT"), or "signal <n>".
std::string signal_name(int signal);

// "Applying changes", the spinner while the changes are sent.
std::string applying_text();

// The notice when a signal has stopped the sending of changes: none go out any more, the answers
// to those sent are awaited, and a second signal ends at once.
std::string apply_stopping_text();

// "Applying changes interrupted", the spinner's end after a signal.
std::string apply_interrupted_text();

// "Changes applied in <seconds, one decimal> seconds".
std::string changes_applied_text(float seconds);

// "Fetching updated state", before the state after the changes is fetched; ends with a line break.
std::string refetching_text();

// The error logged when that fetch failed: "unable to perform fetch".
std::string refetch_failed_log_text();

// The advice printed when that fetch failed: run `corbel diff -f`; ends with a line break.
std::string refetch_failed_text();

}  // namespace corbel::cli::render
