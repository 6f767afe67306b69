/*
 * Tests how group entries are derived from the graph. A fetch fills graph_ with groups and their
 * memberships; one function reads them as graph nodes, and the bootstrap turns them into entries
 * whose names carry the connector as a prefix. Those entries are then written to a groups file and
 * validated against the same project and graph, which closes the circle from graph to file.
 */
#include "core/config/users/groups_from_graph.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/config/users/diff_fixture.hpp"
#include "core/project/paths.hpp"
#include "support/error_messages.hpp"

namespace corbel::core::config::users {
namespace {

using fixtures::ConnectorData;
using fixtures::DiffProjectTest;
using fixtures::FakeConnectorSpec;
using fixtures::group;
using fixtures::GroupWrites;
using fixtures::raw_group;
using fixtures::with_groups;
using model::NodeName;

// Bootstrapped entries have neither description nor identifiers, since the prefixed name already
// says which connector's group is meant.
GroupYaml entry(std::string name, std::set<std::string> member_of = {}) {
  return {.name = std::move(name), .description = {}, .identifiers = {}, .member_of = member_of};
}

class GroupsFromGraph : public DiffProjectTest {
 protected:
  // Two connectors that both have a group ANALYST; on snowflake ANALYST is a member of
  // REPORTING, and A, B, C form a chain of memberships.
  project::Corbel two_connectors() {
    return fetched({{"snowflake", GroupWrites::Nested,
                     with_groups({raw_group("ANALYST", {"REPORTING"}), raw_group("REPORTING"),
                                  raw_group("A", {"B"}), raw_group("B", {"C"}), raw_group("C")})},
                    {"tableau", GroupWrites::Flat, with_groups({raw_group("ANALYST")})}});
  }
};

TEST_F(GroupsFromGraph, DirectMembershipsOfEveryGroupNode) {
  const project::Corbel corbel = two_connectors();
  // Groups without memberships, such as C and REPORTING, still have a key with an empty set.
  // ANALYST has two keys, because the same name on two connectors makes two nodes.
  const GraphMemberOf expected = {
      {group("A", "snowflake"), {group("B", "snowflake")}},
      {group("ANALYST", "snowflake"), {group("REPORTING", "snowflake")}},
      {group("B", "snowflake"), {group("C", "snowflake")}},
      {group("C", "snowflake"), {}},
      {group("REPORTING", "snowflake"), {}},
      {group("ANALYST", "tableau"), {}},
  };
  EXPECT_EQ(get_group_config_from_graph(graph_), expected);
}

TEST_F(GroupsFromGraph, BootstrapGivesConnectorSpecificEntriesSortedByName) {
  const project::Corbel corbel = two_connectors();
  // The prefix keeps the two ANALYST groups apart, and parents carry it as well, so each reference
  // matches the name of an entry.
  const GroupConfig expected = {
      entry("snowflake::A", {"snowflake::B"}),
      entry("snowflake::ANALYST", {"snowflake::REPORTING"}),
      entry("snowflake::B", {"snowflake::C"}),  // only the direct membership, not C's
      entry("snowflake::C"),
      entry("snowflake::REPORTING"),
      entry("tableau::ANALYST"),
  };
  const GroupConfig config = bootstrap_group_config(graph_);
  EXPECT_EQ(config, expected);

  // Written, the entries keep the set's order, and one without memberships has only `name`.
  write_group_config_file(config, project::working_directory());
  // The text is compared in full, so a change in indentation or key order fails here even if the
  // file would read back the same.
  EXPECT_EQ(test::read_text(dir_.path() / "groups" / "groups.yaml"),
            "- name: snowflake::A\n"
            "  member of:\n"
            "    - snowflake::B\n"
            "- name: snowflake::ANALYST\n"
            "  member of:\n"
            "    - snowflake::REPORTING\n"
            "- name: snowflake::B\n"
            "  member of:\n"
            "    - snowflake::C\n"
            "- name: snowflake::C\n"
            "- name: snowflake::REPORTING\n"
            "- name: tableau::ANALYST\n");
  // Every connector of the graph is one of the project's, so the file validates as written.
  EXPECT_EQ(get_validated_group_config(corbel, &graph_), expected);
}

TEST_F(GroupsFromGraph, GraphWithoutGroupsGivesAnEmptyFile) {
  // The connector exists but reports no groups, so the graph has nothing to turn into entries.
  const project::Corbel corbel = fetched({{"snowflake", GroupWrites::Nested, {}}});
  EXPECT_TRUE(get_group_config_from_graph(graph_).empty());
  const GroupConfig config = bootstrap_group_config(graph_);
  EXPECT_TRUE(config.empty());
  // The file must be written even for an empty config, because a missing groups file is a read
  // error.
  write_group_config_file(config, project::working_directory());
  EXPECT_TRUE(read_group_config_file(project::working_directory()).empty());
  EXPECT_TRUE(get_validated_group_config(corbel, &graph_).empty());
}

}  // namespace
}  // namespace corbel::core::config::users
