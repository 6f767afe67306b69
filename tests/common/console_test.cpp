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

}  // namespace
}  // namespace corbel::console
