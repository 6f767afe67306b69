#include "common/diagnostics.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "support/recording_sink.hpp"

namespace corbel::diagnostics {
namespace {

using Call = test::RecordingSink::Call;
using Kind = test::RecordingSink::Kind;

TEST(ProgressStep, EndsOnceAsCompletedOrAsUnwound) {
  struct Case {
    const char* label;
    bool call_done;
    bool call_done_twice;
    bool throw_inside;
    StepEnd expected;
  } cases[] = {
      {"done", true, false, false, StepEnd::Completed},
      {"done twice", true, true, false, StepEnd::Completed},
      {"left without done", false, false, false, StepEnd::Unwound},
      {"exception before done", false, false, true, StepEnd::Unwound},
      {"exception after done", true, false, true, StepEnd::Completed},
  };
  for (const auto& c : cases) {
    test::RecordingSink sink;
    try {
      Step step(sink, "Add nodes");
      if (c.call_done) step.done();
      if (c.call_done_twice) step.done();
      if (c.throw_inside) throw std::runtime_error("failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(sink.calls,
              (std::vector<Call>{{Kind::Begin, "Add nodes"}, {Kind::End, "Add nodes", c.expected}}))
        << c.label;
  }
}

TEST(ProgressStep, NestedStepsEndInnerFirstWhenUnwound) {
  test::RecordingSink sink;
  try {
    Step outer(sink, "Create access graph");
    Step inner(sink, "Add nodes");
    throw std::runtime_error("merge failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(sink.calls, (std::vector<Call>{{Kind::Begin, "Create access graph"},
                                           {Kind::Begin, "Add nodes"},
                                           {Kind::End, "Add nodes", StepEnd::Unwound},
                                           {Kind::End, "Create access graph", StepEnd::Unwound}}));
  // As on the console: start lines only.
  EXPECT_EQ(sink.out, "Create access graph: starting\nAdd nodes: starting\n");
}

// A sink that fails while a step is being left by an exception does not end the process;
// the original exception arrives.
class FailingSink : public Sink {
 public:
  void end_step(std::string_view, std::chrono::nanoseconds, StepEnd) override {
    throw std::runtime_error("sink failed");
  }
};

TEST(ProgressStep, AFailingSinkDoesNotReplaceTheUnwindingException) {
  FailingSink sink;
  try {
    Step step(sink, "save");
    throw std::logic_error("the work failed");
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "the work failed");
  } catch (...) {
    ADD_FAILURE() << "another exception arrived";
  }
}

}  // namespace
}  // namespace corbel::diagnostics
