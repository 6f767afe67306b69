#include "cli/console_sink.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "common/logging.hpp"
#include "core/translate/events.hpp"

namespace corbel::cli {
namespace {

// The process's logging, installed once, at the level a case asks for.
void use_log_level(logging::LevelFilter level) {
  static auto handle = logging::setup_logging(level);
  logging::update_logging_level(handle, level);
}

// An event shown as a plain line: "Unable to find connector tab".
const diagnostics::Event unknown_connector(core::translate::events::Event(
    core::translate::events::DefaultPolicyConnectorUnknown{.connector = "tab"}));

// Step lines are debug events on standard error: shown while the log filter lets debug events
// through, quiet at the default level; plain event lines are always shown, on standard error too.
// Standard output stays for what a command answers.
TEST(ConsoleSink, StepLinesFollowTheLogLevel) {
  struct Case {
    logging::LevelFilter level;
    bool shown;
  } cases[] = {
      {logging::LevelFilter::Trace, true},  {logging::LevelFilter::Debug, true},
      {logging::LevelFilter::Info, false},  {logging::LevelFilter::Warn, false},
      {logging::LevelFilter::Error, false}, {logging::LevelFilter::Off, false},
  };
  for (const auto& c : cases) {
    use_log_level(c.level);
    ConsoleSink console;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    diagnostics::Step step(console, "new graph");
    step.done();
    console.event(unknown_connector);
    const std::string out = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    const std::string level(logging::level_filter_name(c.level));
    if (c.shown) {
      EXPECT_EQ(out.rfind("new graph: starting\nnew graph: ", 0), 0u) << level << ": " << out;
    } else {
      EXPECT_EQ(out.find("new graph"), std::string::npos) << level << ": " << out;
    }
    EXPECT_TRUE(out.ends_with("Unable to find connector tab\n")) << level << ": " << out;
  }
  use_log_level(logging::LevelFilter::Info);
}

// A step left by an exception prints its start line only; debug lines are debug events of the
// step target, on standard error with the other log events, and nothing at the default level.
TEST(ConsoleSink, UnwoundStepsDebugLinesAndPlainEvents) {
  use_log_level(logging::LevelFilter::Debug);
  ConsoleSink console;
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  try {
    diagnostics::Step step(console, "Add nodes");
    console.debug_line("[src/x.cpp:1] &data.len() = 3");
    console.event(unknown_connector);
    throw std::runtime_error("merge failed");
  } catch (const std::runtime_error&) {
  }
  console.end_step("direct", std::chrono::milliseconds(2), diagnostics::StepEnd::Completed);
  std::string err = ::testing::internal::GetCapturedStderr();
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "");
  EXPECT_TRUE(err.starts_with("Add nodes: starting\n")) << err;
  EXPECT_TRUE(err.ends_with("Unable to find connector tab\ndirect: 2ms\n")) << err;

  use_log_level(logging::LevelFilter::Info);
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  console.debug_line("[src/x.cpp:1] &data.len() = 3");
  console.end_step("direct", std::chrono::milliseconds(2), diagnostics::StepEnd::Completed);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");

  use_log_level(logging::LevelFilter::Debug);
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  console.debug_line("[src/x.cpp:1] &data.len() = 3");
  err = ::testing::internal::GetCapturedStderr();
  out = ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(err.ends_with(" debug corbel_core::progress: [src/x.cpp:1] &data.len() = 3\n"))
      << err;
  EXPECT_EQ(out, "");
  use_log_level(logging::LevelFilter::Info);
}

}  // namespace
}  // namespace corbel::cli
