// The staged apply runner: lists in turn, the order outcomes are gone through, the counts and the
// stop.
#include "core/connectors/staged_apply.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "common/error.hpp"

namespace corbel::core::connectors {
namespace {

// Two lists: list 0 holds "a0" (slow, fails) and "a1" (quick), list 1 holds "b0" (succeeds).
// With two in flight, "a1" ends before "a0".
struct StagedFixture {
  // Also the source of each change's name: StagedChange{0, 1} is "a1" and {1, 0} is "b0".
  std::vector<std::vector<std::string>> lists = {{"a0", "a1"}, {"b0"}};
  // Holds only changes whose send succeeded, since "a0" throws before it would be added. A
  // non-empty list therefore tells "a0" that "a1" has ended.
  std::vector<std::string> sent;
  std::vector<std::string> gone_through;
  // Guards sent, which two sends may touch at the same time.
  std::mutex mutex;

  // The callbacks capture this, so the fixture must outlive the run that uses them.
  StagedApply apply(FailureOrder order) {
    return {
        .in_flight = 2,
        .failure_order = order,
        .name = [this](StagedChange at) { return lists[at.list][at.index]; },
        .send =
            [this](StagedChange at, std::size_t) {
              const std::string& what = lists[at.list][at.index];
              if (what == "a0") {
                // Ends after "a1" has ended.
                for (int i = 0; i < 2500; ++i) {
                  {
                    // The inner block releases the lock before the sleep; held through it, the
                    // lock would keep "a1" from recording its end.
                    std::lock_guard lock(mutex);
                    if (!sent.empty()) break;
                  }
                  // 2500 waits of 2 ms bound the wait to about 5 seconds, so a runner that sent
                  // one change at a time would fail the test rather than hang it.
                  std::this_thread::sleep_for(std::chrono::milliseconds(2));
                }
                throw Error("a0 failed");
              }
              std::lock_guard lock(mutex);
              sent.push_back(what);
            },
        .succeeded = [this](StagedChange at) { gone_through.push_back(lists[at.list][at.index]); },
        .failed =
            [this](StagedChange at, const std::exception_ptr&) {
              gone_through.push_back("failed " + lists[at.list][at.index]);
            },
    };
  }
};

// The order asked for matters only within a list. "b0" comes last in both cases because list 0 is
// gone through before list 1.
TEST(StagedApply, GoesThroughEachListsOutcomesInTheOrderAsked) {
  const struct {
    FailureOrder order;
    std::vector<std::string> gone_through;
  } cases[] = {
      {FailureOrder::Listed, {"failed a0", "a1", "b0"}},
      {FailureOrder::Finished, {"a1", "failed a0", "b0"}},
  };
  for (const auto& c : cases) {
    // Each case needs a new fixture: names left in sent would let "a0" end at once and lose the
    // forced order.
    StagedFixture fixture;
    ApplyProgress progress;
    // The runner is given only the list sizes, 2 and 1, and reaches the contents through the
    // callbacks.
    const auto counts = run_staged_apply({2, 1}, fixture.apply(c.order), progress);
    EXPECT_EQ(fixture.gone_through, c.gone_through);
    EXPECT_EQ(counts.successful, 2u);
    EXPECT_EQ(counts.failed, 1u);
    // A failed change was still sent, so sent is 2 + 1 = 3.
    EXPECT_EQ(progress.counts(),
              (ApplyProgress::Counts{.planned = 3, .sent = 3, .succeeded = 2, .failed = 1}));
    EXPECT_EQ(progress.names().failed, std::vector<std::string>{"a0"});
  }
}

// The record of each change as it ends carries, for a failed one, its error with every cause.
TEST(StagedApply, TheRecordOfAFailedChangeCarriesItsError) {
  std::vector<std::string> told;
  ApplyProgress progress(
      {}, [&](const std::string& text, ApplyProgress::Ending ending, const std::string& reason) {
        if (ending != ApplyProgress::Ending::NotSent) told.push_back(text + " | " + reason);
      });
  // The callbacks for succeeded and failed are left unset, which the runner accepts. One change in
  // flight keeps the records in list order.
  const StagedApply apply{
      .in_flight = 1,
      .name = [](StagedChange at) { return at.index == 0 ? std::string("a0") : "a1"; },
      .send =
          [](StagedChange at, std::size_t) {
            if (at.index != 0) return;
            try {
              throw Error("422 Unprocessable Entity");
            } catch (...) {
              // Nests the error being handled, so it has to be called inside the catch block. The
              // reason then joins both messages with a colon, outermost first.
              std::throw_with_nested(Error("failed statement"));
            }
          },
  };
  run_staged_apply({2}, apply, progress);
  // The success is recorded as well, with an empty reason after the separator.
  EXPECT_EQ(told,
            (std::vector<std::string>{"a0 | failed statement: 422 Unprocessable Entity", "a1 | "}));
}

TEST(StagedApply, AStopBeforeTheRunStartsNothing) {
  std::stop_source stop;
  // The stop is requested before the run, so even the first change must not start.
  stop.request_stop();
  ApplyProgress progress(stop.get_token());
  StagedFixture fixture;
  const auto counts = run_staged_apply({2, 1}, fixture.apply(FailureOrder::Listed), progress);
  // Both counts are unsigned, so a sum of 0 means each is 0.
  EXPECT_EQ(counts.successful + counts.failed, 0u);
  EXPECT_TRUE(fixture.sent.empty());
  // Planned covers the whole run, 2 + 1 = 3, even when nothing is sent.
  EXPECT_EQ(progress.counts().planned, 3u);
  EXPECT_EQ(progress.counts().sent, 0u);
}

}  // namespace
}  // namespace corbel::core::connectors
