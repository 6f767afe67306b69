/*
 * Checks how a Translator is built from fetched connector data and an identity table, and how it
 * then names users, groups and policies. Names are read from two mirrored maps, local_to_global
 * and global_to_local, keyed by connector and then by the name to translate, while cual_prefixes
 * links prefixes to connectors. The plain tests pass the identity table by hand. The TranslatorNew
 * fixture instead derives it from YAML files in a temporary working directory, checked against a
 * project and a saved graph.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/config/users/groups_config.hpp"
#include "core/config/users/user_identities.hpp"
#include "core/graph/access_graph.hpp"
#include "core/graph/build/graph_editor.hpp"
#include "core/project/corbel.hpp"
#include "core/translate/translator.hpp"
#include "fakes/fake_connector.hpp"
#include "support/scoped_environment.hpp"
#include "support/test_support.hpp"
#include "translate_fixtures.hpp"

namespace corbel::core::translate {
namespace {

using namespace fixtures;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Pair;

// Both sides of the map are unique, so an insert never fails on a clash but drops the pairs in its
// way. A lookup from either side gives a pointer, null when there is no such pair, and pairs() is
// expected in order of the left value.
TEST(TwoWayMap, InsertingReplacesPairsWithTheSameLeftOrRightValue) {
  TwoWayMap<std::string, int> map;
  map.insert("a", 1);
  map.insert("b", 2);
  map.insert("a", 3);  // same left: (a, 1) goes
  EXPECT_THAT(map.pairs(), ElementsAre(Pair("a", 3), Pair("b", 2)));
  EXPECT_EQ(map.left_for(1), nullptr);
  map.insert("c", 2);  // same right: (b, 2) goes
  EXPECT_THAT(map.pairs(), ElementsAre(Pair("a", 3), Pair("c", 2)));
  EXPECT_EQ(map.right_for("b"), nullptr);
  // One insert can shrink the map: two pairs go and one comes, so the size falls from 2 to 1.
  map.insert("a", 2);  // both: (a, 3) and (c, 2) go
  EXPECT_THAT(map.pairs(), ElementsAre(Pair("a", 2)));
  ASSERT_NE(map.left_for(2), nullptr);
  EXPECT_EQ(*map.left_for(2), "a");
  EXPECT_EQ(map.left_for(3), nullptr);
  EXPECT_EQ(map.size(), 1u);
}

// An email becomes the global name. BOB has a first name but no email, and a first name is not
// used, so his local name serves instead.
TEST(TranslatorConstruction, UsersTakeTheirEmailOrLocalNameWithoutConfiguredIdentities) {
  ConnectorDataList list;
  list.emplace_back(data_with(kSfPrefix, {raw_user("ALICE", {UserIdentifier::email("alice@x.io"),
                                                             UserIdentifier::full_name("Alice A")}),
                                          raw_user("BOB", {UserIdentifier::first_name("Bob")})}),
                    "sf");
  Translator t = Translator::new_translator(list, {});
  EXPECT_THAT(
      t.local_to_global.users.at("sf"),
      ElementsAre(Pair("ALICE", NodeName::user("alice@x.io")), Pair("BOB", NodeName::user("BOB"))));
  EXPECT_THAT(
      t.global_to_local.users.at("sf"),
      ElementsAre(Pair(NodeName::user("BOB"), "BOB"), Pair(NodeName::user("alice@x.io"), "ALICE")));
}

// The forward map can send A1 and A2 to the same global name, but the reverse map has one slot per
// global name. A2 comes later in the data and takes the slot, so translating a@x back never gives
// A1.
TEST(TranslatorConstruction, TwoUsersWithOneEmailShareTheGlobalNameAndTheLastOneIsTheReverse) {
  ConnectorDataList list;
  list.emplace_back(data_with(kSfPrefix, {raw_user("A1", {UserIdentifier::email("a@x")}),
                                          raw_user("A2", {UserIdentifier::email("a@x")})}),
                    "sf");
  Translator t = Translator::new_translator(list, {});
  EXPECT_THAT(t.local_to_global.users.at("sf"),
              ElementsAre(Pair("A1", NodeName::user("a@x")), Pair("A2", NodeName::user("a@x"))));
  EXPECT_THAT(t.global_to_local.users.at("sf"), ElementsAre(Pair(NodeName::user("a@x"), "A2")));
}

// The join comes from the table alone: the emails a@sf and a@tab differ, yet both users become
// Alice because each connector's table lists that global name. A configured name therefore wins
// over an email.
TEST(TranslatorConstruction, ConfiguredIdentitiesJoinUsersOfTwoConnectors) {
  ConnectorDataList list;
  list.emplace_back(data_with(kSfPrefix, {raw_user("ALICE", {UserIdentifier::email("a@sf")})}),
                    "sf");
  list.emplace_back(data_with(kTabPrefix, {raw_user("alice.t", {UserIdentifier::email("a@tab")}),
                                           raw_user("carol")}),
                    "tab");
  IdentityTable identities;
  // The global name is the left value and the connector's local name the right one.
  identities["sf"].insert(NodeName::user("Alice"), "ALICE");
  identities["tab"].insert(NodeName::user("Alice"), "alice.t");
  // A configured name for a local name the connector does not report changes nothing.
  identities["tab"].insert(NodeName::user("Dave"), "dave");

  Translator t = Translator::new_translator(list, identities);
  EXPECT_EQ(t.local_to_global.users.at("sf").at("ALICE"), NodeName::user("Alice"));
  EXPECT_EQ(t.local_to_global.users.at("tab").at("alice.t"), NodeName::user("Alice"));
  // With neither a configured name nor an email, carol falls back to the local name even though
  // the table has entries for tab.
  EXPECT_EQ(t.local_to_global.users.at("tab").at("carol"), NodeName::user("carol"));
  EXPECT_EQ(t.global_to_local.users.at("sf").at(NodeName::user("Alice")), "ALICE");
  EXPECT_EQ(t.global_to_local.users.at("tab").at(NodeName::user("Alice")), "alice.t");
  EXPECT_FALSE(t.global_to_local.users.at("tab").contains(NodeName::user("Dave")));
}

// Both platforms compare emails without case: one person's users on two connectors are one user,
// named as the first connector (or the users configuration) gives the email. Two users of one
// connector stay two, and a name without an email is matched exactly.
TEST(TranslatorConstruction, EmailsJoinUsersOfTwoConnectorsWithoutRegardToCase) {
  struct Case {
    const char* label;
    IdentityTable identities;
    NodeName carol;  // the one global name of both of Carol's users
  };
  IdentityTable configured;
  // Only the sf user is configured. The tab user has to reach the same name through its email,
  // which shows that configured names take part in the caseless comparison too.
  configured["sf"].insert(NodeName::user("CAROL@example.com"), "CAROL");
  const std::vector<Case> cases = {
      {"the first connector's form", {}, NodeName::user("Carol@Example.COM")},
      {"the configured form", configured, NodeName::user("CAROL@example.com")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ConnectorDataList list;
    // CAROL and C2 have emails that differ in case alone, and DAN and dan have no email, so one
    // list holds both the pairs that must join and those that must not.
    list.emplace_back(
        data_with(kSfPrefix,
                  {raw_user("CAROL", {UserIdentifier::email("Carol@Example.COM")}),
                   raw_user("C2", {UserIdentifier::email("carol@EXAMPLE.com")}), raw_user("DAN")}),
        "sf");
    list.emplace_back(
        data_with(kTabPrefix, {raw_user("carol", {UserIdentifier::email("carol@example.com")}),
                               raw_user("dan")}),
        "tab");
    Translator t = Translator::new_translator(list, c.identities);
    EXPECT_EQ(t.local_to_global.users.at("sf").at("CAROL"), c.carol);
    EXPECT_EQ(t.local_to_global.users.at("tab").at("carol"), c.carol);
    EXPECT_EQ(t.global_to_local.users.at("tab").at(c.carol), "carol");
    // C2 keeps a global name with its own spelling, so it does not displace CAROL in the reverse
    // map as an identical name would.
    EXPECT_EQ(t.global_to_local.users.at("sf").at(c.carol), "CAROL");
    // A second user of the same connector is not joined to the first.
    EXPECT_EQ(t.local_to_global.users.at("sf").at("C2"), NodeName::user("carol@EXAMPLE.com"));
    EXPECT_EQ(t.local_to_global.users.at("sf").at("DAN"), NodeName::user("DAN"));
    EXPECT_EQ(t.local_to_global.users.at("tab").at("dan"), NodeName::user("dan"));
  }
}

// The prefix map is two-way as well, and a missing prefix counts as a value like any other: a
// second connector without one replaces the first.
TEST(TranslatorConstruction, PrefixesAreRegisteredWithTheLastOfEqualPrefixesOrOfPrefixlessOnes) {
  ConnectorDataList list;
  list.emplace_back(data_with(kSfPrefix, {}), "sf");
  list.emplace_back(data_with(std::nullopt, {}), "dbt");
  list.emplace_back(data_with(kTabPrefix, {}), "tab");
  Translator one = Translator::new_translator(list, {});
  // An ASSERT, because the next line dereferences the pointer.
  ASSERT_NE(one.cual_prefixes.connector_for(std::nullopt), nullptr);
  EXPECT_EQ(*one.cual_prefixes.connector_for(std::nullopt), "dbt");
  EXPECT_EQ(one.cual_prefixes.size(), 3u);
  // dbt registers no users, groups or policies at all.
  EXPECT_FALSE(one.local_to_global.users.contains("dbt"));
  EXPECT_FALSE(one.global_to_local.users.contains("dbt"));

  list.emplace_back(data_with(std::nullopt, {}), "dbt2");
  list.emplace_back(data_with(kSfPrefix, {}), "sf2");
  Translator two = Translator::new_translator(list, {});
  // Five connectors leave three pairs: dbt2 has replaced dbt and sf2 has replaced sf. The empty
  // optional comes first since it compares less than one that holds a value.
  EXPECT_THAT(two.cual_prefixes.pairs(),
              ElementsAre(Pair(std::nullopt, "dbt2"), Pair(std::optional(kSfPrefix), "sf2"),
                          Pair(std::optional(kTabPrefix), "tab")));
  // A replaced connector is gone from the other side too, so asking for its prefix gives null
  // rather than the prefix it once had.
  EXPECT_EQ(two.cual_prefixes.prefix_for("dbt"), nullptr);
  EXPECT_EQ(two.cual_prefixes.prefix_for("sf"), nullptr);
}

// The connector is part of a group's or policy's global name, so ANALYST on sf and ANALYST on tab
// stay two groups. Users differ in this: their global names carry no connector and can be shared.
TEST(TranslatorConstruction, GroupsAndPoliciesAreNamedPerConnector) {
  ConnectorDataList list;
  list.emplace_back(data_with(kSfPrefix, {}, {raw_group("ANALYST")}, {raw_policy("p1")}), "sf");
  list.emplace_back(data_with(kTabPrefix, {}, {raw_group("ANALYST")}, {raw_policy("p1")}), "tab");
  Translator t = Translator::new_translator(list, {});
  EXPECT_EQ(t.local_to_global.groups.at("sf").at("ANALYST"), NodeName::group("ANALYST", "sf"));
  EXPECT_EQ(t.local_to_global.groups.at("tab").at("ANALYST"), NodeName::group("ANALYST", "tab"));
  EXPECT_NE(t.local_to_global.groups.at("sf").at("ANALYST"),
            t.local_to_global.groups.at("tab").at("ANALYST"));
  EXPECT_EQ(t.global_to_local.groups.at("tab").at(NodeName::group("ANALYST", "tab")), "ANALYST");
  EXPECT_EQ(t.local_to_global.policies.at("tab").at("p1"), NodeName::policy("p1", "tab"));
  EXPECT_EQ(t.global_to_local.policies.at("sf").at(NodeName::policy("p1", "sf")), "p1");
}

// The group is mentioned only in a user's set and EP_ONLY only as a key of effective_permissions.
// Neither has a record of its own, so neither may gain a global name.
TEST(TranslatorConstruction, OnlyRecordNamesAreRegistered) {
  ConnectorData d = data_with(kSfPrefix, {raw_user("U", {}, {"G_ONLY_IN_A_SET"})});
  d.effective_permissions["EP_ONLY"] = {};
  ConnectorDataList list;
  list.emplace_back(std::move(d), "sf");
  Translator t = Translator::new_translator(list, {});
  EXPECT_THAT(t.local_to_global.users.at("sf"), ElementsAre(Pair("U", NodeName::user("U"))));
  // Without group records the connector has no entry at all, not an empty one, so at("sf") would
  // throw here.
  EXPECT_FALSE(t.local_to_global.groups.contains("sf"));
}

// The arguments are the connector, the local name, the old global name and the new one. Both
// directions must change together: the reverse map loses the key ALICE and gains Alice, and BOB is
// left as he was.
TEST(TranslatorUpdateUserMap, MovesTheLocalUserToTheNewGlobalName) {
  ConnectorDataList list;
  list.emplace_back(data_with(kSfPrefix, {raw_user("ALICE"), raw_user("BOB")}), "sf");
  Translator t = Translator::new_translator(list, {});
  t.update_user_map("sf", "ALICE", NodeName::user("ALICE"), NodeName::user("Alice"));
  EXPECT_THAT(t.local_to_global.users.at("sf"), ElementsAre(Pair("ALICE", NodeName::user("Alice")),
                                                            Pair("BOB", NodeName::user("BOB"))));
  EXPECT_THAT(t.global_to_local.users.at("sf"), ElementsAre(Pair(NodeName::user("Alice"), "ALICE"),
                                                            Pair(NodeName::user("BOB"), "BOB")));
}

// A connector that reported no users has no user map to update. The call throws, and comparing
// with a copy taken beforehand covers the whole translator, not just its user maps.
TEST(TranslatorUpdateUserMap, AConnectorWithoutUsersFailsAndChangesNothing) {
  ConnectorDataList list;
  list.emplace_back(data_with(kSfPrefix, {raw_user("ALICE")}), "sf");
  list.emplace_back(data_with(std::nullopt, {}), "dbt");
  Translator t = Translator::new_translator(list, {});
  const Translator before = t;
  EXPECT_THAT(error_messages([&] {
                t.update_user_map("dbt", "ALICE", NodeName::user("ALICE"), NodeName::user("A"));
              }),
              ElementsAre("unable to find connector for user map update"));
  EXPECT_EQ(t, before);
}

// The whole construction against a project directory: the groups file and user files are read
// from the working directory and validated against the project's connectors and saved graph.
class TranslatorNew : public ::testing::Test {
 protected:
  // Registers the connectors under the names that the user files use as identifier keys, then
  // saves a graph that knows the users of fetched().
  void SetUp() override {
    for (const char* name : {"sf", "tab"}) {
      corbel_.connectors.emplace(name, std::make_unique<test::FakeConnector>());
    }
    // The previous fetch knew these users; every one must be claimed by a user file.
    graph::AccessGraph graph;
    // The assignment goes through the editor into the local graph, so it has to come before the
    // graph is moved into graph_.
    graph::build::GraphEditor(graph).translator() = Translator::new_translator(fetched(), {});
    graph_ = std::move(graph);
  }

  // Gives a new list on each call, so the saved graph and the translators under test start from
  // equal data without sharing it. ALICE and BOB have emails and alice.t has none, which makes the
  // fallback names a@x, b@x and alice.t.
  static ConnectorDataList fetched() {
    ConnectorDataList list;
    list.emplace_back(data_with(kSfPrefix, {raw_user("ALICE", {UserIdentifier::email("a@x")}),
                                            raw_user("BOB", {UserIdentifier::email("b@x")})}),
                      "sf");
    list.emplace_back(data_with(kTabPrefix, {raw_user("alice.t")}), "tab");
    return list;
  }

  // Claims all three users of fetched(): Alice takes ALICE on sf and alice.t on tab, Bob takes BOB
  // on sf. A user added to fetched() needs a claim here too, or validation fails. The group
  // analysts is declared because Alice is a member of it.
  void write_valid_project() {
    test::write_text(dir_ / "groups/groups.yaml", "- name: analysts\n");
    test::write_text(dir_ / "users/alice.yaml",
                     "name: Alice\nidentifiers:\n  sf: ALICE\n  tab: alice.t\nmember of:\n"
                     "  - analysts\n");
    test::write_text(dir_ / "users/bob.yaml", "name: Bob\nidentifiers:\n  sf: BOB\n");
  }

  // Must stay declared before in_dir_: members are initialized in this order and in_dir_ takes its
  // path from dir_. They are destroyed in reverse, so in_dir_ ends while the directory still
  // exists.
  test::TempDir dir_;
  test::ScopedWorkingDirectory in_dir_{dir_.path()};
  project::Corbel corbel_;
  graph::AccessGraph graph_;
};

// Follows the names from the files into the translator. Without them ALICE would be a@x, so the
// result Alice shows that the files were used.
TEST_F(TranslatorNew, ConfiguredUsersGetTheirConfiguredNames) {
  write_valid_project();
  Translator t = Translator::new_translator(
      fetched(), config::users::configured_user_identities(corbel_, graph_));
  EXPECT_EQ(t.local_to_global.users.at("sf").at("ALICE"), NodeName::user("Alice"));
  EXPECT_EQ(t.local_to_global.users.at("sf").at("BOB"), NodeName::user("Bob"));
  EXPECT_EQ(t.local_to_global.users.at("tab").at("alice.t"), NodeName::user("Alice"));
  EXPECT_EQ(t.global_to_local.users.at("tab").at(NodeName::user("Alice")), "alice.t");
  ASSERT_NE(t.cual_prefixes.connector_for(kTabPrefix), nullptr);
  EXPECT_EQ(*t.cual_prefixes.connector_for(kTabPrefix), "tab");

  // Resolves the same identities in two explicit steps, group configuration first, to look at the
  // table itself: one two-way map per connector, from global to local name.
  IdentityTable table = config::users::resolve_user_identities(
      corbel_, graph_, config::users::get_validated_group_config(corbel_, &graph_));
  EXPECT_THAT(table.at("sf").pairs(), ElementsAre(Pair(NodeName::user("Alice"), "ALICE"),
                                                  Pair(NodeName::user("Bob"), "BOB")));
  EXPECT_THAT(table.at("tab").pairs(), ElementsAre(Pair(NodeName::user("Alice"), "alice.t")));
}

// Covers a groups file that is absent and one whose group belongs to an undeclared parent. Neither
// is an error here; users fall back to their emails or local names.
TEST_F(TranslatorNew, WithoutAValidGroupsFileTheUserFilesAreIgnored) {
  write_valid_project();
  // The empty string stands for no file at all, not for an empty file.
  for (const char* groups : {"", "- name: x\n  member of: [nowhere]\n"}) {
    // In the second round there is nothing to remove. std::filesystem::remove then returns false
    // and does not throw.
    std::filesystem::remove(dir_ / "groups/groups.yaml");
    if (*groups != '\0') test::write_text(dir_ / "groups/groups.yaml", groups);
    Translator t = Translator::new_translator(
        fetched(), config::users::configured_user_identities(corbel_, graph_));
    EXPECT_EQ(t.local_to_global.users.at("sf").at("ALICE"), NodeName::user("a@x")) << groups;
    EXPECT_EQ(t.local_to_global.users.at("tab").at("alice.t"), NodeName::user("alice.t"));
    // Comparing with a translator built from an empty table shows that nothing of the user files
    // got through.
    EXPECT_EQ(t, Translator::new_translator(fetched(), {}));
  }
}

// With a valid groups file the user files count, and a fault in them stops the construction
// instead of being ignored. BOB is known to the saved graph, so leaving him without a file is such
// a fault.
TEST_F(TranslatorNew, AnInvalidUsersConfigurationFailsWithItsError) {
  write_valid_project();
  std::filesystem::remove(dir_ / "users/bob.yaml");  // BOB is now unclaimed
  auto messages = error_messages([&] {
    Translator::new_translator(fetched(),
                               config::users::configured_user_identities(corbel_, graph_));
  });
  // An ASSERT, because front() on an empty vector is undefined.
  ASSERT_FALSE(messages.empty());
  EXPECT_THAT(messages.front(), HasSubstr("invalid user configuration: (1 error)"));
  EXPECT_THAT(messages.front(), HasSubstr("missing configuration for sf user BOB"));
}

}  // namespace
}  // namespace corbel::core::translate
