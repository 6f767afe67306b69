/*
 * Times a step from construction to its end and reports both moments to a sink, whose base class
 * ignores whatever it receives.
 */
#include "common/diagnostics.hpp"

#include <utility>

namespace corbel::diagnostics {

void Sink::begin_step(std::string_view) {}
void Sink::end_step(std::string_view, std::chrono::nanoseconds, StepEnd) {}
void Sink::debug_line(std::string_view) {}
void Sink::event(const Event&) {}

Sink& silent() {
  static Sink sink;
  return sink;
}

Step::Step(Sink& sink, std::string name)
    : sink_(sink), name_(std::move(name)), start_(std::chrono::steady_clock::now()) {
  sink_.begin_step(name_);
}

Step::~Step() {
  if (ended_) return;
  try {
    end(StepEnd::Unwound);
  } catch (...) {
    // A sink failing while a step is left must not end the process.
  }
}

void Step::done() {
  if (!ended_) end(StepEnd::Completed);
}

void Step::end(StepEnd how) {
  // Set before the sink is called: if end_step throws out of done, the destructor then sees the
  // step as ended and does not report it twice.
  ended_ = true;
  const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::steady_clock::now() - start_);
  sink_.end_step(name_, elapsed, how);
}

}  // namespace corbel::diagnostics
