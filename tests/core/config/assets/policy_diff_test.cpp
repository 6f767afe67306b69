// Policy diffs: the comparison of two sides' states, its text, and the diff of a project's
// asset files against a built graph.

#include "core/config/assets/policy_diff.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "common/console.hpp"
#include "core/config/assets/asset_project.hpp"

namespace corbel::core::config::assets {
namespace {

using console::green;
using console::red;
using console::yellow;
using fixtures::sf_asset;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;

const NodeName kT1 = sf_asset({"DB", "S", "T1"}, "TABLE");
const NodeName kAnalysts = NodeName::group("analysts", "sf");
const NodeName kBob = NodeName::user("bob");

PolicyStates with_policy(const NodeName& asset, const NodeName& grantee, PolicyState state) {
  PolicyStates s;
  s.policies[{asset, grantee}] = std::move(state);
  return s;
}

PolicyState privileges(std::set<std::string> p, access_graph::Metadata m = {}) {
  return {.privileges = std::move(p), .metadata = std::move(m)};
}

TEST(DiffPolicies, IdenticalSidesGiveNothing) {
  PolicyStates s = with_policy(kT1, kBob, privileges({"SELECT"}, {{"k", "v"}}));
  EXPECT_THAT(diff_policies(s, s), IsEmpty());
  EXPECT_THAT(diff_policies({}, {}), IsEmpty());
}

TEST(DiffPolicies, AnEmptyConfigurationStateCountsAsAbsent) {
  PolicyStates empty = with_policy(kT1, kBob, privileges({}));
  EXPECT_THAT(diff_policies(empty, {}), IsEmpty());
  auto diffs = diff_policies(empty, with_policy(kT1, kBob, privileges({"SELECT"})));
  ASSERT_THAT(diffs, SizeIs(1));
  EXPECT_EQ(diffs[0].users.at(kBob),
            PolicyDiffDetails(PolicyDiffDetails::Remove{.state = privileges({"SELECT"})}));
}

TEST(DiffPolicies, AnEmptyGraphStateIsNeverRemovedButIsFound) {
  PolicyStates empty = with_policy(kT1, kBob, privileges({}));
  EXPECT_THAT(diff_policies({}, empty), IsEmpty());
  auto diffs = diff_policies(with_policy(kT1, kBob, privileges({"SELECT"})), empty);
  ASSERT_THAT(diffs, SizeIs(1));
  EXPECT_EQ(format_policy_diff(diffs[0]), "asset: sf::DB/S/T1 (TABLE)\n" +
                                              yellow("  ~ user: bob\n") + "    privileges:\n" +
                                              green("      + SELECT\n"));
}

TEST(DiffPolicies, MetadataChangesAreWholePairs) {
  auto diffs = diff_policies(with_policy(kT1, kBob, privileges({"SELECT"}, {{"k", "new"}})),
                             with_policy(kT1, kBob, privileges({"SELECT"}, {{"k", "old"}})));
  ASSERT_THAT(diffs, SizeIs(1));
  EXPECT_EQ(format_policy_diff(diffs[0]), "asset: sf::DB/S/T1 (TABLE)\n" +
                                              yellow("  ~ user: bob\n") + "    metadata:\n" +
                                              green("      + k: new\n") + red("      - k: old\n"));
}

TEST(DiffPolicies, AddAndRemoveShowTheirWholeStates) {
  PolicyStates config = with_policy(kT1, kBob, privileges({"SELECT"}, {{"k", "v"}}));
  PolicyStates env = with_policy(kT1, kAnalysts, privileges({"INSERT", "SELECT"}));
  auto diffs = diff_policies(config, env);
  ASSERT_THAT(diffs, SizeIs(1));
  EXPECT_EQ(diffs[0].connector, "sf");
  EXPECT_EQ(format_policy_diff(diffs[0]),
            "asset: sf::DB/S/T1 (TABLE)\n" + green("  + user: bob\n") + "    privileges:\n" +
                green("      + SELECT\n") + "    metadata:\n" + green("      + k: v\n") +
                red("  - group: sf::analysts\n") + "    privileges:\n" + red("      - INSERT\n") +
                red("      - SELECT\n"));
}

TEST(DiffPolicies, UsersComeFirstInNameOrderThenGroupsByNameThenOrigin) {
  PolicyStates config;
  for (const auto& grantee :
       {NodeName::user("zed"), NodeName::user("amy"), NodeName::group("g", "z_conn"),
        NodeName::group("g", "a_conn"), NodeName::group("a", "z_conn")}) {
    config.policies[{kT1, grantee}] = privileges({"SELECT"});
  }
  auto diffs = diff_policies(config, {});
  ASSERT_THAT(diffs, SizeIs(1));
  const std::string select = "    privileges:\n" + green("      + SELECT\n");
  EXPECT_EQ(format_policy_diff(diffs[0]),
            "asset: sf::DB/S/T1 (TABLE)\n" + green("  + user: amy\n") + select +
                green("  + user: zed\n") + select + green("  + group: z_conn::a\n") + select +
                green("  + group: a_conn::g\n") + select + green("  + group: z_conn::g\n") +
                select);
}

TEST(DiffPolicies, SortedByTheAssetsDisplayTextAsBytes) {
  PolicyStates config;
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
  EXPECT_EQ(split.begin()->second, diffs[0]);
}

TEST(DiffPoliciesDeath, AGranteeThatIsNoUserOrGroupStopsTheProgram) {
  PolicyStates config = with_policy(kT1, NodeName::tag("pii"), privileges({"SELECT"}));
  EXPECT_DEATH(diff_policies(config, {}), "got wrong node type while diffing");
}

class ProjectPolicyDiffs : public fixtures::AssetProject {};

TEST_F(ProjectPolicyDiffs, FilesAgainstTheGraph) {
  // The schema's default policy implies SELECT for analysts on T1 (which the graph holds) and on
  // T2 (which it lacks); T2's file gives alice SELECT and no longer gives bob INSERT.
  write("assets/sf/DB/S.yaml",
        "identifier: {name: DB/S, asset type: SCHEMA, connector: sf, id: x}\n"
        "default policies:\n"
        "  - {path: /*, target type: TABLE, groups: [analysts], privileges: [SELECT], "
        "connector-managed: true}\n");
  write("assets/sf/DB/S/T2.yaml",
        "identifier: {name: DB/S/T2, asset type: TABLE, connector: sf, id: x}\n"
        "policies:\n  - {users: [alice@example.com], privileges: [SELECT]}\n");
  auto diffs = get_policy_diffs(corbel_, fixtures::project_groups());
  ASSERT_THAT(diffs, SizeIs(1));
  EXPECT_EQ(format_policy_diff(diffs[0]),
            "asset: sf::DB/S/T2 (TABLE)\n" + green("  + user: alice@example.com\n") +
                "    privileges:\n" + green("      + SELECT\n") + red("  - user: bob\n") +
                "    privileges:\n" + red("      - INSERT\n") + green("  + group: sf::analysts\n") +
                "    privileges:\n" + green("      + SELECT\n"));
}

TEST_F(ProjectPolicyDiffs, AnInvalidFileIsTheError) {
  write("assets/bad.yaml", "identifier: {name: NOPE, connector: sf, id: x}\n");
  try {
    get_policy_diffs(corbel_, fixtures::project_groups());
    FAIL() << "expected an error";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "problem with configuration file: assets/bad.yaml");
  }
}

}  // namespace
}  // namespace corbel::core::config::assets
