#include "common/console.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

#include "common/logging.hpp"

namespace corbel::console {
namespace {

TEST(FormatElapsed, CompactUnits) {
  struct Case {
    long long ns;
    const char* text;
  } cases[] = {
      {1500000000, "1.5s"}, {2000000, "2ms"},     {1234567, "1.234567ms"},
      {999, "999ns"},       {830000, "830µs"},    {12250000, "12.25ms"},
      {1000, "1µs"},        {1001, "1.001µs"},    {1000000001, "1.000000001s"},
      {0, "0ns"},           {62000000000, "62s"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_elapsed(std::chrono::nanoseconds(c.ns)), c.text) << c.ns;
  }
}

TEST(ColourRule, EnvironmentAndTerminal) {
  struct Case {
    const char* force;
    const char* no_color;
    const char* clicolor;
    bool tty;
    bool expected;
  } cases[] = {
      {nullptr, nullptr, nullptr, true, true}, {nullptr, nullptr, nullptr, false, false},
      {"1", nullptr, nullptr, false, true},    {"1", "1", nullptr, false, true},
      {"0", nullptr, nullptr, true, true},     {"0", nullptr, nullptr, false, false},
      {nullptr, "", nullptr, true, false},     {nullptr, nullptr, "0", true, false},
      {nullptr, nullptr, "1", true, true},     {"", nullptr, nullptr, false, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decide_colour(c.force, c.no_color, c.clicolor, c.tty), c.expected)
        << (c.force ? c.force : "-") << " " << (c.no_color ? c.no_color : "-") << " "
        << (c.clicolor ? c.clicolor : "-") << " " << c.tty;
  }
}

}  // namespace
}  // namespace corbel::console

namespace corbel::console {
namespace {

// The process's logging, installed once, at the level a case asks for.
void use_log_level(logging::LevelFilter level) {
  static auto handle = logging::setup_logging(level);
  logging::update_logging_level(handle, level);
}

// Outside a terminal the spinner's texts are plain lines on standard error, once each however
// long it ticks.
TEST(Spinner, WritesItsTextsAsPlainLinesWhenStderrIsNotATerminal) {
  if (::isatty(2)) GTEST_SKIP() << "standard error is a terminal here";
  ::testing::internal::CaptureStderr();
  {
    auto spinner = new_spinner("Fetching sf data");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // a few ticks
    spinner->finish_with_message("Fetching sf data took 0.3 seconds");
  }
  { auto unfinished = new_spinner("Applying changes"); }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Fetching sf data\nFetching sf data took 0.3 seconds\nApplying changes\n");
}

// A line written while a spinner is drawn clears the spinner's line first and draws it again
// below, so that neither lands on the other; a spinner left unfinished ends its line.
TEST(Spinner, ALineWrittenWhileItIsDrawnGoesOnALineOfItsOwn) {
  int master = -1;
  int slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  std::fflush(stderr);
  const int saved = ::dup(2);
  ASSERT_GE(saved, 0);
  ::dup2(slave, 2);
  {
    auto spinner = new_spinner("Fetching sf data");
    write_line(stderr, "translate users: starting");
    spinner->finish_with_message("Fetching sf data took 0.1 seconds");
  }
  // One left unfinished (an error on its way) ends its line for what comes next.
  { auto unfinished = new_spinner("Fetching tab data"); }
  std::fflush(stderr);
  ::dup2(saved, 2);
  ::close(saved);
  ::close(slave);
  std::string shown;
  char buffer[4096];
  for (;;) {
    pollfd ready{.fd = master, .events = POLLIN, .revents = 0};
    if (::poll(&ready, 1, 200) <= 0) break;
    const ssize_t got = ::read(master, buffer, sizeof buffer);
    if (got <= 0) break;
    shown.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(master);
  const auto line = shown.find("\r\x1b[2Ktranslate users: starting\r\n");
  ASSERT_NE(line, std::string::npos) << shown;
  EXPECT_NE(shown.find("Fetching sf data", 0), std::string::npos);
  EXPECT_LT(shown.find("Fetching sf data"), line) << shown;
  // Drawn again after the line, and finished there.
  EXPECT_NE(shown.find("Fetching sf data\r", line), std::string::npos) << shown;
  EXPECT_NE(shown.find("Fetching sf data took 0.1 seconds\r\n", line), std::string::npos) << shown;
  EXPECT_TRUE(shown.ends_with("Fetching tab data\r\n")) << shown;
}

// Step lines are debug events on standard error: shown while the log filter lets debug events
// through, quiet at the default level; messages are always shown, on standard error too.
// Standard output stays for what a command answers.
TEST(ConsoleReporter, StepLinesFollowTheLogLevel) {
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
    ConsoleReporter console;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    progress::Step step(console, "new graph");
    step.done();
    console.message("Unable to find connector tab");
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
TEST(ConsoleReporter, UnwoundStepsDebugLinesAndMessages) {
  use_log_level(logging::LevelFilter::Debug);
  ConsoleReporter console;
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  try {
    progress::Step step(console, "Add nodes");
    console.debug_line("[src/x.cpp:1] &data.len() = 3");
    console.message("Unable to find connector tab");
    throw std::runtime_error("merge failed");
  } catch (const std::runtime_error&) {
  }
  console.end_step("direct", std::chrono::milliseconds(2), progress::StepEnd::Completed);
  std::string err = ::testing::internal::GetCapturedStderr();
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "");
  EXPECT_TRUE(err.starts_with("Add nodes: starting\n")) << err;
  EXPECT_TRUE(err.ends_with("Unable to find connector tab\ndirect: 2ms\n")) << err;

  use_log_level(logging::LevelFilter::Info);
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  console.debug_line("[src/x.cpp:1] &data.len() = 3");
  console.end_step("direct", std::chrono::milliseconds(2), progress::StepEnd::Completed);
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
}  // namespace corbel::console
