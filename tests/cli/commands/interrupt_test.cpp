// Stopping on SIGINT and SIGTERM: the handler's write reaches the stopping instance only, also
// when it comes late, from a handler that was still running on another thread as its
// StopOnSignals ended.

#include "cli/commands/interrupt.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <optional>
#include <thread>

namespace corbel::cli {
namespace {
// The test program's own write() below stands for the moment between the handler's load of the
// descriptor and its write: once armed, it holds one write of the thread that asked for it until
// released.
thread_local bool hold_writes_of_this_thread = false;
std::atomic<bool> hold_write{false};
std::atomic<bool> write_held{false};
std::atomic<bool> write_released{false};
}  // namespace
}  // namespace corbel::cli

// Every write() of this test program comes here.
extern "C" ssize_t write(int fd, const void* data, size_t size) {
  using namespace corbel::cli;
  if (hold_writes_of_this_thread && hold_write.exchange(false)) {
    write_held.store(true);
    while (!write_released.load()) ::sched_yield();
  }
  return ::syscall(SYS_write, fd, data, size);
}

namespace corbel::cli {
namespace {

using namespace std::chrono_literals;

bool eventually(const std::atomic<bool>& flag, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!flag.load() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  return flag.load();
}

bool stopped_within(const std::stop_token& token, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!token.stop_requested() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(5ms);
  }
  return token.stop_requested();
}

TEST(StopOnSignals, AHandlerThatWritesLateReachesNothingOpenedSince) {
  // A run before this one (--gtest_repeat) left the hold released.
  write_held.store(false);
  write_released.store(false);
  std::FILE* opened_since = nullptr;
  {
    std::optional<StopOnSignals> first(std::in_place);
    // The signal is handled on a thread of its own, held just before its write.
    std::atomic<bool> ready{false};
    std::atomic<bool> handled{false};
    std::thread receiver([&] {
      hold_writes_of_this_thread = true;
      ready.store(true);
      while (!handled.load()) ::sched_yield();
    });
    while (!ready.load()) std::this_thread::yield();
    hold_write.store(true);
    const bool sent = ::pthread_kill(receiver.native_handle(), SIGINT) == 0;
    const bool held = sent && eventually(write_held, 10s);
    // Meanwhile the command ends, and the process opens a file under the lowest free number.
    first.reset();
    opened_since = std::tmpfile();
    write_released.store(true);
    handled.store(true);
    receiver.join();
    ASSERT_TRUE(held);
    ASSERT_NE(opened_since, nullptr);
  }
  struct stat written {};
  ASSERT_EQ(::fstat(::fileno(opened_since), &written), 0);
  EXPECT_EQ(written.st_size, 0) << "the late write landed in a file opened since";
  std::fclose(opened_since);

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
