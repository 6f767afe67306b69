#pragma once
// A progress reporter for tests: keeps every call, and the lines the console reporter would print
// for them, so a test checks the console texts of core work without capturing the process's
// streams.

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "common/console.hpp"
#include "common/progress.hpp"

namespace corbel::test {

class RecordingReporter : public progress::Reporter {
 public:
  enum class Kind { Begin, End, Debug, Message };
  struct Call {
    Kind kind;
    std::string text;                                      // the step's name, or the line
    progress::StepEnd end = progress::StepEnd::Completed;  // for Kind::End
    bool operator==(const Call&) const = default;
  };

  void begin_step(std::string_view name) override {
    calls.push_back({Kind::Begin, std::string(name)});
    out += std::string(name) + ": starting\n";
  }
  void end_step(std::string_view name, std::chrono::nanoseconds elapsed,
                progress::StepEnd end) override {
    calls.push_back({Kind::End, std::string(name), end});
    if (end == progress::StepEnd::Completed) {
      out += std::string(name) + ": " + console::format_elapsed(elapsed) + "\n";
    }
  }
  void debug_line(std::string_view text) override {
    calls.push_back({Kind::Debug, std::string(text)});
    err += std::string(text) + "\n";
  }
  void message(std::string_view text) override {
    calls.push_back({Kind::Message, std::string(text)});
    out += std::string(text) + "\n";
  }

  std::vector<Call> calls;
  // What console::ConsoleReporter would print on standard output (steps, messages) and on
  // standard error (debug lines), each line ended by a line break.
  std::string out;
  std::string err;
};

}  // namespace corbel::test
