#pragma once
// What a run says, on the console: all of it on standard error (standard output carries only what
// a command answers).

#include <chrono>
#include <string_view>

#include "common/diagnostics.hpp"

namespace corbel::cli {

// A step prints "<name>: starting" when it begins and "<name>: <elapsed>" (format_elapsed) when it
// completes, when the log filter lets debug events of `logging::kStepTarget` through; a step left
// by an exception prints no end line. Debug lines are log events at debug level of the same
// target. An event is shown as its line (render::event_line): a log event of its level and
// target, or a plain line. Each line is flushed at once.
class ConsoleSink final : public diagnostics::Sink {
 public:
  void begin_step(std::string_view name) override;
  void end_step(std::string_view name, std::chrono::nanoseconds elapsed,
                diagnostics::StepEnd end) override;
  void debug_line(std::string_view text) override;
  void event(const diagnostics::Event& event) override;
};

}  // namespace corbel::cli
