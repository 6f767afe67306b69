#include "common/worker_pool.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace corbel::concurrency {
namespace {

// Counts the tasks running at once and keeps the highest count seen.
struct RunningTasks {
  std::atomic<int> now{0};
  std::atomic<int> peak{0};

  void enter() {
    const int current = ++now;
    int seen = peak.load();
    while (current > seen && !peak.compare_exchange_weak(seen, current)) {
    }
  }
  void leave() { --now; }
};

TEST(WorkerPool, EveryTaskRunsAndEachOutcomeSitsAtItsInputPosition) {
  WorkerPool pool(4);
  std::vector<std::function<int()>> tasks;
  for (int i = 0; i < 30; ++i) {
    // Early tasks take longest, so they finish last; every fourth task fails.
    tasks.push_back([i]() -> int {
      std::this_thread::sleep_for(std::chrono::microseconds(200 * (30 - i)));
      if (i % 4 == 0) throw std::runtime_error("task " + std::to_string(i));
      return i * 10;
    });
  }
  const auto outcomes = pool.run_all(8, std::move(tasks));
  ASSERT_EQ(outcomes.size(), 30u);
  for (int i = 0; i < 30; ++i) {
    if (i % 4 == 0) {
      ASSERT_FALSE(outcomes[i].ok()) << i;
      try {
        std::rethrow_exception(outcomes[i].error);
      } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "task " + std::to_string(i));
      }
    } else {
      EXPECT_EQ(outcomes[i].get(), i * 10);
    }
  }
}

// The limit holds per call, the calling thread included, and calls from several threads share
// the workers without either going past its own limit.
TEST(WorkerPool, NoCallHasMoreThanItsLimitInFlight) {
  WorkerPool pool(6);
  const struct {
    std::size_t limit;
    int tasks;
  } cases[] = {{1, 10}, {3, 40}, {7, 40}, {50, 12}};
  for (const auto& c : cases) {
    RunningTasks first;
    RunningTasks second;
    auto call = [&pool, &c](RunningTasks& count) {
      std::vector<int> inputs(c.tasks);
      return pool.map_all(c.limit, inputs, [&count](int) {
        count.enter();
        std::this_thread::sleep_for(std::chrono::microseconds(300));
        count.leave();
      });
    };
    std::thread other([&] { call(second); });
    const auto outcomes = call(first);
    other.join();
    EXPECT_EQ(outcomes.size(), static_cast<std::size_t>(c.tasks));
    EXPECT_LE(first.peak.load(), static_cast<int>(c.limit)) << c.limit;
    EXPECT_LE(second.peak.load(), static_cast<int>(c.limit)) << c.limit;
    EXPECT_EQ(first.now.load(), 0);
    EXPECT_EQ(second.now.load(), 0);
  }
}

// A call made from inside a task, with every worker busy in the same way, runs on its caller
// instead of waiting for a worker that never comes free; without workers everything runs on the
// caller.
TEST(WorkerPool, CallsFromInsideTasksFinishWhenEveryWorkerIsBusy) {
  for (const std::size_t threads : {std::size_t{0}, std::size_t{1}, std::size_t{3}}) {
    WorkerPool pool(threads);
    std::atomic<int> inner{0};
    std::vector<std::function<int()>> outer;
    for (int i = 0; i < 6; ++i) {
      outer.push_back([&pool, &inner, i] {
        std::vector<std::function<int()>> parts;
        for (int j = 0; j < 5; ++j) {
          parts.push_back([&inner, i, j] {
            ++inner;
            return i * 100 + j;
          });
        }
        int sum = 0;
        for (const auto& outcome : pool.run_all(3, std::move(parts))) sum += outcome.get();
        return sum;
      });
    }
    const auto outcomes = pool.run_all(6, std::move(outer));
    for (int i = 0; i < 6; ++i) EXPECT_EQ(outcomes[i].get(), i * 500 + 10) << threads;
    EXPECT_EQ(inner.load(), 30) << threads;
  }
}

// A call returns only after every task it started has ended, even when one of them fails early
// while the others are still running.
TEST(WorkerPool, ACallReturnsOnlyOnceNoneOfItsTasksRuns) {
  WorkerPool pool(5);
  RunningTasks running;
  std::atomic<int> finished{0};
  std::vector<std::function<void()>> tasks;
  tasks.push_back([] { throw std::runtime_error("first"); });
  for (int i = 0; i < 20; ++i) {
    tasks.push_back([&] {
      running.enter();
      std::this_thread::sleep_for(std::chrono::microseconds(500));
      ++finished;
      running.leave();
    });
  }
  const auto outcomes = pool.run_all(6, std::move(tasks));
  EXPECT_EQ(running.now.load(), 0);
  EXPECT_EQ(finished.load(), 20);
  EXPECT_FALSE(outcomes[0].ok());
  EXPECT_EQ(std::count_if(outcomes.begin(), outcomes.end(), [](const auto& o) { return o.ok(); }),
            20);
}

}  // namespace
}  // namespace corbel::concurrency
