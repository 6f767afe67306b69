// Default-policy diffs: the comparison of two sides' states and the diff of a project's asset
// files against a built graph.

#include "core/config/assets/default_policy_diff.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "core/config/assets/asset_project.hpp"
#include "core/config/assets/diff_states.hpp"

namespace corbel::core::config::assets {
namespace {

using fixtures::sf_asset;
using ::testing::IsEmpty;
using ::testing::SizeIs;

using fixtures::kAnalysts;
using fixtures::kBob;
using fixtures::kSchema;
using fixtures::state;
using fixtures::with_default;

// The state carries metadata as well as a privilege, so the comparison has to find both equal. A
// difference in either one would give a diff.
TEST(DiffDefaultPolicies, IdenticalSidesGiveNothing) {
  PolicyStates s = with_default(kBob, state({"SELECT"}, {{"k", "v"}}));
  EXPECT_THAT(diff_default_policies(s, s), IsEmpty());
}

TEST(DiffDefaultPolicies, TwoPathsOfOneRootAreTwoDiffsNextToEachOther) {
  // Grantee, state and target type are the same in both entries, so only the matching path keeps
  // the two keys apart. Diffs are therefore not gathered by root alone.
  PolicyStates config = with_default(kBob, state({"SELECT"}), "/*");
  config.merge(with_default(kBob, state({"SELECT"}), "/**"));
  PolicyStates other;
  // This root is merged in last, yet its diff is expected first, so the result follows the roots
  // and not the order of insertion.
  other.default_policies[{sf_asset({"A"}, "DATABASE"), "/*", "TABLE", kBob}] = state({"X"});
  config.merge(other);
  auto diffs = diff_default_policies(config, {});
  ASSERT_THAT(diffs, SizeIs(3));
  EXPECT_EQ(diffs[0].root_node, sf_asset({"A"}, "DATABASE"));
  EXPECT_EQ(diffs[1].root_node, kSchema);
  EXPECT_EQ(diffs[2].root_node, kSchema);
  // Which of the two paths comes first is left open; the test only holds them to being neighbours
  // with different paths.
  EXPECT_NE(diffs[1].matching_path, diffs[2].matching_path);
}

TEST(DiffDefaultPolicies, SplitGivesOneEntryUnderTheRootsConnector) {
  // A default policy without privileges still counts as present here and gives a diff, whereas a
  // plain policy state with no privileges is treated as absent.
  auto diffs = diff_default_policies(with_default(kBob, state({})), {});
  ASSERT_THAT(diffs, SizeIs(1));
  auto split = split_default_policy_diff_by_connector(diffs[0]);
  ASSERT_THAT(split, SizeIs(1));
  EXPECT_EQ(split.begin()->first, "sf");
  EXPECT_EQ(split.begin()->second, diffs[0]);
}

TEST(DiffDefaultPoliciesDeath, ARootThatIsNoAssetStopsTheProgram) {
  PolicyStates config;
  // The first member of the key is the root. A user's name fits its type, so the mistake shows
  // only when the diff runs.
  config.default_policies[{kBob, "/*", "TABLE", kBob}] = state({});
  EXPECT_DEATH(diff_default_policies(config, {}), "got wrong node type while diffing");
}

class ProjectDefaultPolicyDiffs : public fixtures::AssetProject {
 protected:
  // The body is put directly under the `default policies:` key, so it must be indented list
  // entries that end in a newline.
  void write_schema_file(const std::string& body) {
    write("assets/sf/DB/S.yaml",
          "identifier: {name: DB/S, asset type: SCHEMA, connector: sf, id: x}\n"
          "default policies:\n" +
              body);
  }
};

TEST_F(ProjectDefaultPolicyDiffs, TheGraphsDefaultPolicyWrittenAgainGivesNothing) {
  // Path, target type, group, privilege and flag all repeat what the fixture's graph holds for
  // DB/S. The group is written without its connector and still has to resolve to the analysts of
  // sf.
  write_schema_file(
      "  - {path: /*, target type: TABLE, groups: [analysts], privileges: [SELECT], "
      "connector-managed: true}\n");
  EXPECT_THAT(get_default_policy_diffs(corbel_, graph_, fixtures::project_groups()), IsEmpty());
}

}  // namespace
}  // namespace corbel::core::config::assets
