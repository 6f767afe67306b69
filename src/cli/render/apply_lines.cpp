/*
 * Follows a running apply on the console: a spinner spans the sending, ended changes go to
 * standard output and the stop notice to standard error. apply_started creates the spinner and
 * start time that apply_returned uses, so it has to run first. The connector seen last is
 * remembered to decide when a heading is due.
 */
#include "cli/render/apply_lines.hpp"

#include <cstdio>
#include <iostream>

#include "cli/log_targets.hpp"
#include "cli/render/apply_report.hpp"
#include "cli/render/fetch_text.hpp"
#include "common/logging.hpp"

namespace corbel::cli::render {

void ApplyLines::fetching_first() {
  logging::info(log_targets::kCorbelLib, "{}", fetch_first_notice(FetchFirstFor::Apply));
}

std::stop_token ApplyLines::apply_started() {
  spinner_ = console::new_spinner(applying_text());
  start_ = std::chrono::steady_clock::now();
  return sending_started();
}

void ApplyLines::stopping() { console::write_line(stderr, apply_stopping_text()); }

void ApplyLines::change_ended(const std::string& connector, const std::string& text,
                              core::connectors::ApplyProgress::Ending ending,
                              const std::string& reason) {
  // Held over both the comparison and the write, so that two records can't mix or both print the
  // heading.
  const std::lock_guard lock(record_mutex_);
  const bool first = connector != last_connector_;
  last_connector_ = connector;
  // The text ends its last line; write_line adds the empty line after it.
  console::write_line(stdout, ended_change_text(connector, first, text, ending, reason));
}

bool ApplyLines::apply_returned(const engine::ApplyOutcome& outcome) {
  if (sending_stopped()) {
    spinner_->finish_with_message(apply_interrupted_text());
    return true;
  }
  // After an error the spinner gets no closing message here, and false means only that no stop
  // ended the sending.
  if (!outcome.error) {
    spinner_->finish_with_message(changes_applied_text(
        std::chrono::duration<float>(std::chrono::steady_clock::now() - start_).count()));
  }
  return false;
}

void ApplyLines::refetching(const engine::ApplyOutcome& outcome) {
  std::cout << applied_report(outcome);
  std::cout << refetching_text();
  std::cout.flush();
  fetch_hooks_.after_apply();
}

}  // namespace corbel::cli::render
