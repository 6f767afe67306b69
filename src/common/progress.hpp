#pragma once
// Progress of long work: timed steps and plain diagnostic lines, handed to a reporter that the
// caller supplies. Library code never writes them to the process's streams itself; the command
// line passes a reporter that prints them (console::ConsoleReporter), everyone else gets the
// silent one by default.
//
//   void build(progress::Reporter& reporter = progress::silent()) {
//     progress::Step step(reporter, "Add nodes");  // begin_step("Add nodes")
//     add_nodes();                                 // may throw: the step then ends as Unwound
//     step.done();                                 // end_step("Add nodes", elapsed, Completed)
//   }
//
// A reporter is called from the thread doing the work, one call at a time per piece of work;
// a reporter shared between threads serialises its own output.

#include <chrono>
#include <string>
#include <string_view>

namespace corbel::progress {

// How a step ended: finished by `done`, or left without it (an exception unwinding through it).
enum class StepEnd { Completed, Unwound };

// Receives progress. Every member does nothing by default, so the base class is the silent
// reporter and an implementation overrides only what it shows.
class Reporter {
 public:
  virtual ~Reporter() = default;

  // A step named `name` starts.
  virtual void begin_step(std::string_view name);
  // The step started last under `name` ends after `elapsed`.
  virtual void end_step(std::string_view name, std::chrono::nanoseconds elapsed, StepEnd end);
  // A diagnostic line for developers (no line break), such as a count of records.
  virtual void debug_line(std::string_view text);
  // A line for the user about the data worked on (no line break), such as a name that could not
  // be found.
  virtual void message(std::string_view text);
};

// The reporter that shows nothing; the default of library functions.
Reporter& silent();

// One timed step: begins on construction and ends exactly once, with `done` (StepEnd::Completed)
// or, when it is left without `done` (an exception unwinding through it), on destruction
// (StepEnd::Unwound). A reporter that throws while an unwound step ends is ignored.
class Step {
 public:
  Step(Reporter& reporter, std::string name);
  ~Step();
  Step(const Step&) = delete;
  Step& operator=(const Step&) = delete;

  // Ends the step as completed; later calls do nothing.
  void done();

 private:
  void end(StepEnd how);

  Reporter& reporter_;
  std::string name_;
  std::chrono::steady_clock::time_point start_;
  bool ended_ = false;
};

}  // namespace corbel::progress
