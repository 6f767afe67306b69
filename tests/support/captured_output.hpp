#pragma once
// What the code under test prints, through GoogleTest's capture of the standard streams.
//
//   test::CapturedOutput output;
//   auto graph = test::capture_output(output, [&] { return build(data); });
//   EXPECT_EQ(test::lines_of(output.out), ...);

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace corbel::test {

struct CapturedOutput {
  std::string out;
  std::string err;
};

// Runs `body` with standard output and standard error captured and returns what it returns. The
// captured text lands in `into` whether `body` returns or throws.
template <class F>
std::invoke_result_t<F> capture_output(CapturedOutput& into, F&& body) {
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  struct Collect {
    CapturedOutput& into;
    ~Collect() {
      into.out = ::testing::internal::GetCapturedStdout();
      into.err = ::testing::internal::GetCapturedStderr();
    }
  } collect{into};
  return std::forward<F>(body)();
}

// What `body` writes to standard output.
std::string captured_stdout(const std::function<void()>& body);
// What `body` writes to standard error (the log, at the level set).
std::string captured_stderr(const std::function<void()>& body);

// What the logging writes (to standard error) at debug level and above while `body` runs.
std::string captured_log(const std::function<void()>& body);

// The lines of a text, without their line breaks.
std::vector<std::string> lines_of(const std::string& text);

}  // namespace corbel::test
