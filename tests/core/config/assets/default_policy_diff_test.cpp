// Default-policy diffs: the comparison of two sides' states, its text, and the diff of a
// project's asset files against a built graph.

#include "core/config/assets/default_policy_diff.hpp"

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
using ::testing::IsEmpty;
using ::testing::SizeIs;

const NodeName kSchema = sf_asset({"DB", "S"}, "SCHEMA");
const NodeName kAnalysts = NodeName::group("analysts", "sf");
const NodeName kBob = NodeName::user("bob");
const std::string kHeader = "policy: sf::DB/S (SCHEMA)\n  path: /*\n  asset type: TABLE\n";

PolicyStates with_default(const NodeName& grantee, DefaultPolicyState state,
                          const std::string& path = "/*") {
  PolicyStates s;
  s.default_policies[{kSchema, path, "TABLE", grantee}] = std::move(state);
  return s;
}

DefaultPolicyState state(std::set<std::string> p, access_graph::Metadata m = {},
                         bool managed = true) {
  return {.privileges = std::move(p), .metadata = std::move(m), .connector_managed = managed};
}

TEST(DiffDefaultPolicies, IdenticalSidesGiveNothing) {
  PolicyStates s = with_default(kBob, state({"SELECT"}, {{"k", "v"}}));
  EXPECT_THAT(diff_default_policies(s, s), IsEmpty());
}

TEST(DiffDefaultPolicies, OnlyTheFlagDiffers) {
  auto diffs = diff_default_policies(with_default(kBob, state({"SELECT"}, {}, false)),
                                     with_default(kBob, state({"SELECT"}, {}, true)));
  ASSERT_THAT(diffs, SizeIs(1));
  EXPECT_EQ(format_default_policy_diff(diffs[0]),
            kHeader + yellow("  ~ user: bob\n") + yellow("    connector-managed: false\n"));
}

TEST(DiffDefaultPolicies, EmptyStatesAreAddedAndRemovedWithTheirFlagLine) {
  auto added = diff_default_policies(with_default(kBob, state({}, {}, false)), {});
  ASSERT_THAT(added, SizeIs(1));
  EXPECT_EQ(format_default_policy_diff(added[0]),
            kHeader + green("  + user: bob\n") + green("    connector-managed: false\n"));
  auto removed = diff_default_policies({}, with_default(kAnalysts, state({})));
  ASSERT_THAT(removed, SizeIs(1));
  EXPECT_EQ(format_default_policy_diff(removed[0]),
            kHeader + red("  - group: sf::analysts\n") + red("    connector-managed: true\n"));
}

TEST(DiffDefaultPolicies, AddAndRemoveListSortedPrivilegesAndMetadata) {
  auto diffs = diff_default_policies(with_default(kBob, state({"b", "A", "a"}, {{"k", "v"}})),
                                     with_default(kAnalysts, state({"SELECT"}, {{"o", "p"}})));
  ASSERT_THAT(diffs, SizeIs(1));
  EXPECT_EQ(diffs[0].connector, "sf");
  EXPECT_EQ(format_default_policy_diff(diffs[0]),
            kHeader + green("  + user: bob\n") + green("    connector-managed: true\n") +
                "    privileges:\n" + green("      + A\n") + green("      + a\n") +
                green("      + b\n") + "    metadata:\n" + green("      + k: v\n") +
                red("  - group: sf::analysts\n") + red("    connector-managed: true\n") +
                "    privileges:\n" + red("      - SELECT\n") + "    metadata:\n" +
                red("      - o: p\n"));
}

TEST(DiffDefaultPolicies, ModifyListsAddedThenRemovedWithTheDeeperMetadataHeader) {
  auto diffs = diff_default_policies(
      with_default(kBob, state({"INSERT", "SELECT"}, {{"k", "new"}, {"same", "x"}})),
      with_default(kBob, state({"DELETE", "SELECT"}, {{"k", "old"}, {"same", "x"}})));
  ASSERT_THAT(diffs, SizeIs(1));
  EXPECT_EQ(format_default_policy_diff(diffs[0]),
            kHeader + yellow("  ~ user: bob\n") + "    privileges:\n" + green("      + INSERT\n") +
                red("      - DELETE\n") + "      metadata:\n" + green("      + k: new\n") +
                red("      - k: old\n"));
}

TEST(DiffDefaultPolicies, TwoPathsOfOneRootAreTwoDiffsNextToEachOther) {
  PolicyStates config = with_default(kBob, state({"SELECT"}), "/*");
  config.merge(with_default(kBob, state({"SELECT"}), "/**"));
  PolicyStates other;
  other.default_policies[{sf_asset({"A"}, "DATABASE"), "/*", "TABLE", kBob}] = state({"X"});
  config.merge(other);
  auto diffs = diff_default_policies(config, {});
  ASSERT_THAT(diffs, SizeIs(3));
  EXPECT_EQ(diffs[0].root_node, sf_asset({"A"}, "DATABASE"));
  EXPECT_EQ(diffs[1].root_node, kSchema);
  EXPECT_EQ(diffs[2].root_node, kSchema);
  EXPECT_NE(diffs[1].matching_path, diffs[2].matching_path);
}

TEST(DiffDefaultPolicies, SplitGivesOneEntryUnderTheRootsConnector) {
  auto diffs = diff_default_policies(with_default(kBob, state({})), {});
  ASSERT_THAT(diffs, SizeIs(1));
  auto split = split_default_policy_diff_by_connector(diffs[0]);
  ASSERT_THAT(split, SizeIs(1));
  EXPECT_EQ(split.begin()->first, "sf");
  EXPECT_EQ(split.begin()->second, diffs[0]);
}

TEST(DiffDefaultPoliciesDeath, ARootThatIsNoAssetStopsTheProgram) {
  PolicyStates config;
  config.default_policies[{kBob, "/*", "TABLE", kBob}] = state({});
  EXPECT_DEATH(diff_default_policies(config, {}), "got wrong node type while diffing");
}

class ProjectDefaultPolicyDiffs : public fixtures::AssetProject {
 protected:
  void write_schema_file(const std::string& body) {
    write("assets/sf/DB/S.yaml",
          "identifier: {name: DB/S, asset type: SCHEMA, connector: sf, id: x}\n"
          "default policies:\n" +
              body);
  }
};

TEST_F(ProjectDefaultPolicyDiffs, TheGraphsDefaultPolicyWrittenAgainGivesNothing) {
  write_schema_file(
      "  - {path: /*, target type: TABLE, groups: [analysts], privileges: [SELECT], "
      "connector-managed: true}\n");
  EXPECT_THAT(get_default_policy_diffs(corbel_, fixtures::project_groups()), IsEmpty());
}

TEST_F(ProjectDefaultPolicyDiffs, ChangedAndNewGrantees) {
  write_schema_file(
      "  - {path: /*, target type: TABLE, groups: [analysts, sf::admins], "
      "privileges: [SELECT, INSERT], connector-managed: true}\n"
      "  - {path: /*, target type: VIEW, users: [bob], privileges: [SELECT]}\n");
  auto diffs = get_default_policy_diffs(corbel_, fixtures::project_groups());
  // The view default policy is not connector-managed and so is not compared.
  ASSERT_THAT(diffs, SizeIs(1));
  EXPECT_EQ(format_default_policy_diff(diffs[0]),
            kHeader + green("  + group: sf::admins\n") + green("    connector-managed: true\n") +
                "    privileges:\n" + green("      + INSERT\n") + green("      + SELECT\n") +
                yellow("  ~ group: sf::analysts\n") + "    privileges:\n" +
                green("      + INSERT\n"));
}

TEST_F(ProjectDefaultPolicyDiffs, WithoutFilesTheGraphsDefaultPolicyIsRemoved) {
  auto diffs = get_default_policy_diffs(corbel_, fixtures::project_groups());
  ASSERT_THAT(diffs, SizeIs(1));
  EXPECT_EQ(format_default_policy_diff(diffs[0]),
            kHeader + red("  - group: sf::analysts\n") + red("    connector-managed: true\n") +
                "    privileges:\n" + red("      - SELECT\n"));
}

}  // namespace
}  // namespace corbel::core::config::assets
