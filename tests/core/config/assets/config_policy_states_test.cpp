// The whole project's configuration states: every asset file merged, the policies implied by
// default policies ranked by specificity, and only connector-managed default policies kept.

#include "core/config/assets/config_policy_states.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "core/config/assets/asset_project.hpp"
#include "support/error_messages.hpp"

namespace corbel::core::config::assets {
namespace {

using fixtures::sf_asset;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(SpecificityKey, DepthThenOneCharacterPerWildcard) {
  struct Case {
    std::size_t depth;
    const char* path;
    const char* key;
  };
  for (const Case& c : {Case{2, "/*/**", "00221"}, Case{1, "/*", "0012"}, Case{1, "*", "0012"},
                        Case{1, "//*/", "0012"}, Case{1, "/**", "0011"}, Case{1, "/*/*", "00122"},
                        Case{3, "/x/*", "0032"}, Case{12, "", "012"}, Case{1000, "/*", "10002"}}) {
    SCOPED_TRACE(c.path);
    // Only the number of segments counts for the key, so the same filler is repeated depth times.
    std::vector<std::string> path(c.depth, "seg");
    EXPECT_EQ(specificity_key(sf_asset(path, "T"), c.path), c.key);
  }
  // A deeper root outranks; at one depth "*" outranks "**" and a longer path its beginning.
  EXPECT_LT(specificity_key(sf_asset({"DB"}, "D"), "/*/*"),
            specificity_key(sf_asset({"DB", "S"}, "S"), "/*"));
  // "0011" against "00122": the fourth character decides, before length plays a part.
  EXPECT_LT(specificity_key(sf_asset({"DB"}, "D"), "/**"),
            specificity_key(sf_asset({"DB"}, "D"), "/*/*"));
}

// The base class has opened the project and built its graph by the time a test body starts. A test
// writes its asset files and then calls states(), which derives everything from the files as they
// are at that moment.
class ConfigPolicyStates : public fixtures::AssetProject {
 protected:
  // Nothing is kept between calls, so a test may change files and call it again.
  PolicyStates states() {
    return get_config_policy_states(corbel_, graph_, fixtures::project_groups());
  }

  // The body must hold list items indented by two spaces, as it is appended right below the key.
  // Every file gets the same id x, so the tests tell roots apart by name and type alone.
  void write_default_policies(const std::string& file, const std::string& root,
                              const std::string& type, const std::string& body) {
    write(file, "identifier: {name: " + root + ", asset type: " + type +
                    ", connector: sf, id: x}\ndefault policies:\n" + body);
  }

  // The implied or written privileges of the group analysts on every table.
  std::map<std::string, std::set<std::string>> analysts_on_tables(const PolicyStates& s) {
    // Keyed by display text such as "sf::DB/S/T1 (TABLE)", which lets a test spell its expectation
    // as plain strings. A table without a policy for the group has no entry, so comparing whole
    // maps also proves what was not implied.
    std::map<std::string, std::set<std::string>> out;
    for (const auto& [key, state] : s.policies) {
      if (key.grantee == analysts) out[key.asset.display()] = state.privileges;
    }
    return out;
  }

  // The node that the name analysts in a file for sf stands for: the groups file gives that group
  // another identifier on tab only.
  const NodeName analysts = NodeName::group("analysts", "sf");
};

// The graph does hold policies and a default policy from the fetch. None may show up here, because
// these states describe the files and not the platform.
TEST_F(ConfigPolicyStates, WithoutAssetFilesTheStatesAreEmpty) {
  EXPECT_EQ(states(), PolicyStates{});
}

TEST_F(ConfigPolicyStates, AWrittenPolicyWinsOverAnImpliedOne) {
  write("assets/sf/DB/S/T1.yaml",
        "identifier: {name: DB/S/T1, asset type: TABLE, connector: sf, id: x}\n"
        "policies:\n  - {groups: [analysts], privileges: [SELECT]}\n");
  write_default_policies("assets/sf/DB/S.yaml", "DB/S", "SCHEMA",
                         "  - {path: /*, target type: TABLE, groups: [analysts], "
                         "privileges: [INSERT]}\n");
  PolicyStates s = states();
  // The written policy replaces the implied one rather than adding to it; united, T1 would hold
  // both INSERT and SELECT. T2 has no policy of its own and takes the default's INSERT.
  EXPECT_EQ(analysts_on_tables(s),
            (std::map<std::string, std::set<std::string>>{{"sf::DB/S/T1 (TABLE)", {"SELECT"}},
                                                          {"sf::DB/S/T2 (TABLE)", {"INSERT"}}}));
  // Not connector-managed: it only implied the policies above.
  EXPECT_THAT(s.default_policies, IsEmpty());
}

TEST_F(ConfigPolicyStates, ADeeperRootOutranksAShallowerOne) {
  write_default_policies("assets/sf/DB.yaml", "DB", "DATABASE",
                         "  - {path: /*/*, target type: TABLE, groups: [analysts], "
                         "privileges: [INSERT]}\n");
  write_default_policies("assets/sf/DB/S.yaml", "DB/S", "SCHEMA",
                         "  - {path: /*, target type: TABLE, groups: [analysts], "
                         "privileges: [SELECT]}\n");
  EXPECT_EQ(analysts_on_tables(states()),
            (std::map<std::string, std::set<std::string>>{{"sf::DB/S/T1 (TABLE)", {"SELECT"}},
                                                          {"sf::DB/S/T2 (TABLE)", {"SELECT"}},
                                                          {"sf::DB/S2/T3 (TABLE)", {"INSERT"}}}));
}

// The platform applies a connector-managed default (a future grant, a project's default
// permissions) only to what is created after it: on the assets there already it implies nothing,
// and the less specific default Corbel grants asset by asset reaches them instead.
TEST_F(ConfigPolicyStates, AConnectorManagedDefaultImpliesNothingOnExistingAssets) {
  write_default_policies("assets/sf/DB.yaml", "DB", "DATABASE",
                         "  - {path: /*/*, target type: TABLE, groups: [analysts], "
                         "privileges: [INSERT]}\n");
  write_default_policies("assets/sf/DB/S.yaml", "DB/S", "SCHEMA",
                         "  - {path: /*, target type: TABLE, groups: [analysts], "
                         "privileges: [SELECT], connector-managed: true}\n");
  PolicyStates s = states();
  // By rank alone SELECT would win on T1 and T2, as in the test before; the flag takes that
  // default out of the contest.
  EXPECT_EQ(analysts_on_tables(s),
            (std::map<std::string, std::set<std::string>>{{"sf::DB/S/T1 (TABLE)", {"INSERT"}},
                                                          {"sf::DB/S/T2 (TABLE)", {"INSERT"}},
                                                          {"sf::DB/S2/T3 (TABLE)", {"INSERT"}}}));
  // The connector-managed default is kept as a state of its own, while the one on DB is gone once
  // it has been expanded.
  EXPECT_EQ(s.default_policies,
            (std::map<DefaultPolicyKey, DefaultPolicyState>{
                {{sf_asset({"DB", "S"}, "SCHEMA"), "/*", "TABLE", analysts},
                 {.privileges = {"SELECT"}, .metadata = {}, .connector_managed = true}}}));
}

TEST_F(ConfigPolicyStates, OnOneRootStarsOutrankADoubleStar) {
  write_default_policies("assets/sf/DB.yaml", "DB", "DATABASE",
                         "  - {path: /**, target type: TABLE, groups: [analysts], "
                         "privileges: [INSERT]}\n"
                         "  - {path: /*/*, target type: TABLE, groups: [analysts], "
                         "privileges: [SELECT]}\n");
  EXPECT_EQ(analysts_on_tables(states()),
            (std::map<std::string, std::set<std::string>>{{"sf::DB/S/T1 (TABLE)", {"SELECT"}},
                                                          {"sf::DB/S/T2 (TABLE)", {"SELECT"}},
                                                          {"sf::DB/S2/T3 (TABLE)", {"SELECT"}}}));
}

TEST_F(ConfigPolicyStates, PathsThatDifferOnlyInEmptySegmentsUniteTheirPrivileges) {
  // The star is quoted because a bare * would start a YAML alias. Both paths have the key "0012",
  // and equal rank means neither replaces the other.
  write_default_policies("assets/sf/DB/S.yaml", "DB/S", "SCHEMA",
                         "  - {path: /*, target type: TABLE, groups: [analysts], "
                         "privileges: [SELECT]}\n"
                         "  - {path: '*', target type: TABLE, groups: [analysts], "
                         "privileges: [INSERT]}\n");
  EXPECT_EQ(analysts_on_tables(states()), (std::map<std::string, std::set<std::string>>{
                                              {"sf::DB/S/T1 (TABLE)", {"INSERT", "SELECT"}},
                                              {"sf::DB/S/T2 (TABLE)", {"INSERT", "SELECT"}}}));
}

TEST_F(ConfigPolicyStates, TwoFilesForOneAssetAreMergedTheFirstFileWinningMetadata) {
  write("assets/a.yaml",
        "identifier: {name: DB/S/T1, asset type: TABLE, connector: sf, id: x}\n"
        "policies:\n  - {users: [bob], privileges: [SELECT]}\n");
  write("assets/b.yaml",
        "identifier: {name: DB/S/T1, asset type: TABLE, connector: sf, id: x}\n"
        "policies:\n  - {users: [bob], privileges: [INSERT]}\n");
  // Connector-managed, so that the merged default stays in the result, where its metadata can be
  // read.
  write_default_policies("assets/c.yaml", "DB/S", "SCHEMA",
                         "  - {path: /*, target type: VIEW, users: [bob], privileges: ~, "
                         "connector-managed: true, metadata: {k: first}}\n");
  write_default_policies("assets/d.yaml", "DB/S", "SCHEMA",
                         "  - {path: /*, target type: VIEW, users: [bob], privileges: ~, "
                         "connector-managed: true, metadata: {k: second, j: z}}\n");
  PolicyStates s = states();
  const NodeName bob = NodeName::user("bob");
  EXPECT_EQ(s.policies.at({sf_asset({"DB", "S", "T1"}, "TABLE"), bob}).privileges,
            (std::set<std::string>{"INSERT", "SELECT"}));
  // The file first in path order wins for a key both set, so k stays "first"; j, which only d.yaml
  // has, is added.
  EXPECT_EQ(s.default_policies.at({sf_asset({"DB", "S"}, "SCHEMA"), "/*", "VIEW", bob}).metadata,
            (model::Metadata{{"j", "z"}, {"k", "first"}}));
}

TEST_F(ConfigPolicyStates, TheFirstFailingFileEndsTheCallUnderItsPath) {
  write("assets/a.yaml", "identifier: {name: DB/S/T1, asset type: TABLE, connector: sf, id: x}\n");
  write("assets/sub/b.yml", "identifier: {name: DB/NOPE, connector: sf, id: x}\n");
  write("assets/sub/c.yaml", "identifier: {name: DB/ALSO_NOPE, connector: sf, id: x}\n");
  write("assets/readme.txt", "not an asset file");
  // Exactly one message is expected, so the equally bad c.yaml goes unmentioned. Only the
  // beginning is compared, which leaves the column open.
  EXPECT_THAT(test::error_messages([&] { states(); }),
              ElementsAre(::testing::StartsWith(
                  "assets/sub/b.yml: no asset `sf::DB/NOPE` in the last fetch at line 1 column")));
}

// Files are checked several at a time; the error is still the first bad file's in walk order,
// however many good files surround it and whichever check ends first.
TEST_F(ConfigPolicyStates, AmongManyFilesTheFirstBadOneInWalkOrderIsReported) {
  const std::string good =
      "identifier: {name: DB/S/T1, asset type: TABLE, connector: sf, id: x}\n"
      "policies:\n  - {groups: [analysts], privileges: [SELECT]}\n";
  for (int i = 0; i < 40; ++i) write("assets/m" + std::to_string(100 + i) + ".yaml", good);
  // Sorts between m120.yaml and m121.yaml, in the midst of the good files.
  write("assets/m120x.yaml", "identifier: {name: DB/NOPE, connector: sf, id: x}\n");
  // Fails already in parsing, whereas m120x.yaml parses and fails only when its asset is looked
  // up. The earlier file must still be the one reported.
  write("assets/z.yaml", "not: [valid\n");
  write("assets/a/deep/first.yaml", "identifier: {name: DB/S/T1, connector: nowhere, id: x}\n");
  const auto messages = test::error_messages([&] { states(); });
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.front(), "problem with configuration file: assets/a/deep/first.yaml");

  // With the first bad file gone, the next in order takes its place in the report.
  std::filesystem::remove_all(dir_.path() / "assets/a");
  EXPECT_THAT(test::error_messages([&] { states(); }),
              ElementsAre(::testing::StartsWith(
                  "assets/m120x.yaml: no asset `sf::DB/NOPE` in the last fetch at line 1 column")));

  std::filesystem::remove(dir_.path() / "assets/m120x.yaml");
  std::filesystem::remove(dir_.path() / "assets/z.yaml");
  // Forty files that grant the same thing merge into one policy with one privilege.
  const PolicyStates all = states();
  EXPECT_EQ(all.policies
                .at(PolicyKey{.asset = fixtures::sf_asset({"DB", "S", "T1"}, "TABLE"),
                              .grantee = analysts})
                .privileges,
            std::set<std::string>{"SELECT"});
}

// The keys keep the names as the groups file has them, prefix included, while the nodes carry the
// name on the connector: "sf::admins" leads to admins on sf.
TEST_F(ConfigPolicyStates, NodesPerGroupFollowTheGroupsFile) {
  // Connector-specific names stay on their connector; generic ones go to every connector that
  // writes groups, under their identifier there.
  EXPECT_EQ(nodes_per_group(fixtures::project_groups(), corbel_),
            (NodesPerGroup{{"analysts",
                            {{"sf", NodeName::group("analysts", "sf")},
                             {"tab", NodeName::group("tab_analysts", "tab")}}},
                           {"sf::admins", {{"sf", NodeName::group("admins", "sf")}}},
                           {"tab::viewers", {{"tab", NodeName::group("viewers", "tab")}}}}));
}

// Calls the expansion directly, because a file that names a missing asset is already refused
// before its default policies are expanded.
TEST_F(ConfigPolicyStates, ExpandingADefaultPolicyOfAMissingRootFails) {
  PolicyStates s;
  s.default_policies[{sf_asset({"DB", "GONE"}, "SCHEMA"), "/*", "TABLE", analysts}] = {};
  EXPECT_FALSE(test::error_messages([&] { expand_default_policies(s, graph_); }).empty());
  PolicyStates not_asset;
  // The root is now a group, so the failure comes from the kind of node and has a message of its
  // own.
  not_asset.default_policies[{analysts, "/*", "TABLE", analysts}] = {};
  EXPECT_THAT(test::error_messages([&] { expand_default_policies(not_asset, graph_); }),
              ElementsAre("expected an asset node"));
}

}  // namespace
}  // namespace corbel::core::config::assets
