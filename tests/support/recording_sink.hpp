#pragma once
// A sink for tests: keeps every call, the events and the step lines the console sink would
// print, so a test checks what core work says without capturing the process's streams.
//
//   test::RecordingSink sink;
//   refresh(graph, sink);
//   EXPECT_EQ(sink.events_of<core::config::events::Event>(), (std::vector<...>{...}));

#include <chrono>
#include <mutex>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/console.hpp"
#include "common/diagnostics.hpp"

namespace corbel::test {

class RecordingSink : public diagnostics::Sink {
 public:
  enum class Kind { Begin, End, Debug, Event };
  struct Call {
    Kind kind;
    std::string text;  // the step's name, or the line; empty for an event
    diagnostics::StepEnd end = diagnostics::StepEnd::Completed;  // for Kind::End
    bool operator==(const Call&) const = default;
  };

  void begin_step(std::string_view name) override {
    const std::lock_guard lock(mutex_);
    calls.push_back({Kind::Begin, std::string(name)});
    out += std::string(name) + ": starting\n";
  }
  void end_step(std::string_view name, std::chrono::nanoseconds elapsed,
                diagnostics::StepEnd end) override {
    const std::lock_guard lock(mutex_);
    calls.push_back({Kind::End, std::string(name), end});
    if (end == diagnostics::StepEnd::Completed) {
      out += std::string(name) + ": " + console::format_elapsed(elapsed) + "\n";
    }
  }
  void debug_line(std::string_view text) override {
    const std::lock_guard lock(mutex_);
    calls.push_back({Kind::Debug, std::string(text)});
    err += std::string(text) + "\n";
  }
  void event(const diagnostics::Event& event) override {
    const std::lock_guard lock(mutex_);
    calls.push_back({Kind::Event, {}});
    events.push_back(event);
  }

  // The events of the layer whose variant is `LayerEvent`, in the order emitted.
  template <class LayerEvent>
  std::vector<LayerEvent> events_of() const {
    const std::lock_guard lock(mutex_);
    std::vector<LayerEvent> out_events;
    for (const auto& event : events) {
      if (const LayerEvent* layer_events = event.get<LayerEvent>())
        out_events.push_back(*layer_events);
    }
    return out_events;
  }

  // The events of the layer of `LayerEvent` that are `Wanted`s, in the order emitted.
  template <class Wanted, class LayerEvent>
  std::vector<Wanted> layer_events_of() const {
    std::vector<Wanted> found;
    for (const auto& layer_events : events_of<LayerEvent>()) {
      if (const Wanted* wanted = std::get_if<Wanted>(&layer_events)) found.push_back(*wanted);
    }
    return found;
  }

  std::vector<Call> calls;
  std::vector<diagnostics::Event> events;
  // What the console sink would print for the steps (when step lines are shown) and the debug
  // lines, each line ended by a line break.
  std::string out;
  std::string err;

 private:
  mutable std::mutex mutex_;
};

}  // namespace corbel::test
