/*
 * Checks which diffs come out when a configured groups file is compared with the groups in the
 * graph. Each table row fetches its connectors' data into graph_, writes and validates a groups
 * file, and compares the whole list of diffs with the expected one. The fetch has to come first,
 * because both the validation and the comparison read graph_.
 */
#include "core/config/users/group_diff.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/config/users/diff_fixture.hpp"
#include "core/config/users/group_diff_fixtures.hpp"
#include "support/error_messages.hpp"

namespace corbel::core::config::users {
namespace {

using fixtures::add;
using fixtures::ConnectorData;
using fixtures::DiffProjectTest;
using fixtures::FakeConnectorSpec;
using fixtures::group;
using fixtures::GroupWrites;
using fixtures::modify;
using fixtures::raw_group;
using fixtures::remove;
using fixtures::with_groups;

struct GroupDiffCase {
  std::string label;
  // Each spec gives a connector's name, the way it writes groups and the data it reports; with
  // empty data the graph starts without groups from it.
  std::vector<FakeConnectorSpec> connectors;
  std::string groups_file;
  // Vectors compare element by element, so a row also fixes the order of its diffs.
  std::vector<GroupDiff> expected;
};

class GroupDiffs : public DiffProjectTest {};

TEST_F(GroupDiffs, ConfiguredGroupsAgainstTheGraph) {
  // In the first row two groups on two connectors that write groups make four adds, and dbt yields
  // none. In the row with changes on both sides the graph has a in {x, y} and the file has a in
  // {x, z}: z is added, y is removed, and x appears in neither set. In the sorting row B precedes
  // a, since uppercase letters have the smaller byte values.
  const std::vector<GroupDiffCase> cases = {
      {"a generic group is one node per connector that writes groups; only nesting connectors "
       "carry member-of",
       {{"snowflake", GroupWrites::Nested, {}},
        {"tableau", GroupWrites::Flat, {}},
        {"dbt", GroupWrites::None, {}}},
       "- name: analysts\n  member of: [staff]\n- name: staff\n",
       {add(group("analysts", "snowflake"), {group("staff", "snowflake")}),
        add(group("staff", "snowflake")), add(group("analysts", "tableau")),
        add(group("staff", "tableau"))}},
      {"an identifier names the node on its connector",
       {{"snowflake", GroupWrites::Nested, with_groups({raw_group("ANALYST")})}},
       "- name: analysts\n  identifiers:\n    snowflake: ANALYST\n",
       {}},
      {"a group of a connector without nesting has an empty configured member-of",
       {{"tableau", GroupWrites::Flat, with_groups({raw_group("analysts"), raw_group("staff")})}},
       "- name: analysts\n  member of: [staff]\n- name: staff\n",
       {}},
      {"equal member-of sets, whatever their order in the file",
       {{"snowflake", GroupWrites::Nested,
         with_groups({raw_group("a", {"x", "y"}), raw_group("x"), raw_group("y")})}},
       "- name: a\n  member of: [y, x]\n- name: x\n- name: y\n",
       {}},
      {"a graph group that no configured group yields is removed",
       {{"snowflake", GroupWrites::Nested, with_groups({raw_group("a"), raw_group("OLD")})}},
       "- name: a\n",
       {remove(group("OLD", "snowflake"))}},
      {"member-of changes on both sides",
       {{"snowflake", GroupWrites::Nested,
         with_groups(
             {raw_group("a", {"x", "y"}), raw_group("x"), raw_group("y"), raw_group("z")})}},
       "- name: a\n  member of: [x, z]\n- name: x\n- name: y\n- name: z\n",
       {modify(group("a", "snowflake"), {group("z", "snowflake")}, {group("y", "snowflake")})}},
      {"only removed members",
       {{"snowflake", GroupWrites::Nested, with_groups({raw_group("a", {"x"}), raw_group("x")})}},
       "- name: a\n- name: x\n",
       {modify(group("a", "snowflake"), {}, {group("x", "snowflake")})}},
      {"sorted by display text in byte order",
       {{"snowflake", GroupWrites::Nested, {}}, {"tableau", GroupWrites::Flat, {}}},
       "- name: snowflake::a\n- name: snowflake::B\n- name: snowflake::x\n- name: tableau::a\n",
       {add(group("B", "snowflake")), add(group("a", "snowflake")), add(group("x", "snowflake")),
        add(group("a", "tableau"))}},
      {"membership of a group specific to another connector is absent elsewhere",
       {{"one", GroupWrites::Nested, {}}, {"two", GroupWrites::Nested, {}}},
       "- name: g\n  member of: [two::T]\n- name: two::T\n",
       {add(group("g", "one")), add(group("T", "two")),
        add(group("g", "two"), {group("T", "two")})}},
      {"a configured group on a connector that writes no groups is left out; the graph's groups "
       "there are still compared",
       {{"dbt", GroupWrites::None, with_groups({raw_group("models")})},
        {"snowflake", GroupWrites::Nested, {}}},
       "- name: dbt::models\n- name: dbt::other\n- name: s\n",
       {remove(group("models", "dbt")), add(group("s", "snowflake"))}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The rows share one project directory, so the files of the previous row must go before this
    // one is set up.
    clear_project_files();
    project::Corbel corbel = fetched(c.connectors);
    write("groups/groups.yaml", c.groups_file);
    // EXPECT lets the remaining rows run after a mismatch.
    EXPECT_EQ(fixtures::group_diffs(get_validated_group_config(corbel, &graph_), corbel, graph_),
              c.expected);
  }
}

}  // namespace
}  // namespace corbel::core::config::users
