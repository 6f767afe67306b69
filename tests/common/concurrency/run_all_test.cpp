/*
 * Checks the bounded runners that carry on after a failure: whatever a task returns or throws is
 * stored in an Outcome at the index of its input. Tasks note their progress in locals captured by
 * reference, and the checks read these once the call has returned with every outcome filled in.
 * The same rules are tried with one worker, with several, with empty input and with tasks that all
 * fail.
 */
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

// The message of a failed outcome's exception; empty for a success.
template <class T>
std::string message_of(const Outcome<T>& outcome) {
  if (outcome.ok()) return {};
  try {
    // An exception_ptr gives no direct access to its message, so it is thrown again and caught. It
    // must not be null, hence the early return above. Anything not derived from std::exception
    // passes through to the caller.
    std::rethrow_exception(outcome.error);
  } catch (const std::exception& e) {
    return e.what();
  }
}

TEST(RunAll, EveryTaskRunsAndEachOutcomeSitsAtItsInputPosition) {
  std::atomic<int> ran{0};
  std::vector<std::function<int()>> tasks;
  for (int i = 0; i < 12; ++i) {
    // Early tasks take longest, so they finish last; every third task fails.
    tasks.push_back([i, &ran]() -> int {
      // Task 0 sleeps 24 ms and task 11 only 2 ms.
      std::this_thread::sleep_for(std::chrono::milliseconds(2 * (12 - i)));
      // Counted before the throw, so failing tasks are included in the 12.
      ++ran;
      if (i % 3 == 0) throw std::runtime_error("task " + std::to_string(i));
      return i * 10;
    });
  }
  const auto outcomes = run_all_bounded<int>(4, std::move(tasks));
  EXPECT_EQ(ran.load(), 12);
  ASSERT_EQ(outcomes.size(), 12u);
  for (int i = 0; i < 12; ++i) {
    const auto& outcome = outcomes[static_cast<std::size_t>(i)];
    if (i % 3 == 0) {
      EXPECT_FALSE(outcome.ok()) << i;
      EXPECT_FALSE(outcome.value.has_value()) << i;
      EXPECT_EQ(message_of(outcome), "task " + std::to_string(i));
      // For a failure get() rethrows the stored exception instead of returning a value.
      EXPECT_THROW(outcome.get(), std::runtime_error) << i;
    } else {
      EXPECT_TRUE(outcome.ok()) << i;
      EXPECT_EQ(outcome.get(), i * 10);
    }
  }
}

TEST(RunAll, AFailureStartsNoStopEvenWithOneWorker) {
  // With one worker the tasks run one after the other: a helper that stopped at the first
  // failure would never start the tasks after it.
  std::vector<int> order;
  std::vector<std::function<void()>> tasks;
  for (int i = 0; i < 6; ++i) {
    tasks.push_back([i, &order] {
      // The vector has no lock: this relies on the limit of 1 keeping tasks from overlapping, and
      // a higher limit would make it a data race. Recording before the throw puts 0 and 1 in the
      // list too.
      order.push_back(i);
      if (i < 2) throw std::logic_error("early " + std::to_string(i));
    });
  }
  const auto outcomes = run_all_bounded(1, std::move(tasks));
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
  ASSERT_EQ(outcomes.size(), 6u);
  EXPECT_EQ(message_of(outcomes[0]), "early 0");
  EXPECT_EQ(message_of(outcomes[1]), "early 1");
  for (std::size_t i = 2; i < outcomes.size(); ++i) {
    EXPECT_TRUE(outcomes[i].ok()) << i;
    EXPECT_NO_THROW(outcomes[i].get());
  }
}

TEST(RunAll, NonStandardExceptionsAreKeptToo) {
  std::vector<std::function<int()>> tasks = {[]() -> int { throw 42; }, [] { return 7; }};
  const auto outcomes = run_all_bounded<int>(2, std::move(tasks));
  ASSERT_EQ(outcomes.size(), 2u);
  // The int must come back with its own type. message_of would not help here, as its handler takes
  // only std::exception.
  EXPECT_THROW(outcomes[0].get(), int);
  EXPECT_EQ(outcomes[1].get(), 7);
}

TEST(RunAll, EmptyInputRunsNothing) {
  EXPECT_TRUE(run_all_bounded<int>(3, {}).empty());
  EXPECT_TRUE(run_all_bounded(3, std::vector<std::function<void()>>{}).empty());
  const std::vector<int> none;
  int calls = 0;
  // A callback without a result still produces a vector of outcomes, here with no entries.
  EXPECT_TRUE(map_all_bounded(3, none, [&](int) { ++calls; }).empty());
  EXPECT_EQ(calls, 0);
}

TEST(MapAll, KeepsInputOrderForMoveOnlyResultsAndForCallsWithoutResult) {
  const std::vector<std::string> inputs = {"a", "", "ccc", "", "eeeee"};
  auto sized = map_all_bounded(2, inputs, [](const std::string& s) {
    if (s.empty()) throw std::invalid_argument("empty input");
    // A unique_ptr cannot be copied, so the result has to be moved all the way into its outcome.
    return std::make_unique<std::size_t>(s.size());
  });
  ASSERT_EQ(sized.size(), inputs.size());
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    if (inputs[i].empty()) {
      EXPECT_EQ(message_of(sized[i]), "empty input") << i;
    } else {
      ASSERT_TRUE(sized[i].ok()) << i;
      // get() yields the unique_ptr and the star reads the length it holds, 3 for "ccc".
      EXPECT_EQ(*sized[i].get(), inputs[i].size());
    }
  }

  std::atomic<int> calls{0};
  const auto checked = map_all_bounded(3, inputs, [&](const std::string& s) {
    ++calls;
    if (s.empty()) throw std::invalid_argument("nothing to check");
  });
  EXPECT_EQ(calls.load(), 5);
  ASSERT_EQ(checked.size(), inputs.size());
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    // Positions 0, 2 and 4 succeed; the empty strings at 1 and 3 fail.
    EXPECT_EQ(checked[i].ok(), !inputs[i].empty()) << i;
  }
}

class RunAllBound : public ::testing::TestWithParam<std::size_t> {};

TEST_P(RunAllBound, NeverExceedsTheLimitAndUsesItWhileTasksFail) {
  const std::size_t limit = GetParam();
  const int bound = static_cast<int>(std::max<std::size_t>(limit, 1));
  std::atomic<int> now{0};
  std::atomic<int> peak{0};
  // More inputs than the bound leave room to exceed it: a limit of 5 gives 16 inputs, a limit of 0
  // gives 4.
  const std::vector<int> inputs(3 * static_cast<std::size_t>(bound) + 1);
  const auto outcomes = map_all_bounded(limit, inputs, [&](int) {
    const int n = ++now;
    int seen = peak.load();
    // Raises the peak to n unless another task has already stored as much. A failed exchange
    // reloads seen, so the comparison is repeated with the current peak.
    while (n > seen && !peak.compare_exchange_weak(seen, n)) {
    }
    // Hold the first tasks until `bound` of them run at once.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    // Waits on the peak, which never falls, rather than on now, which drops as soon as one task
    // leaves. The deadline turns too little parallelism into a failed check instead of a hang.
    while (peak.load() < bound && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(1ms);
    }
    // Has to precede the throw, which would skip it and leave finished tasks counted as running,
    // pushing the peak past the bound.
    --now;
    throw std::runtime_error("every task fails");
  });
  EXPECT_EQ(outcomes.size(), inputs.size());
  for (const auto& outcome : outcomes) EXPECT_FALSE(outcome.ok());
  EXPECT_EQ(peak.load(), bound);
}

// Limit 0 behaves as 1; 5 and 20 are the Snowflake apply and fetch limits.
INSTANTIATE_TEST_SUITE_P(Limits, RunAllBound, ::testing::Values(0, 1, 5, 20));

}  // namespace
}  // namespace corbel::concurrency
