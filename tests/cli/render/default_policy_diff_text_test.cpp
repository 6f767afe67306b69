// The texts of default-policy diffs: each change's lines and colours, for diffs of two sides'
// states and of a project's asset files against a built graph.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "cli/render/diff_text.hpp"
#include "common/console.hpp"
#include "core/config/assets/asset_project.hpp"
#include "core/config/assets/default_policy_diff.hpp"
#include "core/config/assets/diff_states.hpp"

namespace corbel::cli::render {
namespace {

using console::green;
using console::red;
using console::yellow;
using core::config::assets::diff_default_policies;
using core::config::assets::get_default_policy_diffs;
using core::config::assets::fixtures::kAnalysts;
using core::config::assets::fixtures::kBob;
using core::config::assets::fixtures::state;
using core::config::assets::fixtures::with_default;
namespace fixtures = core::config::assets::fixtures;
using ::testing::SizeIs;

// The uncoloured lines that open each expected text; only the grantee lines after them differ
// between tests.
const std::string kHeader = "policy: sf::DB/S (SCHEMA)\n  path: /*\n  asset type: TABLE\n";

// The first argument is the wanted state and the second the existing one. The printed flag is the
// wanted value: true becoming false shows `false`, with no line for the old value. The equal
// privileges are left out.
TEST(DiffDefaultPolicies, OnlyTheFlagDiffers) {
  auto diffs = diff_default_policies(with_default(kBob, state({"SELECT"}, {}, false)),
                                     with_default(kBob, state({"SELECT"}, {}, true)));
  ASSERT_THAT(diffs, SizeIs(1));
  EXPECT_EQ(format_default_policy_diff(diffs[0]),
            kHeader + yellow("  ~ user: bob\n") + yellow("    connector-managed: false\n"));
}

// A grantee with an empty state isn't the same as no grantee: against an empty side it still
// counts as a change. The flag line is then all there is to show, and no headings appear for the
// empty privileges and metadata.
TEST(DiffDefaultPolicies, EmptyStatesAreAddedAndRemovedWithTheirFlagLine) {
  auto added = diff_default_policies(with_default(kBob, state({}, {}, false)), {});
  ASSERT_THAT(added, SizeIs(1));
  EXPECT_EQ(format_default_policy_diff(added[0]),
            kHeader + green("  + user: bob\n") + green("    connector-managed: false\n"));
  // The flag isn't passed here, and the expected text shows that `state` defaults it to true.
  auto removed = diff_default_policies({}, with_default(kAnalysts, state({})));
  ASSERT_THAT(removed, SizeIs(1));
  EXPECT_EQ(format_default_policy_diff(removed[0]),
            kHeader + red("  - group: sf::analysts\n") + red("    connector-managed: true\n"));
}

// Both grantees belong to the same policy, so they share one diff and one header, with the added
// one first. The privileges given as b, A, a come out as A, a, b.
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

// Only differences are listed: `SELECT` and `same` stand on both sides and are left out, and the
// equal flag gets no line. A changed metadata value appears twice, as the new pair added and the
// old pair removed, so k going from old to new gives `+ k: new` and then `- k: old`.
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

// Adds the one asset file these tests need to the base fixture's project, which supplies the graph
// to compare with.
class ProjectDefaultPolicyDiffs : public fixtures::AssetProject {
 protected:
  // The body continues the `default policies:` list, so each entry must bring its own two-space
  // indent and line break.
  void write_schema_file(const std::string& body) {
    write("assets/sf/DB/S.yaml",
          "identifier: {name: DB/S, asset type: SCHEMA, connector: sf, id: x}\n"
          "default policies:\n" +
              body);
  }
};

// The graph already grants analysts `SELECT` on tables, so of the two privileges in the file only
// `INSERT` is new for them, while admins are new and get both. The bare name `analysts` is matched
// with `sf::analysts`; otherwise the result would be an addition and a removal instead of one
// modification.
TEST_F(ProjectDefaultPolicyDiffs, ChangedAndNewGrantees) {
  write_schema_file(
      "  - {path: /*, target type: TABLE, groups: [analysts, sf::admins], "
      "privileges: [SELECT, INSERT], connector-managed: true}\n"
      "  - {path: /*, target type: VIEW, users: [bob], privileges: [SELECT]}\n");
  auto diffs = get_default_policy_diffs(corbel_, graph_, fixtures::project_groups());
  // The view default policy is not connector-managed and so is not compared.
  ASSERT_THAT(diffs, SizeIs(1));
  // Grantees are printed as admins, then analysts, though the file lists them the other way round.
  EXPECT_EQ(format_default_policy_diff(diffs[0]),
            kHeader + green("  + group: sf::admins\n") + green("    connector-managed: true\n") +
                "    privileges:\n" + green("      + INSERT\n") + green("      + SELECT\n") +
                yellow("  ~ group: sf::analysts\n") + "    privileges:\n" +
                green("      + INSERT\n"));
}

// No schema file is written, so the wanted side is empty. A default policy that only the graph
// holds is therefore planned for removal, not ignored.
TEST_F(ProjectDefaultPolicyDiffs, WithoutFilesTheGraphsDefaultPolicyIsRemoved) {
  auto diffs = get_default_policy_diffs(corbel_, graph_, fixtures::project_groups());
  ASSERT_THAT(diffs, SizeIs(1));
  EXPECT_EQ(format_default_policy_diff(diffs[0]),
            kHeader + red("  - group: sf::analysts\n") + red("    connector-managed: true\n") +
                "    privileges:\n" + red("      - SELECT\n"));
}

}  // namespace
}  // namespace corbel::cli::render
