#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/concurrency.hpp"

namespace corbel::concurrency {
namespace {

using namespace std::chrono_literals;

// Counts tasks in flight and remembers the largest number seen at once.
struct InFlightCounter {
  std::atomic<int> now{0};
  std::atomic<int> peak{0};
  void enter() {
    int n = ++now;
    int seen = peak.load();
    while (n > seen && !peak.compare_exchange_weak(seen, n)) {
    }
  }
  void leave() { --now; }
};

TEST(BoundedRun, ResultsComeBackInInputOrderWhateverTheFinishingOrder) {
  std::vector<std::function<int()>> tasks;
  for (int i = 0; i < 12; ++i) {
    // Early tasks take longest, so they finish last.
    tasks.push_back([i] {
      std::this_thread::sleep_for(std::chrono::milliseconds(2 * (12 - i)));
      return i * 10;
    });
  }
  auto results = run_bounded<int>(4, std::move(tasks));
  std::vector<int> expected;
  for (int i = 0; i < 12; ++i) expected.push_back(i * 10);
  EXPECT_EQ(results, expected);
}

TEST(BoundedRun, MapKeepsInputOrderAndHandlesMoveOnlyResults) {
  std::vector<std::string> inputs = {"a", "bb", "ccc", "dddd", "eeeee"};
  auto results = map_bounded(
      2, inputs, [](const std::string& s) { return std::make_unique<std::size_t>(s.size()); });
  ASSERT_EQ(results.size(), inputs.size());
  for (std::size_t i = 0; i < inputs.size(); ++i) EXPECT_EQ(*results[i], inputs[i].size());
}

TEST(BoundedRun, EmptyInputRunsNothing) {
  EXPECT_TRUE(run_bounded<int>(3, {}).empty());
  std::vector<int> none;
  int calls = 0;
  for_each_bounded(3, none, [&](int) { ++calls; });
  EXPECT_EQ(calls, 0);
}

class BoundOnInFlight : public ::testing::TestWithParam<std::size_t> {};

TEST_P(BoundOnInFlight, NeverExceedsTheLimitAndUsesIt) {
  const std::size_t limit = GetParam();
  const int bound = static_cast<int>(std::max<std::size_t>(limit, 1));
  InFlightCounter counter;
  std::vector<int> inputs(3 * bound + 1);
  std::atomic<int> done{0};
  for_each_bounded(limit, inputs, [&](int) {
    counter.enter();
    // Hold the first tasks until `bound` of them run at once; a helper that ran fewer in parallel
    // would leave them waiting until the deadline and the peak below the bound.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (counter.peak.load() < bound && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(1ms);
    }
    counter.leave();
    ++done;
  });
  EXPECT_EQ(done.load(), 3 * bound + 1);
  EXPECT_EQ(counter.peak.load(), bound);
}

// Limit 0 behaves as 1 instead of hanging; 20 is the Snowflake fetch limit.
INSTANTIATE_TEST_SUITE_P(Limits, BoundOnInFlight, ::testing::Values(0, 1, 3, 5, 20));

TEST(BoundedRun, FirstExceptionIsRethrownAfterRunningTasksFinish) {
  std::atomic<int> started{0};
  std::atomic<int> ended{0};
  std::atomic<bool> first_thrown{false};
  std::vector<std::function<void()>> tasks;
  // Task 0 fails at once; task 1, when it runs beside it, fails later; slow tasks running beside
  // them must end before the call returns.
  tasks.push_back([&] {
    ++started;
    ++ended;
    first_thrown = true;
    throw std::runtime_error("first");
  });
  tasks.push_back([&] {
    ++started;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!first_thrown && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(1ms);
    }
    std::this_thread::sleep_for(30ms);
    ++ended;
    throw std::runtime_error("second");
  });
  for (int i = 0; i < 22; ++i) {
    tasks.push_back([&] {
      ++started;
      const auto deadline = std::chrono::steady_clock::now() + 5s;
      while (!first_thrown && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
      }
      std::this_thread::sleep_for(20ms);
      ++ended;
    });
  }
  try {
    run_bounded(4, std::move(tasks));
    FAIL() << "expected an exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "first");
  }
  // Whatever was started has ended by the time the exception arrives.
  EXPECT_EQ(ended.load(), started.load());
  // After the failure no further tasks were started: at most the four taken at the start.
  EXPECT_LE(started.load(), 4);
}

TEST(BoundedRun, FailureOfTheLastTaskStillReturnsNoPartialResult) {
  std::vector<std::function<int()>> tasks;
  for (int i = 0; i < 5; ++i) tasks.push_back([i] { return i; });
  tasks.push_back([]() -> int { throw std::logic_error("broken"); });
  EXPECT_THROW(run_bounded<int>(2, std::move(tasks)), std::logic_error);
}

}  // namespace
}  // namespace corbel::concurrency
