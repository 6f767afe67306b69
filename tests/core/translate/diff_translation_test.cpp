/*
 * Tests how changes given in global names become the form one connector can apply: local user
 * names, group name parts and cual text for assets. The fixture builds a translator from connector
 * data and an identity table; the tests fill a GlobalDiffs share or a single PolicyDiff and
 * compare the local result. Users go through the translator's per-connector maps, while a group's
 * name is read from its own NodeName. The connector passed with a share matters for user diffs,
 * whereas policies and default policies carry their own. A failed lookup is an error.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "core/connectors/local_connector_diffs.hpp"
#include "core/translate/global_diff_types.hpp"
#include "core/translate/translator.hpp"
#include "translate_fixtures.hpp"

namespace corbel::core::translate {
namespace {

using namespace fixtures;
using connectors::DefaultPolicyDiffDetails;
using connectors::DefaultPolicyState;
using connectors::LocalConnectorDiffs;
using connectors::LocalGroupDiffDetails;
using connectors::PolicyDiffDetails;
using connectors::PolicyState;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Pair;

PolicyDiffDetails add_privileges(std::set<std::string> privileges) {
  return PolicyDiffDetails::Add{PolicyState{std::move(privileges), {}}};
}

// Snowflake users joined by configured identities under global names that differ from their
// local names; a Tableau connector with a workbook.
class DiffTranslation : public ::testing::Test {
 protected:
  // BOB has no identity entry and keeps his local name as the global one, while Alice and Old
  // Alice differ from ALICE_SF and ALICE_OLD. A translation that merely copied names would pass
  // for BOB and fail for Alice.
  DiffTranslation() {
    ConnectorDataList list;
    list.emplace_back(
        data_with(kSfPrefix, {raw_user("ALICE_SF"), raw_user("ALICE_OLD"), raw_user("BOB")},
                  {raw_group("ANALYST"), raw_group("READER")}),
        "sf");
    list.emplace_back(data_with(kTabPrefix, {raw_user("alice")}, {raw_group("Viewers")}), "tab");
    IdentityTable identities;
    // Pairs a global name with a local one under the connector name used in the list. Alice stands
    // under both sf and tab, so her local name depends on the connector asked for: ALICE_SF or
    // alice.
    identities["sf"].insert(NodeName::user("Alice"), "ALICE_SF");
    identities["sf"].insert(NodeName::user("Old Alice"), "ALICE_OLD");
    identities["tab"].insert(NodeName::user("Alice"), "alice");
    translator_ = Translator::new_translator(list, identities);
  }

  Translator translator_;
  NodeName analyst_ = NodeName::group("ANALYST", "sf");
  NodeName reader_ = NodeName::group("READER", "sf");
  NodeName viewers_ = NodeName::group("Viewers", "tab");
};

TEST_F(DiffTranslation, AnEmptyShareGivesFourEmptyLists) {
  EXPECT_EQ(translator_.translate_diffs_to_local(GlobalDiffs{}, "sf"), LocalConnectorDiffs{});
}

// NEW is in none of the fixture's group lists and still comes through, so a group's local name is
// read from its NodeName and not looked up. A diff can therefore name a group that the connector
// data does not hold.
TEST_F(DiffTranslation, GroupDiffsUseTheGroupsNameParts) {
  GlobalDiffs share;
  share.groups = {
      // A member of a group of another connector keeps that group's name part.
      GroupDiff{analyst_, "sf", GroupDiffDetails::Add{{reader_, viewers_}}},
      GroupDiff{reader_, "sf", GroupDiffDetails::Remove{}},
      GroupDiff{NodeName::group("NEW", "sf"), "sf",
                GroupDiffDetails::Modify{{analyst_}, {reader_}}},
  };
  LocalConnectorDiffs local = translator_.translate_diffs_to_local(share, "sf");
  EXPECT_THAT(
      local.groups,
      ElementsAre(
          connectors::LocalGroupDiff{"ANALYST", LocalGroupDiffDetails::Add{{"READER", "Viewers"}}},
          connectors::LocalGroupDiff{"READER", LocalGroupDiffDetails::Remove{}},
          connectors::LocalGroupDiff{"NEW",
                                     LocalGroupDiffDetails::Modify{{"ANALYST"}, {"READER"}}}));
  EXPECT_THAT(local.users, IsEmpty());
  EXPECT_THAT(local.policies, IsEmpty());
  EXPECT_THAT(local.default_policies, IsEmpty());
}

// Three user diffs go in and two come out, in the same order. A missing membership change drops
// the diff, but an empty first list beside a filled second one is still a change.
TEST_F(DiffTranslation, UserDiffsTakeTheUsersLocalNameOnTheGivenConnector) {
  GlobalDiffs share;
  share.users = {
      UserDiff{NodeName::user("Alice"), UserGroupsDiff{{analyst_}, {reader_}}},
      // No membership change: nothing for the connector.
      UserDiff{NodeName::user("BOB"), std::nullopt},
      UserDiff{NodeName::user("BOB"), UserGroupsDiff{{}, {analyst_}}},
  };
  LocalConnectorDiffs sf = translator_.translate_diffs_to_local(share, "sf");
  EXPECT_THAT(sf.users, ElementsAre(connectors::LocalUserDiff{"ALICE_SF", {"ANALYST"}, {"READER"}},
                                    connectors::LocalUserDiff{"BOB", {}, {"ANALYST"}}));
  EXPECT_EQ(translator_.translate_user_diff(share.users[1], "sf"), std::nullopt);

  // The same global Alice must become alice here and not ALICE_SF, so the lookup goes by connector
  // as well as by name.
  GlobalDiffs tab_share;
  tab_share.users = {UserDiff{NodeName::user("Alice"), UserGroupsDiff{{viewers_}, {}}}};
  EXPECT_THAT(translator_.translate_diffs_to_local(tab_share, "tab").users,
              ElementsAre(connectors::LocalUserDiff{"alice", {"Viewers"}, {}}));
}

// Only the keys of the grantee maps are renamed. The change attached to each grantee, be it Add,
// Remove or Modify, must arrive equal to the one in the diff.
TEST_F(DiffTranslation, PolicyDiffsGetTheAssetsCualAndLocalGranteeNames) {
  PolicyDiff diff;
  diff.asset = sf_asset({"DB", "SCH", "T"}, "TABLE");
  diff.connector = "sf";
  diff.users.emplace(NodeName::user("Alice"), add_privileges({"SELECT"}));
  diff.users.emplace(NodeName::user("BOB"), PolicyDiffDetails::Remove{PolicyState{{"INSERT"}, {}}});
  diff.groups.emplace(analyst_, PolicyDiffDetails::Modify{PolicyState{{"SELECT"}, {}},
                                                          PolicyState{{"UPDATE"}, {}}});
  GlobalDiffs share;
  share.policies = {diff};
  LocalConnectorDiffs local = translator_.translate_diffs_to_local(share, "sf");
  ASSERT_EQ(local.policies.size(), 1u);
  const auto& p = local.policies[0];
  EXPECT_EQ(p.asset.to_string(), sf_text({"DB", "SCH", "T"}, "TABLE"));
  EXPECT_THAT(p.users, ElementsAre(Pair("ALICE_SF", diff.users.at(NodeName::user("Alice"))),
                                   Pair("BOB", diff.users.at(NodeName::user("BOB")))));
  EXPECT_THAT(p.groups, ElementsAre(Pair("ANALYST", diff.groups.at(analyst_))));
  // Translating the same share again gives an equal result.
  EXPECT_EQ(translator_.translate_diffs_to_local(share, "sf"), local);
}

// Entries that meet under one local name are overwritten, not merged: ALICE_OLD ends with MONITOR
// alone, without USAGE. Alice is both inserted first and sorts first, so Alicia's change is the
// later one either way.
TEST_F(DiffTranslation, GranteesWithOneLocalNameShareAnEntryHoldingTheLaterChange) {
  // Two global users whose local name on sf is the same after an identity move.
  translator_.update_user_map("sf", "ALICE_OLD", NodeName::user("Old Alice"),
                              NodeName::user("Alicia"));
  // The call above moves ALICE_OLD from Old Alice to Alicia. Writing the map directly then points
  // Alice at the same local name, which makes the collision.
  translator_.global_to_local.users.at("sf").insert_or_assign(NodeName::user("Alice"), "ALICE_OLD");
  PolicyDiff diff;
  diff.asset = sf_asset({"DB"}, "DATABASE");
  diff.connector = "sf";
  diff.users.emplace(NodeName::user("Alice"), add_privileges({"USAGE"}));
  diff.users.emplace(NodeName::user("Alicia"), add_privileges({"MONITOR"}));
  EXPECT_THAT(translator_.translate_policy_diff(diff).users,
              ElementsAre(Pair("ALICE_OLD", add_privileges({"MONITOR"}))));
}

// The parts Sales, Q1 Book and an empty third one become /Sales/Q1%20Book/ in the cual: the space
// is percent-encoded and the empty part leaves the trailing slash. Without that part the text
// would differ.
TEST_F(DiffTranslation, PolicyOnATableauWorkbookGetsItsTableauCual) {
  PolicyDiff diff;
  diff.asset = NodeName::asset("tab", AssetType{"workbooks"}, {"Sales", "Q1 Book", ""});
  diff.connector = "tab";
  diff.users.emplace(NodeName::user("Alice"), add_privileges({"Read"}));
  diff.groups.emplace(viewers_, add_privileges({"Read"}));
  connectors::LocalPolicyDiff local = translator_.translate_policy_diff(diff);
  EXPECT_EQ(local.asset.to_string(), kTabPrefix + "/Sales/Q1%20Book/?type=workbooks");
  EXPECT_EQ(local.asset.asset_type(), "workbooks");
  EXPECT_THAT(local.users, ElementsAre(Pair("alice", add_privileges({"Read"}))));
  EXPECT_THAT(local.groups, ElementsAre(Pair("Viewers", add_privileges({"Read"}))));
}

// The share is translated for tab while the diff names sf. Had the grantee lookup used tab, Alice
// would come out as alice and not as ALICE_SF.
TEST_F(DiffTranslation, DefaultPolicyDiffsCopyPathAndTypeAndLookGranteesUpOnTheirConnector) {
  DefaultPolicyDiff diff;
  diff.root_node = sf_asset({"DB"}, "DATABASE");
  diff.matching_path = "/*/*";
  diff.target_type = AssetType{"TABLE"};
  diff.connector = "sf";
  DefaultPolicyDiffDetails change =
      DefaultPolicyDiffDetails::Add{DefaultPolicyState{{"SELECT"}, {}, true}};
  diff.users.emplace(NodeName::user("Alice"), change);
  diff.groups.emplace(reader_, change);
  GlobalDiffs share;
  share.default_policies = {diff};
  // The share's connector is used for user diffs only; grantees follow the diff's connector.
  LocalConnectorDiffs local = translator_.translate_diffs_to_local(share, "tab");
  ASSERT_EQ(local.default_policies.size(), 1u);
  const auto& d = local.default_policies[0];
  EXPECT_EQ(d.root_asset.to_string(), sf_text({"DB"}, "DATABASE"));
  EXPECT_EQ(d.matching_path, "/*/*");
  EXPECT_EQ(d.target_type, AssetType{"TABLE"});
  EXPECT_THAT(d.users, ElementsAre(Pair("ALICE_SF", change)));
  EXPECT_THAT(d.groups, ElementsAre(Pair("READER", change)));
}

// The messages come with the context first and the cause last, so both the record concerned and
// the reason are checked.
TEST_F(DiffTranslation, ABrokenGuaranteeIsAnErrorNotAMadeUpName) {
  GlobalDiffs share;
  share.users = {UserDiff{NodeName::user("Nobody"), UserGroupsDiff{{analyst_}, {}}}};
  EXPECT_THAT(error_messages([&] { translator_.translate_diffs_to_local(share, "sf"); }),
              ElementsAre("translating User(\"Nobody\") for connector sf",
                          "unable to find username for connection"));
  PolicyDiff diff;
  // The diff has no grantees, which leaves the asset's missing prefix as the thing that fails.
  diff.asset = NodeName::asset("unknown", AssetType{"TABLE"}, {"T"});
  diff.connector = "unknown";
  auto messages = error_messages([&] { translator_.translate_policy_diff(diff); });
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_THAT(messages[0], HasSubstr("for connector unknown"));
  EXPECT_EQ(messages[1], "unable to find cual prefix");
}

}  // namespace
}  // namespace corbel::core::translate
