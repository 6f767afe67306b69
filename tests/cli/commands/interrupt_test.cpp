// Stopping on SIGINT and SIGTERM: the handler's write reaches the stopping instance only, also
// when it comes late, from a handler that was still running on another thread as its
// StopOnSignals ended.

#include "cli/commands/interrupt.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <thread>

namespace corbel::cli {
namespace {

using namespace std::chrono_literals;

bool stopped_within(const std::stop_token& token, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!token.stop_requested() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(5ms);
  }
  return token.stop_requested();
}

TEST(StopOnSignals, AHandlerThatWritesLateReachesNothingOpenedSince) {
  struct sigaction installed {};
  {
    const StopOnSignals first;
    ASSERT_EQ(::sigaction(SIGINT, nullptr, &installed), 0);
    ASSERT_NE(installed.sa_handler, SIG_DFL);
  }
  // Descriptors opened once it ended take the lowest free numbers, those it may have closed.
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_NONBLOCK | O_CLOEXEC), 0);
  // What a handler running on another thread does as it finishes after the end.
  installed.sa_handler(SIGINT);
  char byte = 0;
  EXPECT_EQ(::read(ends[0], &byte, 1), -1) << "the late write landed in a pipe opened since";
  ::close(ends[0]);
  ::close(ends[1]);

  // Nor does it stop the next one; a signal of its own does.
  const StopOnSignals next;
  EXPECT_FALSE(stopped_within(next.token(), 200ms));
  EXPECT_EQ(next.signal(), 0);
  ASSERT_EQ(::raise(SIGINT), 0);
  EXPECT_TRUE(stopped_within(next.token(), 5000ms));
  EXPECT_EQ(next.signal(), SIGINT);
}

}  // namespace
}  // namespace corbel::cli
