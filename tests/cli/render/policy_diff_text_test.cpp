// The texts of policy diffs: each change's lines and colours, for diffs of two sides' states and
// of a project's asset files against a built graph.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "cli/render/diff_text.hpp"
#include "common/console.hpp"
#include "core/config/assets/asset_project.hpp"
#include "core/config/assets/diff_states.hpp"
#include "core/config/assets/policy_diff.hpp"

namespace corbel::cli::render {
namespace {

using console::green;
using console::red;
using console::yellow;
using core::config::assets::diff_policies;
using core::config::assets::get_policy_diffs;
using core::config::assets::PolicyStates;
using core::config::assets::fixtures::kAnalysts;
using core::config::assets::fixtures::kBob;
using core::config::assets::fixtures::kT1;
using core::config::assets::fixtures::privileges;
using core::config::assets::fixtures::with_policy;
using core::model::NodeName;
namespace fixtures = core::config::assets::fixtures;
using ::testing::IsEmpty;
using ::testing::SizeIs;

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

class ProjectPolicyDiffs : public fixtures::AssetProject {};

TEST_F(ProjectPolicyDiffs, FilesAgainstTheGraph) {
  // The schema's default policy, which Corbel grants table by table, implies SELECT for analysts
  // on T1 (which the graph holds) and on T2 (which it lacks); T2's file gives alice SELECT and no
  // longer gives bob INSERT.
  write("assets/sf/DB/S.yaml",
        "identifier: {name: DB/S, asset type: SCHEMA, connector: sf, id: x}\n"
        "default policies:\n"
        "  - {path: /*, target type: TABLE, groups: [analysts], privileges: [SELECT]}\n");
  write("assets/sf/DB/S/T2.yaml",
        "identifier: {name: DB/S/T2, asset type: TABLE, connector: sf, id: x}\n"
        "policies:\n  - {users: [alice@example.com], privileges: [SELECT]}\n");
  auto diffs = get_policy_diffs(corbel_, graph_, fixtures::project_groups());
  ASSERT_THAT(diffs, SizeIs(1));
  EXPECT_EQ(format_policy_diff(diffs[0]),
            "asset: sf::DB/S/T2 (TABLE)\n" + green("  + user: alice@example.com\n") +
                "    privileges:\n" + green("      + SELECT\n") + red("  - user: bob\n") +
                "    privileges:\n" + red("      - INSERT\n") + green("  + group: sf::analysts\n") +
                "    privileges:\n" + green("      + SELECT\n"));
}

}  // namespace
}  // namespace corbel::cli::render
