// The engine's diff and plan against in-memory connectors: a bootstrapped project whose saved
// graph has drifted from its files, each connector's share of the changes, and the plans the
// connectors make of them.

#include "engine/plan.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/bootstrap.hpp"
#include "engine/diff.hpp"
#include "engine/fetch.hpp"
#include "engine_project.hpp"

namespace corbel::engine {
namespace {

using core::connectors::ConnectorData;
using core::graph::FetchedConnectorData;
using fixtures::EngineProject;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A bootstrapped project whose files follow a fetch of `data_`.
class BootstrappedProject : public EngineProject {
 protected:
  // The order matters: bootstrap works from the saved graph, so a fetch has to come first. Each
  // step opens the project anew and so sees what the step before it wrote.
  void SetUp() override {
    fetch(open(), {}, sink_);
    bootstrap(open(), saved_graph(), {.overwrite = false}, sink_);
  }

  // The saved graph becomes that of `a` and `b` as given; the files stay.
  void drift(ConnectorData a, ConnectorData b) {
    FetchedConnectorData fetched;
    fetched.emplace_back(std::move(a), "a");
    fetched.emplace_back(std::move(b), "b");
    save_graph(std::move(fetched));
  }
};

// Uses the plain fixture, where no fetch has run, so there is no saved graph to compare with.
TEST_F(EngineProject, NoGraphNoDiff) {
  auto project = open();
  EXPECT_EQ(error_of([&] { diff(project, saved_graph(), sink_); }),
            "unable to find an existing access graph; try running `corbel fetch`");
}

// The counts are those of the whole diff, while the plans list only connectors that have changes;
// without drift the list is empty.
struct DriftCase {
  const char* label;
  ConnectorData a;
  ConnectorData b;
  std::size_t user_changes;
  std::size_t group_changes;
  // Per connector with changes, what its plan holds.
  std::vector<ConnectorPlan> plans;
};

class PlanOfDrift : public BootstrappedProject, public ::testing::WithParamInterface<DriftCase> {};

TEST_P(PlanOfDrift, TheConnectorsThatDriftedPlanTheirShare) {
  const auto& c = GetParam();
  drift(c.a, c.b);
  auto project = open();
  const auto diffs = diff(project, saved_graph(), sink_).diffs;
  EXPECT_EQ(diffs.users.size(), c.user_changes);
  EXPECT_EQ(diffs.groups.size(), c.group_changes);

  // The plan works on a project opened separately from the one compared above, and the fakes
  // inspected at the end belong to this one.
  auto again = open();
  const auto outcome = plan(again, saved_graph(), sink_);
  EXPECT_EQ(outcome.plans, c.plans);
  std::vector<std::string> shares;
  // Only the names matter here. When alice has left analysts in the graph of "a", both lists are
  // just "a", and "b" must be absent and not present with an empty share.
  for (const auto& [connector, local] : outcome.diffs) shares.push_back(connector);
  std::vector<std::string> planned;
  for (const auto& p : c.plans) planned.push_back(p.connector);
  EXPECT_EQ(shares, planned) << "one plan per connector share, in name order";
  // The connectors were asked for exactly those shares.
  for (const auto& [name, connector] : again.connectors) {
    // The cast to a reference throws if a connector is not a fake, so the test fails at once. In
    // the drift case the fake of "a" has planned once and that of "b" not at all.
    const auto& fake = dynamic_cast<const test::FakeConnector&>(*connector);
    EXPECT_EQ(fake.planned.size(), outcome.diffs.contains(name) ? 1U : 0U) << name;
  }
}

// A lost membership counts as a change of the user and not of the group, hence one user change and
// no group change for alice.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlanOfDrift,
    ::testing::Values(DriftCase{"no_drift", fixtures::a_data(), fixtures::b_data(), 0, 0, {}},
                      DriftCase{"a_member_left_a_group",
                                fixtures::without_alice_in_analysts(fixtures::a_data()),
                                fixtures::b_data(),
                                1,
                                0,
                                {{.connector = "a", .changes = {"user alice"}}}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(BootstrappedProject, TheSharesAreThoseOfTheGivenDiff) {
  drift(fixtures::without_alice_in_analysts(fixtures::a_data()), fixtures::b_data());
  auto project = open();
  const auto diffs = diff(project, saved_graph(), sink_);
  const auto local = local_diffs(diffs);
  ASSERT_THAT(local, ::testing::SizeIs(1));
  ASSERT_TRUE(local.contains("a"));
  EXPECT_THAT(test::FakeConnector::plan_lines(local.at("a")), ElementsAre("user alice"));
  // An empty diff gives no shares at all, not an empty share per connector.
  EXPECT_THAT(local_diffs(DiffOutcome{}), IsEmpty());
}

struct ConnectorOfCase {
  const char* label;
  std::string name;
  std::string error;  // empty: found
};

class ConnectorOf : public EngineProject, public ::testing::WithParamInterface<ConnectorOfCase> {};

TEST_P(ConnectorOf, ChangesForAConnectorTheProjectLacksAreRefused) {
  const auto& c = GetParam();
  auto project = open();
  if (c.error.empty()) {
    // Comparing addresses shows that the project's own connector is returned and not another
    // object.
    EXPECT_EQ(&connector_of(project, c.name), project.connectors.at(c.name).get());
    // A connector that is given an empty share still gets a plan, with no changes in it.
    const auto outcome = plan(project, LocalDiffs{{c.name, {}}});
    EXPECT_THAT(outcome.plans, ElementsAre(ConnectorPlan{.connector = c.name, .changes = {}}));
  } else {
    EXPECT_EQ(error_of([&] { connector_of(project, c.name); }), c.error);
    // The known connector "a" stands beside the unknown one, and the whole call is still refused:
    // no partial outcome comes back.
    EXPECT_EQ(error_of([&] { plan(project, LocalDiffs{{"a", {}}, {c.name, {}}}); }), c.error);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConnectorOf,
    ::testing::Values(ConnectorOfCase{"known", "b", ""},
                      ConnectorOfCase{
                          "unknown", "ghost",
                          "the changes concern the connector ghost, which this project does not "
                          "have"}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace corbel::engine
