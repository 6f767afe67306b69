#pragma once
// The texts of an apply: each connector's summary, the failure line, and the report of an apply
// that a signal interrupted.

#include <optional>
#include <string>

#include "engine/apply.hpp"

namespace corbel::cli::render {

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

}  // namespace corbel::cli::render
