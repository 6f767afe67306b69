// The workflow of `apply` against in-memory connectors: the fetch before, the apply of the changes
// the project then holds, and the fetch and diff after it; an interrupted apply and a failed
// closing fetch, each ending the workflow where the command relies on it.

#include "engine/apply_workflow.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "common/error.hpp"
#include "engine/events.hpp"
#include "engine_project.hpp"

namespace corbel::engine {
namespace {

using fixtures::EngineProject;

// A fake connector whose reads fail once `*reads_fail` is set.
class ReadsFailLaterConnector final : public test::FakeConnector {
 public:
  ReadsFailLaterConnector(ConnectorData data, const bool* reads_fail)
      : FakeConnector(std::move(data)), reads_fail_(reads_fail) {}
  ConnectorData get_data() const override {
    if (*reads_fail_) throw Error("platform gone");
    return FakeConnector::get_data();
  }

 private:
  const bool* reads_fail_;
};

// Every step of the workflow as a line, in order; the apply is told it was interrupted or not
// as the test says, and the reads fail from the closing fetch on when the test says so.
class RecordingWorkflowHooks final : public ApplyWorkflowHooks {
 public:
  void fetching_first() override { events.push_back("fetch first"); }
  std::stop_token apply_started() override {
    events.push_back("apply");
    return {};
  }
  bool apply_returned(const ApplyOutcome&) override {
    events.push_back("applied");
    return interrupt;
  }
  void refetching(const ApplyOutcome&) override {
    events.push_back("refetch");
    if (fail_refetch) *reads_fail = true;
    if (at_refetch) at_refetch();
  }

  std::vector<std::string> events;
  bool interrupt = false;
  bool fail_refetch = false;
  bool* reads_fail = nullptr;
  std::function<void()> at_refetch;
};

struct WorkflowCase {
  const char* label;
  bool fetch_first;
  bool interrupt;
  bool fail_refetch;
  std::vector<std::string> events;
  // The connectors the apply handed changes to.
  std::vector<std::string> applied;
  bool refetched;
};

// A bootstrapped project whose saved graph has drifted from its files (alice has left analysts
// on `a`); a fetch brings the graph back to the platforms, which match the files.
class ApplyWorkflowSteps : public EngineProject,
                           public ::testing::WithParamInterface<WorkflowCase> {
 protected:
  void SetUp() override {
    make_ = [this](const std::string& name) {
      return std::make_unique<ReadsFailLaterConnector>(data_[name], &reads_fail_);
    };
    bootstrap_then_drift();
  }

  bool reads_fail_ = false;
};

TEST_P(ApplyWorkflowSteps, RunsItsStepsInOrderAndStopsWhereTheyEndIt) {
  const auto& c = GetParam();
  RecordingWorkflowHooks hooks;
  hooks.interrupt = c.interrupt;
  hooks.fail_refetch = c.fail_refetch;
  hooks.reads_fail = &reads_fail_;
  const auto project = open();
  const auto outcome =
      apply_workflow(project, {.fetch_first = c.fetch_first, .grace = {}}, sink_, hooks);
  EXPECT_EQ(hooks.events, c.events);
  std::vector<std::string> applied;
  for (const auto& connector : outcome.applied.connectors) applied.push_back(connector.connector);
  EXPECT_EQ(applied, c.applied);
  EXPECT_TRUE(outcome.applied.complete);
  EXPECT_EQ(outcome.interrupted, c.interrupt);
  EXPECT_EQ(outcome.refetched, c.refetched);
  // A closing fetch that failed hands its error back, for the run to end with.
  EXPECT_EQ(outcome.refetch_error != nullptr, c.fail_refetch) << c.label;
  // The closing diff is that of the state fetched after the apply: the platforms match the files.
  EXPECT_EQ(outcome.closing_diff.has_value(), c.refetched);
  if (outcome.closing_diff) {
    EXPECT_TRUE(outcome.closing_diff->diffs.users.empty());
    EXPECT_TRUE(outcome.closing_diff->diffs.groups.empty());
  }
  // An interrupted workflow keeps the changes still in flight; a finished one has let them go.
  EXPECT_EQ(outcome.sent != nullptr, c.interrupt);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ApplyWorkflowSteps,
    ::testing::Values(WorkflowCase{"FetchFirstFindsNothingLeftToApply",
                                   true,
                                   false,
                                   false,
                                   {"fetch first", "apply", "applied", "refetch"},
                                   {},
                                   true},
                      WorkflowCase{"WithoutFetchAppliesTheDriftThenFetchesAndDiffs",
                                   false,
                                   false,
                                   false,
                                   {"apply", "applied", "refetch"},
                                   {"a"},
                                   true},
                      WorkflowCase{"AnInterruptedApplyEndsTheWorkflow",
                                   false,
                                   true,
                                   false,
                                   {"apply", "applied"},
                                   {"a"},
                                   false},
                      WorkflowCase{"AFailedClosingFetchLeavesNoClosingDiff",
                                   false,
                                   false,
                                   true,
                                   {"apply", "applied", "refetch"},
                                   {"a"},
                                   false}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(ApplyWorkflowSteps, AConnectorThatCannotApplyEndsTheWorkflowWithItsError) {
  make_ = [this](const std::string& name) {
    auto connector = std::make_unique<ReadsFailLaterConnector>(data_[name], &reads_fail_);
    connector->apply_error = "cannot reach " + name;
    return connector;
  };
  RecordingWorkflowHooks hooks;
  EXPECT_EQ(
      error_of([&] { apply_workflow(open(), {.fetch_first = false, .grace = {}}, sink_, hooks); }),
      "cannot reach a");
  EXPECT_EQ(hooks.events, (std::vector<std::string>{"apply", "applied"}));
}

// The graph file is as the workflow read it until the closing fetch replaces it: that fetch takes
// the last graph's translator and assets from the workflow instead of reading the file again. The
// parameter: whether the workflow fetches first.
class ClosingFetch : public EngineProject, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override { bootstrap_then_drift(); }
};

TEST_P(ClosingFetch, TakesTheLastGraphFromTheWorkflow) {
  RecordingWorkflowHooks hooks;
  hooks.at_refetch = [this] { test::write_text(graph_path(), "not read again"); };
  const auto outcome =
      apply_workflow(open(), {.fetch_first = GetParam(), .grace = {}}, sink_, hooks);
  EXPECT_TRUE(outcome.refetched);
  EXPECT_TRUE((sink_.layer_events_of<events::LastGraphUnreadable, events::Event>().empty()));
  ASSERT_TRUE(outcome.closing_diff.has_value());
  EXPECT_TRUE(outcome.closing_diff->diffs.users.empty());
  EXPECT_TRUE(outcome.closing_diff->diffs.groups.empty());
  EXPECT_NE(test::read_text(graph_path()), "not read again") << "the closing fetch saves its graph";
}

INSTANTIATE_TEST_SUITE_P(FetchFirst, ClosingFetch, ::testing::Bool());

TEST_F(EngineProject, ApplyWorkflowWithoutAGraphFailsBeforeSendingAnything) {
  ApplyWorkflowHooks hooks;
  EXPECT_EQ(
      error_of([&] { apply_workflow(open(), {.fetch_first = false, .grace = {}}, sink_, hooks); }),
      "unable to find an existing access graph; try running `corbel fetch`");
}

}  // namespace
}  // namespace corbel::engine
