// Policy diffs: the comparison of two sides' states and the diff of a project's asset files
// against a built graph.

#include "core/config/assets/policy_diff.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/config/assets/asset_project.hpp"
#include "core/config/assets/diff_states.hpp"
#include "core/config/assets/state_difference.hpp"

namespace corbel::core::config::assets {
namespace {

using fixtures::sf_asset;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;

using fixtures::kAnalysts;
using fixtures::kBob;
using fixtures::kT1;
using fixtures::privileges;
using fixtures::with_policy;

// Keys of both sides interleaved, with an absent state on either side: adds and changes in the
// configuration's order, then the removals in the environment's.
TEST(DiffKeyedStates, PairsInterleavedKeysAndRemovesInTheEnvironmentsOrder) {
  // Zero stands for an absent state. Key 3 is 5 on both sides and gives nothing, and key 4 is 6
  // against 7, a change. Key 6 is absent in the configuration but 5 in the environment, so it is
  // removed. Keys 7 and 2 are absent where they are listed and missing on the other side, so
  // neither is reported.
  const std::map<int, int> config = {{1, 5}, {3, 5}, {4, 6}, {6, 0}, {7, 0}, {9, 5}};
  const std::map<int, int> env = {{0, 5}, {2, 0}, {3, 5}, {4, 7}, {5, 5}, {6, 5}, {8, 5}, {10, 5}};
  std::vector<std::string> calls;
  // The one predicate is asked about both sides' states. All three callbacks write to the same
  // list, so the test sees the order across adds, changes and removals and not just within each
  // kind.
  diff_keyed_states(
      config, env, [](int state) { return state == 0; },
      [&](int key, int state) { calls.push_back(fmt::format("add {} {}", key, state)); },
      [&](int key, int state, int held) {
        calls.push_back(fmt::format("modify {} {} {}", key, state, held));
      },
      [&](int key, int state) { calls.push_back(fmt::format("remove {} {}", key, state)); });
  EXPECT_THAT(calls, ElementsAre("add 1 5", "modify 4 6 7", "add 9 5", "remove 0 5", "remove 5 5",
                                 "remove 6 5", "remove 8 5", "remove 10 5"));
}

TEST(DiffPolicies, IdenticalSidesGiveNothing) {
  PolicyStates s = with_policy(kT1, kBob, privileges({"SELECT"}, {{"k", "v"}}));
  // Metadata is part of what is compared, so the state has some; two sides without any keys are
  // the other way to be identical.
  EXPECT_THAT(diff_policies(s, s), IsEmpty());
  EXPECT_THAT(diff_policies({}, {}), IsEmpty());
}

TEST(DiffPolicies, AnEmptyConfigurationStateCountsAsAbsent) {
  PolicyStates empty = with_policy(kT1, kBob, privileges({}));
  EXPECT_THAT(diff_policies(empty, {}), IsEmpty());
  // The key is in both maps, but the empty configuration state makes this a removal and not a
  // change to no privileges. The removal carries the state that the environment holds.
  auto diffs = diff_policies(empty, with_policy(kT1, kBob, privileges({"SELECT"})));
  ASSERT_THAT(diffs, SizeIs(1));
  EXPECT_EQ(diffs[0].users.at(kBob),
            PolicyDiffDetails(PolicyDiffDetails::Remove{.state = privileges({"SELECT"})}));
}

TEST(DiffPolicies, SortedByTheAssetsDisplayTextAsBytes) {
  PolicyStates config;
  // Upper-case letters have smaller byte values than lower-case ones, so B sorts before a. An
  // order that ignored case would put the two spellings of a letter side by side.
  for (const auto& name : {"b", "B", "a", "A"}) {
    config.policies[{sf_asset({name}, "TABLE"), kBob}] = privileges({"SELECT"});
  }
  std::vector<std::string> order;
  for (const auto& diff : diff_policies(config, {})) order.push_back(diff.asset.display());
  EXPECT_THAT(order,
              ElementsAre("sf::A (TABLE)", "sf::B (TABLE)", "sf::a (TABLE)", "sf::b (TABLE)"));
}

TEST(DiffPolicies, SplitGivesOneEntryUnderTheAssetsConnector) {
  auto diffs = diff_policies(with_policy(kT1, kBob, privileges({"SELECT"})), {});
  ASSERT_THAT(diffs, SizeIs(1));
  auto split = split_policy_diff_by_connector(diffs[0]);
  ASSERT_THAT(split, SizeIs(1));
  EXPECT_EQ(split.begin()->first, "sf");
  // The diff under the connector is the whole of the original, since a policy diff is about one
  // asset and so belongs to one connector.
  EXPECT_EQ(split.begin()->second, diffs[0]);
}

TEST(DiffPoliciesDeath, AGranteeThatIsNoUserOrGroupStopsTheProgram) {
  // A tag is a valid node name, so the key can be built and stored; the grantee's type is checked
  // only when the diff places it among users or groups.
  PolicyStates config = with_policy(kT1, NodeName::tag("pii"), privileges({"SELECT"}));
  EXPECT_DEATH(diff_policies(config, {}), "got wrong node type while diffing");
}

class ProjectPolicyDiffs : public fixtures::AssetProject {};

TEST_F(ProjectPolicyDiffs, AnInvalidFileIsTheError) {
  write("assets/bad.yaml", "identifier: {name: NOPE, connector: sf, id: x}\n");
  try {
    get_policy_diffs(corbel_, graph_, fixtures::project_groups());
    FAIL() << "expected an error";
  } catch (const Error& e) {
    // Column 20 is where NOPE begins, counted from 1: `identifier: {name: ` takes up the 19
    // characters before it. Only the start of the message is compared, so whatever follows the
    // semicolon may change freely.
    EXPECT_THAT(e.what(), ::testing::StartsWith(
                              "assets/bad.yaml: no asset `sf::NOPE` in the last fetch at line 1 "
                              "column 20; "));
  }
}

}  // namespace
}  // namespace corbel::core::config::assets
