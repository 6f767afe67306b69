// The global diff pipeline over a small fetched project: files that match the graph, the order
// in which failures end it, and the identity step that moves users before the other diffs.

#include "core/config/diff/global_diffs.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/config/assets/asset_project.hpp"
#include "core/config/assets/default_policy_diff.hpp"
#include "core/config/assets/policy_diff.hpp"
#include "core/config/users/groups_config.hpp"
#include "core/config/users/user_identities.hpp"
#include "support/error_messages.hpp"

namespace corbel::core::config::diff {
namespace {

using model::NodeName;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;

class GlobalDiffsTest : public assets::fixtures::AssetProject {
 protected:
  // The fixture's project, with the grant on T2 that the schema's default policy implies, so
  // that the graph agrees with itself as a real fetch's would.
  void SetUp() override {
    using namespace assets::fixtures;  // NOLINT: test fixture vocabulary
    connectors::ConnectorData sf = sf_data();
    sf.policies.push_back(connectors::RawPolicy(
        "read_t2", {"SELECT"}, {graph::fixtures::cual_value("acct", {"DB", "S", "T2"}, "TABLE")},
        {}, {"analysts"}, {}, false, false));
    graph::FetchedConnectorData data = {{sf, "sf"}, {tab_data(), "tab"}};
    corbel_ = open_project(data);
    fake("sf").capabilities = sf_capabilities();
    fake("tab").capabilities = tab_capabilities();
    graph_ = build(std::move(data));
  }

  // Project files that say what the fetched graph holds.
  void write_matching_files() {
    write("groups/groups.yaml", "- name: sf::analysts\n- name: sf::admins\n- name: tab::viewers\n");
    write("users/alice.yaml",
          "name: alice@example.com\nidentifiers:\n  sf: alice\nmember of: [sf::analysts]\n");
    write("users/bob.yaml", "name: bob\nidentifiers:\n  sf: bob\n");
    write("users/carol.yaml",
          "name: carol\nidentifiers:\n  tab: carol\nmember of: [tab::viewers]\n");
    write("assets/sf/DB/S.yaml",
          "identifier: {name: DB/S, asset type: SCHEMA, connector: sf, id: x}\n"
          "default policies:\n"
          "  - {path: /*, target type: TABLE, groups: [sf::analysts], privileges: [SELECT], "
          "connector-managed: true}\n");
    write("assets/sf/DB/S/T1.yaml",
          "identifier: {name: DB/S/T1, asset type: TABLE, connector: sf, id: x}\n"
          "policies:\n  - {groups: [sf::analysts], privileges: [SELECT]}\n");
    write("assets/sf/DB/S/T2.yaml",
          "identifier: {name: DB/S/T2, asset type: TABLE, connector: sf, id: x}\n"
          "policies:\n  - {users: [bob], privileges: [INSERT]}\n"
          "  - {groups: [sf::analysts], privileges: [SELECT]}\n");
    // The assets without grants have their files too, as after a bootstrap.
    for (const auto& [file, name, type, connector] :
         std::vector<std::tuple<std::string, std::string, std::string, std::string>>{
             {"sf/DB", "DB", "DATABASE", "sf"},
             {"sf/DB/S2", "DB/S2", "SCHEMA", "sf"},
             {"sf/DB/S/V", "DB/S/V", "VIEW", "sf"},
             {"sf/DB/S2/T3", "DB/S2/T3", "TABLE", "sf"},
             {"tab/P", "P", "PROJECT", "tab"}}) {
      write("assets/" + file + ".yaml", "identifier: {name: " + name + ", asset type: " + type +
                                            ", connector: " + connector + ", id: x}\n");
    }
  }
};

TEST_F(GlobalDiffsTest, FilesThatMatchTheGraphGiveFourEmptyLists) {
  write_matching_files();
  const GlobalDiffs diffs = diff_project_files(corbel_, graph_).diffs;
  EXPECT_THAT(diffs.groups, IsEmpty());
  EXPECT_THAT(diffs.users, IsEmpty());
  EXPECT_THAT(diffs.policies, IsEmpty())
      << (diffs.policies.empty() ? "" : diffs.policies[0].asset.display());
  EXPECT_THAT(diffs.default_policies, IsEmpty());
}

// Every step of one diff reads the capabilities gathered at its start instead of asking the
// connectors again.
TEST_F(GlobalDiffsTest, OneDiffAsksEachConnectorForItsCapabilitiesOnce) {
  write_matching_files();
  for (const std::string name : {"sf", "tab"}) fake(name).capabilities_calls = 0;

  (void)diff_project_files(corbel_, graph_).diffs;

  for (const std::string name : {"sf", "tab"}) {
    EXPECT_EQ(fake(name).capabilities_calls, 1) << name;
  }
}

// Each broken file is reported only when the steps before it have passed: the groups file before
// the user files, the user files before any diff, the asset files after the user-side diffs.
TEST_F(GlobalDiffsTest, TheFirstFailingStepIsTheError) {
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> broken;
    std::string first_message;
  };
  const std::string bad_groups = "- name: sf::analysts\n  member of: [nobody]\n";
  const std::string bad_user = "name: bob\nidentifiers:\n  nowhere: bob\n";
  const std::string bad_asset = "identifier: {name: NOPE, connector: sf, id: x}\n";
  const std::vector<Case> cases = {
      {"groups file",
       {{"groups/groups.yaml", bad_groups},
        {"users/bob.yaml", bad_user},
        {"assets/bad.yaml", bad_asset}},
       "configuration is invalid:"},
      {"user file",
       {{"users/bob.yaml", bad_user}, {"assets/bad.yaml", bad_asset}},
       "invalid user configuration: (3 errors)"},
      {"asset file",
       {{"assets/bad.yaml", bad_asset}},
       "assets/bad.yaml: no asset `sf::NOPE` in the last fetch at line 1 column 20"},
      {"user file that does not parse",
       {{"users/bob.yaml", "name: [bob\n"}, {"assets/bad.yaml", "identifier: {\n"}},
       "users/bob.yaml: "},
      {"asset file that does not parse",
       {{"assets/bad.yaml", "identifier: {\n"}, {"assets/worse.yaml", bad_asset}},
       "assets/bad.yaml: "},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(dir_.path() / "groups");
    std::filesystem::remove_all(dir_.path() / "users");
    std::filesystem::remove_all(dir_.path() / "assets");
    write_matching_files();
    for (const auto& [path, text] : c.broken) write(path, text);
    const auto messages = test::error_messages([&] { diff_project_files(corbel_, graph_).diffs; });
    ASSERT_FALSE(messages.empty()) << c.name;
    EXPECT_THAT(messages.front(), ::testing::StartsWith(c.first_message)) << c.name;
    // Files listed and parsed ahead, as a command reads them while it reads the graph, end the
    // diff with the same error: the parse that failed ahead is met again in its turn.
    auto ahead = ProjectFilesAhead::start(corbel_.project_dir);
    EXPECT_EQ(test::error_messages(
                  [&] { diff_project_files(corbel_, graph_, diagnostics::silent(), &ahead); }),
              messages)
        << c.name;
  }
}

TEST_F(GlobalDiffsTest, UsersAreMovedInTheGraphBeforeTheOtherDiffs) {
  // bob's file now names him robert: the identity step moves bob's account to robert, so the
  // policy that the asset file gives robert is the one the graph already holds for bob.
  write_matching_files();
  write("users/bob.yaml", "name: robert\nidentifiers:\n  sf: bob\n");
  write("assets/sf/DB/S/T2.yaml",
        "identifier: {name: DB/S/T2, asset type: TABLE, connector: sf, id: x}\n"
        "policies:\n  - {users: [robert], privileges: [INSERT]}\n"
        "  - {groups: [sf::analysts], privileges: [SELECT]}\n");

  const ProjectDiff diff = diff_project_files(corbel_, graph_);
  const GlobalDiffs& diffs = diff.diffs;

  ASSERT_THAT(diffs.users, SizeIs(2));
  EXPECT_EQ(diffs.users[0].user, NodeName::user("bob"));
  EXPECT_EQ(diffs.users[1].user, NodeName::user("robert"));
  EXPECT_THAT(diffs.groups, IsEmpty());
  EXPECT_THAT(diffs.policies, IsEmpty());
  EXPECT_THAT(diffs.default_policies, IsEmpty());
  // The graph that comes with the diffs follows the files for the rest of the command; the graph
  // the diff was given stays as the fetch saved it.
  EXPECT_NE(node(diff.graph, NodeName::user("robert")), nullptr);
  EXPECT_EQ(node(diff.graph, NodeName::user("bob")), nullptr);
  EXPECT_EQ(node(graph_, NodeName::user("robert")), nullptr);
  EXPECT_NE(node(graph_, NodeName::user("bob")), nullptr);
}

TEST_F(GlobalDiffsTest, EveryKindOfChangeLandsInItsList) {
  write_matching_files();
  // carol leaves viewers, the groups file drops admins, bob loses INSERT on T2 and the schema's
  // default policy is gone.
  write("users/carol.yaml", "name: carol\nidentifiers:\n  tab: carol\n");
  write("groups/groups.yaml", "- name: sf::analysts\n- name: tab::viewers\n");
  write("assets/sf/DB/S/T2.yaml",
        "identifier: {name: DB/S/T2, asset type: TABLE, connector: sf, id: x}\n"
        "policies:\n  - {groups: [sf::analysts], privileges: [SELECT]}\n");
  write("assets/sf/DB/S.yaml",
        "identifier: {name: DB/S, asset type: SCHEMA, connector: sf, id: x}\n");

  const GlobalDiffs diffs = diff_project_files(corbel_, graph_).diffs;
  auto ahead = ProjectFilesAhead::start(corbel_.project_dir);
  EXPECT_EQ(diff_project_files(corbel_, graph_, diagnostics::silent(), &ahead).diffs, diffs);

  ASSERT_THAT(diffs.users, SizeIs(1));
  EXPECT_EQ(diffs.users[0].user, NodeName::user("carol"));
  ASSERT_TRUE(diffs.users[0].groups.has_value());
  EXPECT_THAT(diffs.users[0].groups->removed, ElementsAre(NodeName::group("viewers", "tab")));
  ASSERT_THAT(diffs.groups, SizeIs(1));
  EXPECT_EQ(diffs.groups[0].group, NodeName::group("admins", "sf"));
  ASSERT_THAT(diffs.policies, SizeIs(1));
  EXPECT_EQ(diffs.policies[0].asset, assets::fixtures::sf_asset({"DB", "S", "T2"}, "TABLE"));
  EXPECT_THAT(diffs.policies[0].users, SizeIs(1));
  ASSERT_THAT(diffs.default_policies, SizeIs(1));
  EXPECT_EQ(diffs.default_policies[0].root_node, assets::fixtures::sf_asset({"DB", "S"}, "SCHEMA"));
}

// The asset side read once gives what the policy and default-policy diffs give apart, for files
// that change a policy, add a default-policy grantee and drop another asset's policy.
TEST_F(GlobalDiffsTest, TheAssetSideReadOnceGivesBothDiffs) {
  write_matching_files();
  write("assets/sf/DB/S.yaml",
        "identifier: {name: DB/S, asset type: SCHEMA, connector: sf, id: x}\n"
        "default policies:\n"
        "  - {path: /*, target type: TABLE, groups: [sf::analysts, sf::admins], "
        "privileges: [SELECT], connector-managed: true}\n");
  write("assets/sf/DB/S/T2.yaml",
        "identifier: {name: DB/S/T2, asset type: TABLE, connector: sf, id: x}\n"
        "policies:\n  - {users: [bob], privileges: [INSERT, SELECT]}\n");
  write("assets/sf/DB/S/T1.yaml",
        "identifier: {name: DB/S/T1, asset type: TABLE, connector: sf, id: x}\n");
  const auto groups = users::get_validated_group_config(corbel_, &graph_);

  const AssetSideDiffs both = get_asset_side_diffs(gather_diff_inputs(corbel_, graph_));

  EXPECT_THAT(both.policies, SizeIs(2));
  EXPECT_THAT(both.default_policies, SizeIs(1));
  EXPECT_EQ(both.policies, assets::get_policy_diffs(corbel_, graph_, groups));
  EXPECT_EQ(both.default_policies, assets::get_default_policy_diffs(corbel_, graph_, groups));
}

TEST_F(GlobalDiffsTest, TheAssetSideStopsAtABrokenAssetFile) {
  write_matching_files();
  write("assets/bad.yaml", "identifier: {name: NOPE, connector: sf, id: x}\n");
  const auto messages =
      test::error_messages([&] { get_asset_side_diffs(gather_diff_inputs(corbel_, graph_)); });
  ASSERT_FALSE(messages.empty());
  EXPECT_THAT(messages.front(),
              ::testing::StartsWith("assets/bad.yaml: no asset `sf::NOPE` in the last fetch"));
}

// A graph asset that no file names would lose all its access: the diff is refused, naming the
// first few assets, where their files belong, and how many there are.
TEST_F(GlobalDiffsTest, AssetsWithoutFilesAreRefusedBeforeAnyDiff) {
  write_matching_files();
  const std::string heading_end =
      " of the last fetch; `corbel fetch` writes the files of the assets that have none, with the "
      "access they hold now (to take access away, edit an asset's file: an empty `policies` list "
      "grants nothing)";
  // The refusal's heading and findings.
  const auto refusal = [&] {
    try {
      (void)diff_project_files(corbel_, graph_).diffs;
    } catch (const users::FindingsError& e) {
      return std::pair(e.heading(), e.findings());
    }
    ADD_FAILURE() << "no error";
    return std::pair(std::string(), users::ErrorList());
  };
  std::filesystem::remove(dir_.path() / "assets/sf/DB/S/T1.yaml");
  auto [heading, findings] = refusal();
  EXPECT_EQ(heading, "missing configuration for 1 asset" + heading_end);
  EXPECT_THAT(findings, ElementsAre("missing configuration for asset sf::DB/S/T1 (TABLE): no file "
                                    "at assets/sf/DB (DATABASE)/S (SCHEMA)/T1 (TABLE)/T1 "
                                    "(TABLE).yaml"));
  std::filesystem::remove_all(dir_.path() / "assets");
  std::tie(heading, findings) = refusal();
  // DB/S/X and DB/S%2FX read alike and cannot be named by a file: they are not counted.
  EXPECT_EQ(heading, "missing configuration for 8 assets" + heading_end);
  ASSERT_THAT(findings, SizeIs(6));
  EXPECT_EQ(findings[5], "and 3 more");
}

}  // namespace
}  // namespace corbel::core::config::diff
