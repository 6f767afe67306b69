/*
 * Tests how user files decide which global user owns each platform account, and how the graph
 * follows when that changes. Computing the diffs compares the validated files with the translator,
 * which maps each connector's local names to global users and back. Applying them moves accounts,
 * edges and connector sets between user nodes and updates both maps of the translator. The diffs
 * have to be computed before they are applied, because they describe the graph as it was.
 */
#include "core/config/users/identity_diff.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/config/users/diff_fixture.hpp"
#include "core/config/users/membership_diff.hpp"
#include "core/config/users/users_config.hpp"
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
using fixtures::RawPolicy;
using model::EdgeType;
using model::UserAttributes;

NodeName user_named(const std::string& name) { return NodeName::user(name); }
// Pairs each user name with the groups it belongs to on one connector. The groups themselves are a
// separate argument, so a test must list a group there as well if it is to be reported as one.
ConnectorData users_in_groups(std::vector<std::pair<std::string, connectors::NameSet>> users,
                              std::vector<std::string> groups = {}) {
  ConnectorData data;
  for (const auto& g : groups) data.groups.push_back(raw_group(g));
  for (auto& [name, member_of] : users) data.users.push_back(raw_user(name, {}, member_of));
  return data;
}

class IdentityDiffs : public DiffProjectTest {
 protected:
  // Reads and validates the project files as the global diff does, then computes the diffs.
  UserIdentityDiffs diffs_of(const project::Corbel& corbel) {
    // The groups are validated first, because their result is an input of the user comparison;
    // both steps throw on invalid files.
    return get_identity_diffs(corbel, graph_, get_validated_group_config(corbel, &graph_));
  }

  const UserAttributes* user_node(const NodeName& name) const {
    // The call is qualified because the new variable has the same name as the fixture's function
    // and would hide it in its own initializer.
    const auto* node = ProjectFixture::node(graph_, name);
    // Null means that there is no such node, or that the node isn't a user.
    return node ? node->get_if<UserAttributes>() : nullptr;
  }
};

struct IdentityCase {
  std::string label;
  std::vector<FakeConnectorSpec> connectors;
  // Pairs of path and text. The name inside a file decides the user, not the file name: a row
  // below has users/bob.yaml name robert.
  std::vector<std::pair<std::string, std::string>> user_files;
  UserIdentityDiffs expected;
};

TEST_F(IdentityDiffs, ConfiguredAccountsAgainstTheTranslator) {
  // Two local users with one e-mail address are one global user with two local names.
  ConnectorData shared_address;
  // A2 is listed before A1, so picking the smallest local name gives another result than picking
  // the first.
  shared_address.users = {raw_user("A2", {model::UserIdentifier::email("x@example.com")}),
                          raw_user("A1", {model::UserIdentifier::email("x@example.com")})};
  const std::vector<IdentityCase> cases = {
      {"files and graph agree",
       {{"sf", GroupWrites::Nested, users_in_groups({{"ann", {}}, {"bob", {}}})}},
       {{"users/ann.yaml", "name: ann\nidentifiers:\n  sf: ann\n"},
        {"users/bob.yaml", "name: bob\nidentifiers:\n  sf: bob\n"}},
       {}},
      {"a user whose file now carries another name",
       {{"sf", GroupWrites::Nested, users_in_groups({{"bob", {}}})},
        {"tab", GroupWrites::Flat, users_in_groups({{"bob", {}}})}},
       {{"users/bob.yaml", "name: robert\nidentifiers:\n  sf: bob\n  tab: bob\n"}},
       {{user_named("robert"),
         UserIdentityDiff::Add{.identities = {{"sf", "bob"}, {"tab", "bob"}}}},
        {user_named("bob"),
         UserIdentityDiff::Remove{.identities = {{"sf", "bob"}, {"tab", "bob"}}}}}},
      {"an account moved from one user to another",
       {{"sf", GroupWrites::Nested, users_in_groups({{"ann", {}}, {"bob", {}}})},
        {"tab", GroupWrites::Flat, users_in_groups({{"ann", {}}})}},
       {{"users/ann.yaml", "name: ann\nidentifiers:\n  sf: ann\n"},
        {"users/bob.yaml", "name: bob\nidentifiers:\n  sf: bob\n  tab: ann\n"}},
       {{user_named("ann"), UserIdentityDiff::Modify{.added = {}, .removed = {{"tab", "ann"}}}},
        {user_named("bob"), UserIdentityDiff::Modify{.added = {{"tab", "ann"}}, .removed = {}}}}},
      {"two users swap their accounts on one connector",
       {{"sf", GroupWrites::Nested, users_in_groups({{"ann", {}}, {"bob", {}}})}},
       {{"users/ann.yaml", "name: ann\nidentifiers:\n  sf: bob\n"},
        {"users/bob.yaml", "name: bob\nidentifiers:\n  sf: ann\n"}},
       {{user_named("ann"),
         UserIdentityDiff::Modify{.added = {{"sf", "bob"}}, .removed = {{"sf", "ann"}}}},
        {user_named("bob"),
         UserIdentityDiff::Modify{.added = {{"sf", "ann"}}, .removed = {{"sf", "bob"}}}}}},
      {"of several local names of one user the smallest stands for them",
       {{"sf", GroupWrites::Nested, shared_address}},
       {{"users/x.yaml", "name: x@example.com\nidentifiers:\n  sf: A1\n"},
        {"users/other.yaml", "name: other\nidentifiers:\n  sf: A2\n"}},
       {{user_named("other"), UserIdentityDiff::Add{.identities = {{"sf", "A2"}}}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // User files of an earlier row would otherwise be read again and claim accounts in this one.
    clear_project_files();
    project::Corbel corbel = fetched(c.connectors);
    // An empty list is enough for these rows, but the file must exist or the group validation
    // would fail first.
    write("groups/groups.yaml", "[]\n");
    for (const auto& [path, text] : c.user_files) write(path, text);
    EXPECT_EQ(diffs_of(corbel), c.expected);
  }
}

// The account ann has no user file, so the call must fail with the validation's message instead of
// returning a diff that drops the user.
TEST_F(IdentityDiffs, TheUsersValidationComesFirst) {
  project::Corbel corbel = fetched({{"sf", GroupWrites::Nested, users_in_groups({{"ann", {}}})}});
  write("groups/groups.yaml", "[]\n");
  EXPECT_EQ(test::error_messages([&] { diffs_of(corbel); }),
            std::vector<std::string>{
                "invalid user configuration: (1 error)\n" +
                format_error_list({"missing configuration for sf user ann; `corbel fetch` writes a "
                                   "user file for each platform user that has none"})});
}

TEST_F(IdentityDiffs, ARenamedUserTakesOverItsNodesEdgesAndAccounts) {
  // The user has a membership and a policy grant, so the rename must carry over an edge that
  // leaves the user node and one that arrives at it.
  ConnectorData sf = users_in_groups({{"bob", {"g"}}}, {"g"});
  sf.policies = {RawPolicy("p", {"SELECT"}, {}, {}, {}, {"bob"}, false, false)};
  project::Corbel corbel = fetched({{"sf", GroupWrites::Nested, sf}});
  const NodeName policy = NodeName::policy("p", "sf");
  // Makes sure that the grant starts at bob; otherwise the count for robert at the end wouldn't
  // prove that it moved.
  ASSERT_EQ(edge_count(graph_, policy, EdgeType::GrantedTo, user_named("bob")), 1u);
  write("groups/groups.yaml", "- name: g\n");
  write("users/bob.yaml", "name: robert\nidentifiers:\n  sf: bob\nmember of: [g]\n");

  const UserIdentityDiffs diffs = diffs_of(corbel);
  // The old name is a Remove and the new one an Add, so this has to create robert, move bob's
  // account and edges to it and then drop bob.
  apply_identity_diffs_to_graph(graph_, diffs);

  const auto& graph = graph_;
  EXPECT_EQ(user_node(user_named("bob")), nullptr);
  const UserAttributes* robert = user_node(user_named("robert"));
  ASSERT_NE(robert, nullptr);
  // The connector set is built from the accounts gained: robert has one on sf, so sf is listed.
  EXPECT_EQ(robert->connectors, (model::ConnectorSet{"sf"}));
  EXPECT_EQ(edge_count(graph, user_named("robert"), EdgeType::MemberOf, group("g", "sf")), 1u);
  EXPECT_EQ(edge_count(graph, policy, EdgeType::GrantedTo, user_named("robert")), 1u);
  // The local name is still bob, because the rename concerns the global user and not the account
  // on the platform. Both directions of the translator must agree, so the reverse map is compared
  // in full and may not keep an entry for the old name.
  EXPECT_EQ(graph.translator().local_to_global.users.at("sf").at("bob"), user_named("robert"));
  EXPECT_EQ(graph.translator().global_to_local.users.at("sf"),
            (std::map<NodeName, std::string>{{user_named("robert"), "bob"}}));

  // Compared under its new name, the user's memberships agree.
  const GroupConfig groups = get_validated_group_config(corbel, &graph_);
  // The user file lists g and the moved edge leads to g, so nothing is left to change. An edge
  // lost in the rename would show up here as a membership to add.
  EXPECT_TRUE(fixtures::membership_diffs(corbel, graph_,
                                         get_validated_user_config(corbel, graph_, groups), groups)
                  .empty());
}

TEST_F(IdentityDiffs, AMovedAccountTakesOnlyItsConnectorsEdges) {
  // The user ann has an account and a group on each connector, while bob has just an account on
  // sf. Only the tab account changes hands.
  project::Corbel corbel =
      fetched({{"sf", GroupWrites::Nested, users_in_groups({{"ann", {"g"}}, {"bob", {}}}, {"g"})},
               {"tab", GroupWrites::Flat, users_in_groups({{"ann", {"t"}}}, {"t"})}});
  write("groups/groups.yaml", "[]\n");
  write("users/ann.yaml", "name: ann\nidentifiers:\n  sf: ann\n");
  write("users/bob.yaml", "name: bob\nidentifiers:\n  sf: bob\n  tab: ann\n");

  apply_identity_diffs_to_graph(graph_, diffs_of(corbel));

  const auto& graph = graph_;
  // The edge to g belongs to sf, where ann keeps her account, so it stays while the edge to t goes
  // to bob.
  EXPECT_EQ(edge_count(graph, user_named("ann"), EdgeType::MemberOf, group("g", "sf")), 1u);
  EXPECT_EQ(edge_count(graph, user_named("ann"), EdgeType::MemberOf, group("t", "tab")), 0u);
  EXPECT_EQ(edge_count(graph, user_named("bob"), EdgeType::MemberOf, group("t", "tab")), 1u);
  // The tab account was ann's only one there, so tab leaves her connectors; bob gains it beside
  // sf.
  EXPECT_EQ(user_node(user_named("ann"))->connectors, (model::ConnectorSet{"sf"}));
  EXPECT_EQ(user_node(user_named("bob"))->connectors, (model::ConnectorSet{"sf", "tab"}));
  // The account's local name stays ann although its owner is now bob.
  EXPECT_EQ(graph.translator().local_to_global.users.at("tab").at("ann"), user_named("bob"));
  EXPECT_EQ(graph.translator().global_to_local.users.at("tab"),
            (std::map<NodeName, std::string>{{user_named("bob"), "ann"}}));
}

TEST_F(IdentityDiffs, UsersThatSwapAccountsExchangeTheirEdgesAndKeepTheirConnector) {
  // Different groups for the two users make the direction of each edge visible after the swap.
  project::Corbel corbel =
      fetched({{"sf", GroupWrites::Nested,
                users_in_groups({{"ann", {"g1"}}, {"bob", {"g2"}}}, {"g1", "g2"})}});
  write("groups/groups.yaml", "[]\n");
  write("users/ann.yaml", "name: ann\nidentifiers:\n  sf: bob\n");
  write("users/bob.yaml", "name: bob\nidentifiers:\n  sf: ann\n");

  // Both users lose and gain an account on the same connector. The edges have to be exchanged as
  // if at once: moving ann's to bob first and then all of bob's to ann would leave both
  // memberships on ann.
  apply_identity_diffs_to_graph(graph_, diffs_of(corbel));

  const auto& graph = graph_;
  // The file gives ann the account bob, which is in g2, so ann must now have g2 and no longer g1.
  EXPECT_EQ(edge_count(graph, user_named("ann"), EdgeType::MemberOf, group("g2", "sf")), 1u);
  EXPECT_EQ(edge_count(graph, user_named("ann"), EdgeType::MemberOf, group("g1", "sf")), 0u);
  EXPECT_EQ(edge_count(graph, user_named("bob"), EdgeType::MemberOf, group("g1", "sf")), 1u);
  EXPECT_EQ(edge_count(graph, user_named("bob"), EdgeType::MemberOf, group("g2", "sf")), 0u);
  // Each user loses its old sf account but gains another, so sf must remain in both connector
  // sets.
  EXPECT_EQ(user_node(user_named("ann"))->connectors, (model::ConnectorSet{"sf"}));
  EXPECT_EQ(user_node(user_named("bob"))->connectors, (model::ConnectorSet{"sf"}));
  EXPECT_EQ(
      graph.translator().local_to_global.users.at("sf"),
      (std::map<std::string, NodeName>{{"ann", user_named("bob")}, {"bob", user_named("ann")}}));
  EXPECT_EQ(
      graph.translator().global_to_local.users.at("sf"),
      (std::map<NodeName, std::string>{{user_named("ann"), "bob"}, {user_named("bob"), "ann"}}));
  // The files now agree with the graph.
  EXPECT_TRUE(diffs_of(corbel).empty());
}

TEST_F(IdentityDiffs, AgreeingFilesLeaveTheGraphAsItWas) {
  project::Corbel corbel =
      fetched({{"sf", GroupWrites::Nested, users_in_groups({{"ann", {"g"}}}, {"g"})}});
  write("groups/groups.yaml", "[]\n");
  write("users/ann.yaml", "name: ann\nidentifiers:\n  sf: ann\n");
  // A full copy, so the comparison at the end covers nodes, edges and translator as far as graph
  // equality does, not just selected counts.
  const graph::AccessGraph before = graph_;
  const UserIdentityDiffs diffs = diffs_of(corbel);
  EXPECT_TRUE(diffs.empty());
  // Applying an empty set of diffs must change nothing.
  apply_identity_diffs_to_graph(graph_, diffs);
  EXPECT_EQ(graph_, before);
}

TEST_F(IdentityDiffs, ApplyingFailures) {
  // These diffs are made by hand, since each breaks something that applying relies on. An account
  // in one user's added set must be in another user's removed set, which names its previous owner:
  // zzz has no such owner, so its origin can't be found. The rows with ghost lack a node for the
  // new owner, the old owner or the user to remove. The last row has no identities, so the removal
  // itself is the step that fails.
  const struct {
    std::string label;
    UserIdentityDiffs diffs;
    std::string message;
  } cases[] = {
      {"the new owner has no node",
       {{user_named("ghost"), UserIdentityDiff::Modify{.added = {{"sf", "ann"}}, .removed = {}}},
        {user_named("ann"), UserIdentityDiff::Modify{.added = {}, .removed = {{"sf", "ann"}}}}},
       "unable to find source node"},
      {"the old owner has no node",
       {{user_named("ann"), UserIdentityDiff::Modify{.added = {{"sf", "x"}}, .removed = {}}},
        {user_named("ghost"), UserIdentityDiff::Modify{.added = {}, .removed = {{"sf", "x"}}}}},
       "unable to find original node"},
      {"an account gained that no user loses",
       {{user_named("new"), UserIdentityDiff::Add{.identities = {{"sf", "zzz"}}}}},
       "unable to find origin for user identifier"},
      {"the translator lacks the account's connector",
       {{user_named("ann"), UserIdentityDiff::Modify{.added = {{"nope", "x"}}, .removed = {}}},
        {user_named("bob"), UserIdentityDiff::Modify{.added = {}, .removed = {{"nope", "x"}}}}},
       "unable to find connector for user map update"},
      {"a removed user without a node",
       {{user_named("ghost"), UserIdentityDiff::Remove{.identities = {}}}},
       "unable to remove user ghost: couldn't find node index"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Each row fetches again, so changes made to the graph before an earlier row failed don't
    // reach this one.
    project::Corbel corbel =
        fetched({{"sf", GroupWrites::Nested, users_in_groups({{"ann", {}}, {"bob", {}}})}});
    // The expected list has one element, so an error wrapped in further messages would not match.
    EXPECT_EQ(test::error_messages([&] { apply_identity_diffs_to_graph(graph_, c.diffs); }),
              std::vector<std::string>{c.message});
  }
}

}  // namespace
}  // namespace corbel::core::config::users
