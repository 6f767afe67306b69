#pragma once
// What a run says, on one channel: timed steps, debug lines and events, handed to the sink that
// the command line supplies and passes down through the engine to the connectors. Library code
// never writes to the process's streams and holds no wording for the user: it emits a record of
// what happened (a list the site refused, with its status; permission entries skipped, with their
// count and an example), and the command line turns each record into its line (cli/render). The
// log is left for debug traces. Everyone else gets the silent sink by default.
//
//   void build(diagnostics::Sink& sink = diagnostics::silent()) {
//     diagnostics::Step step(sink, "Add nodes");  // begin_step("Add nodes")
//     add_nodes();                                // may throw: the step then ends as Unwound
//     events::emit(sink, events::PermissionsUserNotInGraph{.user = name});
//     step.done();                                // end_step("Add nodes", elapsed, Completed)
//   }
//
// Each layer that says something declares its records and one variant of them in its own
// `events.hpp` (`snowflake::events::Event`, ...), with an `emit` that wraps a record in the
// variant; the command line's renderer has one entry per variant, so a record without its line
// does not compile there.
//
// A sink is called from the thread doing the work; connectors call it from their own worker
// threads, so a sink shared between threads serialises its own output.

#include <any>
#include <chrono>
#include <concepts>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <utility>

namespace corbel::diagnostics {

// How a step ended: finished by `done`, or left without it (an exception unwinding through it).
enum class StepEnd { Completed, Unwound };

// One event: the variant of the emitting layer's records, held without the sink knowing the
// layer. Copyable, as the records are.
class Event {
 public:
  template <class Records>
  requires(!std::same_as<std::remove_cvref_t<Records>, Event>) explicit Event(Records records)
      : records_(std::move(records)) {}

  // The layer's variant when it is `Records`; null otherwise.
  template <class Records>
  const Records* get() const {
    return std::any_cast<Records>(&records_);
  }
  // The type of the layer's variant.
  const std::type_info& type() const { return records_.type(); }

 private:
  std::any records_;
};

// Receives what a run says. Every member does nothing by default, so the base class is the
// silent sink and an implementation overrides only what it shows.
class Sink {
 public:
  virtual ~Sink() = default;

  // A step named `name` starts.
  virtual void begin_step(std::string_view name);
  // The step started last under `name` ends after `elapsed`.
  virtual void end_step(std::string_view name, std::chrono::nanoseconds elapsed, StepEnd end);
  // A diagnostic line for developers (no line break), such as a count of records.
  virtual void debug_line(std::string_view text);
  // Something that happened which the user may need to know of.
  virtual void event(const Event& event);
};

// The sink that shows nothing; the default of library functions.
Sink& silent();

// One timed step: begins on construction and ends exactly once, with `done` (StepEnd::Completed)
// or, when it is left without `done` (an exception unwinding through it), on destruction
// (StepEnd::Unwound). A sink that throws while an unwound step ends is ignored.
class Step {
 public:
  Step(Sink& sink, std::string name);
  ~Step();
  Step(const Step&) = delete;
  Step& operator=(const Step&) = delete;

  // Ends the step as completed; later calls do nothing.
  void done();

 private:
  void end(StepEnd how);

  Sink& sink_;
  std::string name_;
  std::chrono::steady_clock::time_point start_;
  bool ended_ = false;
};

}  // namespace corbel::diagnostics
