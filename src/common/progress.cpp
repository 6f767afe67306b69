/*
 * Times named steps and hands their start and end to a reporter, whose empty base methods serve as
 * the silent default.
 */
#include "common/progress.hpp"

#include <utility>

namespace corbel::progress {

void Reporter::begin_step(std::string_view) {}
void Reporter::end_step(std::string_view, std::chrono::nanoseconds, StepEnd) {}
void Reporter::debug_line(std::string_view) {}
void Reporter::message(std::string_view) {}

Reporter& silent() {
  static Reporter reporter;
  return reporter;
}

Step::Step(Reporter& reporter, std::string name)
    : reporter_(reporter), name_(std::move(name)), start_(std::chrono::steady_clock::now()) {
  // If this throws, the step was never constructed, so no end is reported.
  reporter_.begin_step(name_);
}

Step::~Step() {
  if (ended_) return;
  try {
    end(StepEnd::Unwound);
  } catch (...) {
    // A reporter failing while a step is left must not end the process.
  }
}

void Step::done() {
  if (!ended_) end(StepEnd::Completed);
}

void Step::end(StepEnd how) {
  // Set before the reporter is called: if `end_step` throws out of `done`, the destructor does not
  // report the end again.
  ended_ = true;
  const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::steady_clock::now() - start_);
  reporter_.end_step(name_, elapsed, how);
}

}  // namespace corbel::progress
