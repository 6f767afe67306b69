/*
 * Checks how the group memberships written in user files are compared with a user's direct
 * memberships in the access graph. The table test fetches fake connector data into a graph, writes
 * group and user files, validates them and compares the resulting diffs; groups to add come from
 * the files, groups to remove from the graph. The second test calls the resolver that turns a
 * listed group into connector nodes, using hand-made maps instead of a project.
 */
#include "core/config/users/membership_diff.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/config/users/diff_fixture.hpp"
#include "support/error_messages.hpp"

namespace corbel::core::config::users {
namespace {

using fixtures::ConnectorData;
using fixtures::DiffProjectTest;
using fixtures::FakeConnectorSpec;
using fixtures::group;
using fixtures::GroupWrites;
using fixtures::raw_group;
using fixtures::raw_user;

// Connector data with these groups and users (each user with the groups it is directly in).
ConnectorData data_of(std::vector<connectors::RawGroup> groups,
                      std::vector<std::pair<std::string, connectors::NameSet>> users) {
  ConnectorData data;
  data.groups = std::move(groups);
  // The empty second argument leaves the user without an e-mail or other identifier, so the graph
  // names the user after the local name, which the expected diffs rely on.
  for (auto& [name, member_of] : users) data.users.push_back(raw_user(name, {}, member_of));
  return data;
}

struct MembershipCase {
  std::string label;
  std::vector<FakeConnectorSpec> connectors;
  std::string groups_file;
  std::vector<std::pair<std::string, std::string>> user_files;  // path, text
  // A user whose memberships agree must be absent, not present with two empty sets.
  std::set<UserMembershipDiff> expected;
};

class MembershipDiffs : public DiffProjectTest {};

TEST_F(MembershipDiffs, ExpectedAgainstActualDirectMemberships) {
  // The file states the same nesting as the connector groups below, so a case using both differs
  // in user memberships alone.
  const std::string analysts_in_staff = "- name: analysts\n  member of: [staff]\n- name: staff\n";
  const auto analysts_and_staff =
      std::vector<connectors::RawGroup>{raw_group("analysts", {"staff"}), raw_group("staff")};
  // With analysts listed and nested in staff, a nesting connector expects {analysts}: actual
  // {analysts, staff} then gives staff as removed. A connector without nesting expects {analysts,
  // staff}: actual {analysts} then gives staff as added. The same file therefore leads to opposite
  // results depending on how the connector writes groups.
  const std::vector<MembershipCase> cases = {
      {"a nesting connector expects only the listed group",
       {{"snowflake", GroupWrites::Nested,
         data_of(analysts_and_staff, {{"ann", {"analysts", "staff"}}})}},
       analysts_in_staff,
       {{"users/ann.yaml", "name: ann\nidentifiers:\n  snowflake: ann\nmember of: [analysts]\n"}},
       {{.user = NodeName::user("ann"), .added = {}, .removed = {group("staff", "snowflake")}}}},
      {"a connector without nesting expects the listed group's parents too",
       {{"tableau", GroupWrites::Flat, data_of(analysts_and_staff, {{"ann", {"analysts"}}})}},
       analysts_in_staff,
       {{"users/ann.yaml", "name: ann\nidentifiers:\n  tableau: ann\nmember of: [analysts]\n"}},
       {{.user = NodeName::user("ann"), .added = {group("staff", "tableau")}, .removed = {}}}},
      {"an identifier names the expected node",
       {{"snowflake", GroupWrites::Nested, data_of({}, {{"ann", {}}})}},
       "- name: analysts\n  identifiers:\n    snowflake: ANALYST_ROLE\n",
       {{"users/ann.yaml", "name: ann\nidentifiers:\n  snowflake: ann\nmember of: [analysts]\n"}},
       {{.user = NodeName::user("ann"),
         .added = {group("ANALYST_ROLE", "snowflake")},
         .removed = {}}}},
      {"a connector-specific group yields no node on other connectors",
       {{"snowflake", GroupWrites::Nested, data_of({}, {{"ann", {}}})},
        {"tableau", GroupWrites::Flat, data_of({}, {{"ann", {}}})}},
       "- name: snowflake::X\n",
       {{"users/ann.yaml",
         "name: ann\nidentifiers:\n  snowflake: ann\n  tableau: ann\nmember of: [snowflake::X]\n"}},
       {{.user = NodeName::user("ann"), .added = {group("X", "snowflake")}, .removed = {}}}},
      {"a generic group has no node on a connector that writes no groups",
       {{"snowflake", GroupWrites::Nested, data_of({}, {{"ann", {}}})},
        {"dbt", GroupWrites::None, data_of({}, {{"ann", {}}})}},
       "- name: analysts\n",
       {{"users/ann.yaml",
         "name: ann\nidentifiers:\n  snowflake: ann\n  dbt: ann\nmember of: [analysts]\n"}},
       {{.user = NodeName::user("ann"), .added = {group("analysts", "snowflake")}, .removed = {}}}},
      {"agreeing memberships and empty ones give no diff",
       {{"snowflake", GroupWrites::Nested,
         data_of(analysts_and_staff, {{"ann", {"analysts"}}, {"bob", {}}})}},
       analysts_in_staff,
       {{"users/ann.yaml", "name: ann\nidentifiers:\n  snowflake: ann\nmember of: [analysts]\n"},
        {"users/bob.yaml", "name: bob\nidentifiers:\n  snowflake: bob\n"}},
       {}},
      {"a graph user that no file names is not compared",
       {{"snowflake", GroupWrites::Nested, data_of(analysts_and_staff, {{"bob", {"analysts"}}})}},
       analysts_in_staff,
       {{"users/robert.yaml", "name: robert\nidentifiers:\n  snowflake: bob\n"}},
       {}},
      {"moving between groups adds and removes",
       {{"snowflake", GroupWrites::Nested, data_of(analysts_and_staff, {{"ann", {"analysts"}}})}},
       analysts_in_staff,
       {{"users/ann.yaml", "name: ann\nidentifiers:\n  snowflake: ann\nmember of: [staff]\n"}},
       {{.user = NodeName::user("ann"),
         .added = {group("staff", "snowflake")},
         .removed = {group("analysts", "snowflake")}}}},
      {"shared ancestors are reached once, all of them",
       {{"tableau", GroupWrites::Flat, data_of({}, {{"ann", {}}})}},
       "- name: a\n  member of: [b, c]\n- name: b\n  member of: [d]\n- name: c\n  member of: "
       "[d]\n- name: d\n- name: e\n",
       {{"users/ann.yaml", "name: ann\nidentifiers:\n  tableau: ann\nmember of: [a]\n"}},
       {{.user = NodeName::user("ann"),
         .added = {group("a", "tableau"), group("b", "tableau"), group("c", "tableau"),
                   group("d", "tableau")},
         .removed = {}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The cases share one project directory. Without this, a file such as users/bob.yaml from one
    // case would still be read in the next.
    clear_project_files();
    // Fetching precedes writing the files, so graph names come from the connector data. In the
    // robert case the graph user stays bob, and the file's name robert matches no graph user,
    // hence no diff.
    project::Corbel corbel = fetched(c.connectors);
    write("groups/groups.yaml", c.groups_file);
    for (const auto& [path, text] : c.user_files) write(path, text);
    // Groups come first because validating the users takes the validated groups as input.
    const GroupConfig groups = get_validated_group_config(corbel, &graph_);
    const UserConfig users = get_validated_user_config(corbel, graph_, groups);
    EXPECT_EQ(fixtures::membership_diffs(corbel, graph_, users, groups), c.expected);
  }
}

TEST_F(MembershipDiffs, ResolvingStopsAtAGroupWithoutANodeOnTheConnector) {
  // The chain is a in b in c, but b has a node on sf alone while a and c have theirs on tab. This
  // leaves a gap in the middle of the chain on tab.
  const NodesPerGroup nodes = {{"a", {{"tab", group("a", "tab")}}},
                               {"b", {{"sf", group("b", "sf")}}},
                               {"c", {{"tab", group("c", "tab")}}}};
  const ParentsPerGroup parents = {{"a", {"b"}}, {"b", {"c"}}, {"c", {}}};
  const GroupConnectors connectors = {{"tab", false}, {"sf", true}};
  // From a the walk reaches b, which has no tab node, and ends there. c is not returned although
  // it has a tab node; skipping over b would wrongly add it.
  EXPECT_EQ(resolve_group_nodes("a", "tab", nodes, parents, connectors),
            (GroupNameSet{group("a", "tab")}));
  // c has no sf node, so b stands alone here.
  EXPECT_EQ(resolve_group_nodes("b", "sf", nodes, parents, connectors),
            (GroupNameSet{group("b", "sf")}));
  // The starting group needs a node too: a has none on sf, so the result is empty even though its
  // parent b has one.
  EXPECT_TRUE(resolve_group_nodes("a", "sf", nodes, parents, connectors).empty());
}

}  // namespace
}  // namespace corbel::core::config::users
