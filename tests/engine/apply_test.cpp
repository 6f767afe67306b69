// The engine's apply against in-memory connectors: the results, an error that stops the run, and
// a stop request before and while changes are being sent.

#include "engine/apply.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <latch>
#include <set>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "common/error.hpp"
#include "engine_project.hpp"

namespace corbel::engine {
namespace {

using core::connectors::ApplyProgress;
using core::connectors::ApplyResult;
using core::connectors::LocalConnectorDiffs;
using fixtures::EngineProject;
using ::testing::ElementsAre;

// A fake connector that sends its changes one by one through the progress: the changes whose plan
// line is in `failing` fail, the others succeed.
class CountingConnector : public test::FakeConnector {
 public:
  // Records the diffs before it can throw, so `applied` shows that the connector was reached even
  // when it fails as a whole.
  ApplyResult apply_changes(const LocalConnectorDiffs& diffs,
                            ApplyProgress& progress) const override {
    applied.push_back(diffs);
    // Thrown before add_planned, so a connector that cannot apply at all leaves every count at
    // zero; the error case expects kNone for "b" because of this.
    if (apply_error) throw Error(*apply_error);
    // One line per change, such as "user alice" or "group viewers"; these texts are what `failing`
    // is matched against.
    const auto lines = plan_lines(diffs);
    progress.add_planned(lines.size());
    std::size_t failed = 0;
    for (const auto& line : lines) {
      // A refused start ends the loop, so the remaining lines count as planned but neither as sent
      // nor as failed.
      if (!progress.start_one()) break;
      if (failing.contains(line)) {
        progress.failed_one();
        ++failed;
      } else {
        progress.succeeded_one();
      }
    }
    return {.summary = std::to_string(lines.size() - failed) + " ok", .failed = failed};
  }

  // Holds whole plan lines, compared exactly; an entry that equals no line of the diffs has no
  // effect.
  std::set<std::string> failing;
};

// Changes of one user and one group for a connector.
LocalConnectorDiffs changes(const std::string& user, const std::string& group) {
  // Always yields two changes, a user entry and a group removal. The expected counts below
  // (planned = 2) rest on that number.
  LocalConnectorDiffs diffs;
  diffs.users.push_back({});
  diffs.users.back().user = user;
  diffs.groups.push_back({.group = group,
                          .details = core::connectors::LocalGroupDiffDetails(
                              core::connectors::LocalGroupDiffDetails::Remove{})});
  return diffs;
}

// The vectors are indexed by connector position, so each needs three entries in the order a, b, c;
// the test reads them without a bounds check.
struct ResultCase {
  const char* label;
  std::map<std::string, std::set<std::string>> failing;  // per connector
  std::optional<std::string> error_on;                   // a connector that cannot apply at all
  std::vector<bool> started;                             // a, b, c
  std::vector<std::optional<ApplyResult>> results;       // a, b, c
  std::vector<ApplyProgress::Counts> counts;             // a, b, c
  std::size_t failed;
  std::string error;  // empty: none
};

// Adds a third connector "c" to the project data and installs the factory in the constructor, so
// both are in place before the test body calls open(). The factory reads the case through
// GetParam(), which gives each connector its own failing lines.
class ApplyResults : public EngineProject, public ::testing::WithParamInterface<ResultCase> {
 protected:
  ApplyResults() {
    data_["c"] = {};
    make_ = [this](const std::string& name) {
      auto connector = std::make_unique<CountingConnector>();
      if (auto it = GetParam().failing.find(name); it != GetParam().failing.end()) {
        connector->failing = it->second;
      }
      // An empty optional equals no name, so cases with std::nullopt give no connector an error.
      if (GetParam().error_on == name) connector->apply_error = "cannot reach " + name;
      return connector;
    };
  }
};

// Runs one case through apply and compares the outcome connector by connector. A connector that
// never started must still have its entry, which is why three are expected even when the run ends
// at "b".
TEST_P(ApplyResults, EachConnectorInTurnWithItsCountsAndResult) {
  const auto& c = GetParam();
  auto project = open();
  const LocalDiffs local = {{"a", changes("alice", "analysts")},
                            {"b", changes("bob", "admins")},
                            {"c", changes("carol", "viewers")}};
  // A default stop token can never be asked to stop, so `stopped` must stay false here.
  const auto outcome = apply(project, local, {.stop = {}, .grace = std::chrono::milliseconds(0)});
  EXPECT_TRUE(outcome.complete);
  EXPECT_FALSE(outcome.stopped);
  EXPECT_EQ(outcome.in_flight, nullptr);
  ASSERT_EQ(outcome.connectors.size(), 3U);
  for (std::size_t i = 0; i < 3; ++i) {
    const auto& connector = outcome.connectors[i];
    EXPECT_EQ(connector.connector, std::string(1, static_cast<char>('a' + i)));
    EXPECT_EQ(connector.started, c.started[i]) << connector.connector;
    EXPECT_EQ(connector.result, c.results[i]) << connector.connector;
    EXPECT_EQ(connector.counts, c.counts[i]) << connector.connector;
  }
  EXPECT_EQ(outcome.failed(), c.failed);
  // The null check has to come first: rethrowing a null exception pointer is undefined.
  if (c.error.empty()) {
    EXPECT_EQ(outcome.error, nullptr);
  } else {
    EXPECT_EQ(error_of([&] { std::rethrow_exception(outcome.error); }), c.error);
  }
}

// Fits both a connector that threw before planning and one that was never started; `started` tells
// the two apart.
const ApplyProgress::Counts kNone{};
const ApplyProgress::Counts kTwoOk{.planned = 2, .sent = 2, .succeeded = 2, .failed = 0};
const ApplyProgress::Counts kOneFailed{.planned = 2, .sent = 2, .succeeded = 1, .failed = 1};

// In the second case the total is 1 + 0 + 1 = 2 and `error` stays null, since a failed change does
// not end the run. In the third, "a" keeps its result, "b" has started without one, "c" never
// starts, and the total is 0 because the thrown error is not counted as a failed change.
INSTANTIATE_TEST_SUITE_P(
    Cases, ApplyResults,
    ::testing::Values(
        ResultCase{"all_succeed",
                   {},
                   std::nullopt,
                   {true, true, true},
                   {ApplyResult{"2 ok", 0}, ApplyResult{"2 ok", 0}, ApplyResult{"2 ok", 0}},
                   {kTwoOk, kTwoOk, kTwoOk},
                   0,
                   ""},
        ResultCase{"failed_changes_are_counted_not_thrown",
                   {{"a", {"user alice"}}, {"c", {"group viewers"}}},
                   std::nullopt,
                   {true, true, true},
                   {ApplyResult{"1 ok", 1}, ApplyResult{"2 ok", 0}, ApplyResult{"1 ok", 1}},
                   {kOneFailed, kTwoOk, kOneFailed},
                   2,
                   ""},
        ResultCase{"an_error_stops_the_later_connectors",
                   {},
                   "b",
                   {true, true, false},
                   {ApplyResult{"2 ok", 0}, std::nullopt, std::nullopt},
                   {kTwoOk, kNone, kNone},
                   0,
                   "cannot reach b"}),
    [](const auto& info) { return std::string(info.param.label); });

// The valid changes for "a" stand beside the unknown name on purpose: that "a" received nothing
// shows the names are checked before any connector is called.
TEST_F(EngineProject, AnApplyForAConnectorTheProjectLacksIsRefusedBeforeAnythingIsSent) {
  auto project = open();
  EXPECT_EQ(error_of([&] {
              apply(project, {{"a", changes("alice", "analysts")}, {"ghost", {}}}, {});
            }),
            "the changes concern the connector ghost, which this project does not have");
  EXPECT_TRUE(
      dynamic_cast<const test::FakeConnector&>(*project.connectors.at("a")).applied.empty());
}

// With nothing in flight the outcome is complete as well as stopped, and the connector is still
// listed, unstarted and without a result.
TEST_F(EngineProject, AStopRequestedBeforehandStartsNoConnector) {
  auto project = open();
  std::stop_source stop;
  stop.request_stop();
  const auto outcome = apply(project, {{"a", changes("alice", "analysts")}},
                             {.stop = stop.get_token(), .grace = std::chrono::minutes(10)});
  EXPECT_TRUE(outcome.complete);
  EXPECT_TRUE(outcome.stopped);
  ASSERT_EQ(outcome.connectors.size(), 1U);
  EXPECT_FALSE(outcome.connectors[0].started);
  EXPECT_FALSE(outcome.connectors[0].result);
}

// A connector that sends its first change, says so, waits until the apply is stopped, and then
// holds its answer until it is let go.
class HeldConnector : public test::FakeConnector {
 public:
  // Keeps references only, so both latches must outlive the connector and any apply still running
  // in it.
  HeldConnector(std::latch& sent, std::latch& release) : sent_(sent), release_(release) {}

  ApplyResult apply_changes(const LocalConnectorDiffs& diffs,
                            ApplyProgress& progress) const override {
    progress.add_planned(plan_lines(diffs).size());
    // Counted down only after the change has started, so a stop that waits on this latch always
    // finds exactly one change sent.
    if (progress.start_one()) sent_.count_down();
    while (!progress.stop_requested()) std::this_thread::yield();
    release_.wait();
    // Reported only after the release; until then the change is sent with its answer unknown.
    progress.succeeded_one();
    return {.summary = "held", .failed = 0};
  }

 private:
  std::latch& sent_;
  std::latch& release_;
};

// Lets the held connector go when the apply says it is stopping.
class ReleasingHooks final : public ApplyHooks {
 public:
  explicit ReleasingHooks(std::latch& release) : release_(release) {}
  // May run only once per latch of 1, since counting a latch below zero is undefined.
  void stopping() override {
    ++calls;
    release_.count_down();
  }
  int calls = 0;

 private:
  std::latch& release_;
};

struct StopCase {
  const char* label;
  // Whether the connector is let go while the apply waits (by the stopping hook), or only after
  // the apply has returned.
  bool released_while_waiting;
  bool complete;
};

class ApplyStoppedWhileSending : public EngineProject,
                                 public ::testing::WithParamInterface<StopCase> {};

// The first connector signals `sent`, the stopper thread then requests the stop, and the hook
// either releases the connector or leaves it held past the grace.
TEST_P(ApplyStoppedWhileSending, SendsNothingMoreAndReportsWhatWasSent) {
  const auto& c = GetParam();
  // Declared before the project and the outcome, so the latches are destroyed after everything
  // that refers to them.
  std::latch sent(1);
  std::latch release(1);
  // The return type is spelled out because the two branches return pointers to different classes.
  make_ = [&](const std::string& name) -> std::unique_ptr<core::connectors::Connector> {
    if (name == "a") return std::make_unique<HeldConnector>(sent, release);
    return std::make_unique<test::FakeConnector>();
  };
  auto project = open();
  const LocalDiffs local = {{"a", changes("alice", "analysts")}, {"b", changes("bob", "admins")}};
  std::stop_source stop;
  std::jthread stopper([&] {
    sent.wait();
    stop.request_stop();
  });
  // Nobody waits on this latch, so the hook that counts it down records the call but leaves the
  // connector held.
  std::latch unused(1);
  ReleasingHooks releasing(release);
  ReleasingHooks counting(unused);
  ApplyHooks& hooks = c.released_while_waiting ? static_cast<ApplyHooks&>(releasing) : counting;
  // Ten minutes is only an upper bound, as the hook lets the connector answer at once; a grace of
  // zero makes apply return while the change is still in flight.
  auto outcome =
      apply(project, local,
            {.stop = stop.get_token(),
             .grace = c.released_while_waiting ? std::chrono::milliseconds(std::chrono::minutes(10))
                                               : std::chrono::milliseconds(0)},
            hooks);
  EXPECT_EQ(releasing.calls + counting.calls, 1) << "the stop is announced once";
  EXPECT_TRUE(outcome.stopped);
  EXPECT_EQ(outcome.complete, c.complete);
  EXPECT_EQ(outcome.in_flight != nullptr, !c.complete);
  ASSERT_EQ(outcome.connectors.size(), 2U);
  EXPECT_TRUE(outcome.connectors[0].started);
  // Of 2 planned changes 1 was sent, leaving 1 not sent. The sent one is unknown only while its
  // answer is held: 0 when complete, 1 otherwise.
  EXPECT_EQ(outcome.connectors[0].counts.planned, 2U);
  EXPECT_EQ(outcome.connectors[0].counts.sent, 1U);
  EXPECT_EQ(outcome.connectors[0].counts.not_sent(), 1U);
  EXPECT_EQ(outcome.connectors[0].counts.unknown(), c.complete ? 0U : 1U);
  EXPECT_EQ(outcome.connectors[0].result.has_value(), c.complete);
  EXPECT_FALSE(outcome.connectors[1].started);
  EXPECT_TRUE(
      dynamic_cast<const test::FakeConnector&>(*project.connectors.at("b")).applied.empty());
  // The release must precede the reset, or dropping the outcome would wait for a connector that is
  // itself waiting on the latch. In the complete case the hook has already counted the latch down
  // to zero, so it must not be done again.
  if (!c.complete) {
    // The changes still in flight end once the connector is let go; dropping the outcome waits
    // for them.
    release.count_down();
    outcome = {};
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ApplyStoppedWhileSending,
                         ::testing::Values(StopCase{"answered_within_the_grace", true, true},
                                           StopCase{"still_in_flight_after_the_grace", false,
                                                    false}),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace corbel::engine
