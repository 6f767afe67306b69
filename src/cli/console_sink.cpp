#include "cli/console_sink.hpp"

#include <cstdio>
#include <string>

#include "cli/render/event_lines.hpp"
#include "common/console.hpp"
#include "common/logging.hpp"

namespace corbel::cli {

namespace {

// The timings of steps are for developers: debug events, on standard error with the log.
bool step_lines_shown() { return logging::enabled(logging::Level::Debug, logging::kStepTarget); }

}  // namespace

void ConsoleSink::begin_step(std::string_view name) {
  if (step_lines_shown()) console::write_line(stderr, std::string(name) + ": starting");
}

void ConsoleSink::end_step(std::string_view name, std::chrono::nanoseconds elapsed,
                           diagnostics::StepEnd end) {
  if (end != diagnostics::StepEnd::Completed || !step_lines_shown()) return;
  console::write_line(stderr, std::string(name) + ": " + console::format_elapsed(elapsed));
}

void ConsoleSink::debug_line(std::string_view text) {
  logging::debug(logging::kStepTarget, "{}", text);
}

void ConsoleSink::event(const diagnostics::Event& event) {
  const auto line = render::event_line(event);
  if (!line) {
    logging::debug(logging::kStepTarget, "an event of {} has no line", event.type().name());
    return;
  }
  if (!line->level) {
    console::write_line(stderr, line->text);
  } else if (logging::enabled(*line->level, line->target)) {
    logging::write_line(*line->level, line->target, line->text);
  }
}

}  // namespace corbel::cli
