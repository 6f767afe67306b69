// Checking one asset file against the graph, the groups file and the connectors' privileges.

#include "core/config/assets/asset_config.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/config/assets/asset_project.hpp"
#include "core/config/assets/config_policy_states.hpp"
#include "support/error_messages.hpp"

namespace corbel::core::config::assets {
namespace {

using fixtures::sf_asset;
using model::AssetType;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::SizeIs;

constexpr const char* kT1Yaml = R"(identifier:
  name: DB/S/T1
  asset type: TABLE
  connector: sf
  id: any
)";

constexpr const char* kSchemaYaml = R"(identifier:
  name: DB/S
  asset type: SCHEMA
  connector: sf
  id: any
)";

std::string schema_default_policy(const std::string& body) {
  return std::string(kSchemaYaml) + "default policies:\n  - " + body + "\n";
}

struct RejectCase {
  const char* label;
  std::string text;
  std::vector<std::string> messages;  // under the file's context
};

class AssetFileValidation : public fixtures::AssetProject,
                            public ::testing::WithParamInterface<RejectCase> {};

// An identifier that names no asset of the graph is refused at its `name`, with the file, the
// asset it names and what to check.
using UnknownAssetFiles = fixtures::AssetProject;

TEST_F(UnknownAssetFiles, AnIdentifierThatNamesNoAssetIsRefusedAtItsName) {
  const std::string hint =
      " in the last fetch at line 1 column 20; check the identifier's `name`, `asset type` and "
      "`connector` (the names are compared exactly), or run `corbel fetch` if the asset is new, "
      "which writes its file";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"identifier: {name: DB/S/NOPE, asset type: TABLE, connector: sf, id: x}\n",
       "no asset `sf::DB/S/NOPE` (TABLE)"},
      {"identifier: {name: DB/S/T1, asset type: VIEW, connector: sf, id: x}\n",
       "no asset `sf::DB/S/T1` (VIEW)"},
      {"identifier: {name: DB/S/T1, connector: sf, id: x}\n", "no asset `sf::DB/S/T1`"},
      {"identifier: {name: DB/S/T1, asset type: TABLE, connector: tab, id: x}\n",
       "no asset `tab::DB/S/T1` (TABLE)"},
  };
  for (const auto& [text, what] : cases) {
    write("assets/sf/a.yaml", text);
    EXPECT_THAT(test::error_messages(
                    [&] { get_config_policy_states(corbel_, graph_, fixtures::project_groups()); }),
                ElementsAre("assets/sf/a.yaml: " + what + hint))
        << text;
  }
}

// Every file is checked through the whole project's states, so each message is seen as `diff`
// reports it: under the file's context.
TEST_P(AssetFileValidation, RejectsTheFileWithItsFirstProblem) {
  write("assets/sf/a.yaml", GetParam().text);
  std::vector<std::string> expected = {"problem with configuration file: assets/sf/a.yaml"};
  expected.insert(expected.end(), GetParam().messages.begin(), GetParam().messages.end());
  EXPECT_THAT(test::error_messages(
                  [&] { get_config_policy_states(corbel_, graph_, fixtures::project_groups()); }),
              ElementsAreArray(expected));
}

class AssetFileReading : public fixtures::AssetProject {};

// A file that does not read is refused with its path in front of the reader's message.
TEST_F(AssetFileReading, AFileThatDoesNotReadStartsItsErrorWithItsPath) {
  struct Case {
    const char* label;
    std::string text;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"no document", "# nothing here\n", "assets/sf/a.yaml: unable to parse configuration"},
      {"a misspelt key",
       std::string(kT1Yaml) + "policies:\n  - users: [bob]\n    privilege: [SELECT]\n",
       "assets/sf/a.yaml: unknown key `privilege` at line 8 column 5; a policy may hold "
       "`description`, `users`, `groups`, `privileges` and `metadata`; did you mean `privileges`?"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    write("assets/sf/a.yaml", c.text);
    EXPECT_EQ(test::error_messages(
                  [&] { get_config_policy_states(corbel_, graph_, fixtures::project_groups()); }),
              std::vector<std::string>{c.message});
  }
}

// A name that no user has is refused at its place in the file.
const std::string kUserMissing =
    "looking for user \"dave\": user does not appear to exist at line 7 column 13";

INSTANTIATE_TEST_SUITE_P(
    Cases, AssetFileValidation,
    ::testing::Values(
        RejectCase{"two assets join to the same path",
                   "identifier: {name: DB/S/X, asset type: TABLE, connector: sf, id: x}\n",
                   {"found too many matching assets 😳"}},
        RejectCase{
            "unknown group in a policy",
            std::string(kT1Yaml) + "policies:\n  - groups: [ghosts]\n    privileges: [SELECT]\n",
            {"unable to find a group called ghosts in the configuration"}},
        RejectCase{"groups are resolved before users",
                   std::string(kT1Yaml) + "policies:\n  - groups: [ghosts]\n    users: [dave]\n",
                   {"unable to find a group called ghosts in the configuration"}},
        RejectCase{"a group is found only under its full name",
                   std::string(kT1Yaml) + "policies:\n  - groups: [admins]\n",
                   {"unable to find a group called admins in the configuration"}},
        RejectCase{"connector-specific group in another connector's file",
                   "identifier: {name: P, asset type: PROJECT, connector: tab, id: x}\n"
                   "policies:\n  - groups: [sf::admins]\n",
                   {"the group sf::admins has no group on connector tab"}},
        RejectCase{"unknown user in a policy keeps the graph's cause",
                   std::string(kT1Yaml) + "policies:\n  - users: [dave]\n",
                   {kUserMissing, "unable to find node"}},
        RejectCase{"a user named like another but for case is named",
                   std::string(kT1Yaml) + "policies:\n  - users: [Bob]\n    privileges: [SELECT]\n",
                   {"looking for user \"Bob\": user does not appear to exist at line 7 column 13; "
                    "did you mean `bob`?",
                    "unable to find node"}},
        RejectCase{"references before privileges",
                   std::string(kT1Yaml) + "policies:\n  - users: [dave]\n    privileges: [ZAP]\n",
                   {kUserMissing, "unable to find node"}},
        RejectCase{"disallowed policy privilege",
                   std::string(kT1Yaml) +
                       "policies:\n  - users: [bob]\n    privileges: [SELECT, DELETE]\n",
                   {"unsupported privilege: DELETE at line 8 column 26; the privileges sf knows on "
                    "TABLE are `INSERT`, "
                    "`SELECT`"}},
        RejectCase{"two disallowed privileges name the first in sorted order",
                   std::string(kT1Yaml) + "policies:\n  - privileges: [ZAP, DROP]\n",
                   {"unsupported privilege: DROP at line 7 column 23; the privileges sf knows on "
                    "TABLE are `INSERT`, "
                    "`SELECT`"}},
        RejectCase{"policy privilege of another asset type",
                   std::string(kSchemaYaml) + "policies:\n  - privileges: [SELECT]\n",
                   {"unsupported privilege: SELECT at line 7 column 18; the privileges sf knows on "
                    "SCHEMA are `USAGE`"}},
        RejectCase{"unknown user in a default policy keeps only the outer message",
                   schema_default_policy("{path: /*, target type: TABLE, users: [dave]}"),
                   {"looking for user \"dave\": user does not appear to exist at line 7 column "
                    "44"}},
        RejectCase{
            "policy for a user without an identity on the file's connector",
            std::string(kT1Yaml) + "policies:\n  - users: [carol]\n    privileges: [SELECT]\n",
            {"cannot set a sf-specific policy for non-sf user carol: the user has no identity on "
             "the "
             "connector sf; add the user's sf name under `identifiers` in their user file "
             "(corbel does not create platform users)"}},
        RejectCase{"user without an identity on the file's connector",
                   schema_default_policy("{path: /*, target type: TABLE, users: [carol]}"),
                   {"cannot set a sf-specific policy for non-sf user carol: the user has no "
                    "identity on the "
                    "connector sf; add the user's sf name under `identifiers` in their user file "
                    "(corbel does not create platform users)"}},
        RejectCase{"target type without a privilege table, before privileges",
                   schema_default_policy("{path: /*, target type: PROJECT, privileges: [ZAP]}"),
                   {"the type `PROJECT` is not allowed for this connector"}},
        RejectCase{"default-policy privilege checked against the target type",
                   schema_default_policy("{path: /*, target type: VIEW, privileges: [INSERT]}"),
                   {"unsupported privilege: INSERT at line 7 column 48; the privileges sf knows on "
                    "VIEW are `SELECT`"}},
        RejectCase{"privileges before the path",
                   schema_default_policy("{path: /T1, target type: TABLE, privileges: [ZAP]}"),
                   {"unsupported privilege: ZAP at line 7 column 50; the privileges sf knows on "
                    "TABLE are `INSERT`, "
                    "`SELECT`"}},
        RejectCase{"double star followed by a trailing slash",
                   schema_default_policy("{path: /**/, target type: TABLE}"),
                   {"illegal wildcard path: /**/; `**` can only be used at the end of a path"}},
        RejectCase{"double star followed by a segment",
                   schema_default_policy("{path: /**/*, target type: TABLE}"),
                   {"illegal wildcard path: /**/*; `**` can only be used at the end of a path"}},
        RejectCase{"a segment naming an asset",
                   schema_default_policy("{path: /*/T1, target type: TABLE}"),
                   {"illegal wildcard path: /*/T1; path elements must be `*` or `**`"}},
        RejectCase{"three asterisks",
                   schema_default_policy("{path: /***, target type: TABLE}"),
                   {"illegal wildcard path: /***; path elements must be `*` or `**`"}}),
    [](const ::testing::TestParamInfo<RejectCase>& info) {
      std::string name;
      for (char c : std::string(info.param.label)) {
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      }
      return name;
    });

class AssetFileStates : public fixtures::AssetProject {
 protected:
  PolicyStates parse(const std::string& text) {
    return parse_asset_config(text, corbel_, graph_,
                              nodes_per_group(fixtures::project_groups(), corbel_));
  }
  const NodeName t1 = sf_asset({"DB", "S", "T1"}, "TABLE");
  const NodeName schema = sf_asset({"DB", "S"}, "SCHEMA");
  const NodeName analysts = NodeName::group("analysts", "sf");
  const NodeName admins = NodeName::group("admins", "sf");
};

TEST_F(AssetFileStates, PoliciesGiveOneStatePerGranteeWithoutMetadata) {
  PolicyStates states = parse(std::string(kT1Yaml) +
                              "policies:\n"
                              "  - users: [bob, alice@example.com]\n"
                              "    groups: [analysts, sf::admins]\n"
                              "    privileges: [SELECT]\n"
                              "    metadata: {note: ignored}\n");
  const PolicyState select{.privileges = {"SELECT"}, .metadata = {}};
  EXPECT_EQ(states.policies,
            (std::map<PolicyKey, PolicyState>{{{t1, NodeName::user("alice@example.com")}, select},
                                              {{t1, NodeName::user("bob")}, select},
                                              {{t1, analysts}, select},
                                              {{t1, admins}, select}}));
  EXPECT_TRUE(states.default_policies.empty());
}

TEST_F(AssetFileStates, DefaultPoliciesCarryMetadataAndTheFlag) {
  PolicyStates states = parse(std::string(kSchemaYaml) +
                              "default policies:\n"
                              "  - path: /*\n"
                              "    target type: TABLE\n"
                              "    connector-managed: true\n"
                              "    users: [bob]\n"
                              "    groups: [analysts]\n"
                              "    privileges: [SELECT, INSERT]\n"
                              "    metadata: {k: v}\n");
  const DefaultPolicyState state{
      .privileges = {"INSERT", "SELECT"}, .metadata = {{"k", "v"}}, .connector_managed = true};
  EXPECT_EQ(states.default_policies, (std::map<DefaultPolicyKey, DefaultPolicyState>{
                                         {{schema, "/*", "TABLE", NodeName::user("bob")}, state},
                                         {{schema, "/*", "TABLE", analysts}, state}}));
  EXPECT_TRUE(states.policies.empty());
}

TEST_F(AssetFileStates, AGenericGroupIsTheIdentifiersNodeOnItsConnector) {
  PolicyStates states = parse(
      "identifier: {name: P, asset type: PROJECT, connector: tab, id: x}\n"
      "policies:\n  - groups: [analysts, tab::viewers]\n    privileges: [READ]\n");
  const NodeName p = NodeName::asset("tab", AssetType{"PROJECT"}, {"P"});
  const PolicyState read{.privileges = {"READ"}, .metadata = {}};
  EXPECT_EQ(states.policies,
            (std::map<PolicyKey, PolicyState>{{{p, NodeName::group("tab_analysts", "tab")}, read},
                                              {{p, NodeName::group("viewers", "tab")}, read}}));
}

TEST_F(AssetFileStates, ALaterDefaultPolicyWithTheSameKeyReplacesTheEarlierOne) {
  // Ordered by their fields, the policy granting INSERT comes first and SELECT replaces it.
  PolicyStates states = parse(std::string(kSchemaYaml) +
                              "default policies:\n"
                              "  - {path: /*, target type: TABLE, groups: [analysts], "
                              "privileges: [SELECT]}\n"
                              "  - {path: /*, target type: TABLE, groups: [analysts], "
                              "privileges: [INSERT]}\n");
  ASSERT_THAT(states.default_policies, SizeIs(1));
  EXPECT_EQ(states.default_policies.begin()->second.privileges, std::set<std::string>{"SELECT"});
}

TEST_F(AssetFileStates, OnlyTheFirstDocumentCounts) {
  PolicyStates states = parse(std::string(kT1Yaml) + "---\n- not: an asset\n");
  EXPECT_EQ(states, PolicyStates{});
}

TEST_F(AssetFileStates, AcceptedMatchingPaths) {
  for (const std::string path : {"**", "/**", "/*", "*", "/*/*", "/*/**", "*/", "/*/*/**"}) {
    SCOPED_TRACE(path);
    PolicyStates states = parse(
        schema_default_policy("{path: \"" + path + "\", target type: TABLE, groups: [analysts]}"));
    ASSERT_THAT(states.default_policies, SizeIs(1));
    EXPECT_EQ(states.default_policies.begin()->first.matching_path, path);
  }
}

TEST_F(AssetFileStates, AMissingIdentifierIsTheReadersError) {
  auto messages = test::error_messages([&] { parse("policies: []\n"); });
  ASSERT_THAT(messages, SizeIs(1));
  EXPECT_THAT(messages[0], HasSubstr("missing field `identifier`"));
}

TEST_F(AssetFileStates, PolicyPrivilegesNeedATableForTheAssetsOwnType) {
  fake("tab").capabilities.asset_privileges.clear();
  const std::string project_file =
      "identifier: {name: P, asset type: PROJECT, connector: tab, id: x}\npolicies:\n";
  // Without privileges nothing is compared.
  EXPECT_THAT(parse(project_file + "  - {groups: [tab::viewers]}\n").policies, SizeIs(1));
  EXPECT_THAT(test::error_messages([&] { parse(project_file + "  - {privileges: [READ]}\n"); }),
              ElementsAre("the type `PROJECT` is not allowed for this connector"));
}

TEST(AssetFileLookups, GroupLookupNeedsTheNameAndTheConnector) {
  const NodesPerGroup nodes = {{"analysts", {{"sf", NodeName::group("analysts", "sf")}}}};
  EXPECT_EQ(lookup_group_node("analysts", "sf", nodes), NodeName::group("analysts", "sf"));
  EXPECT_THAT(test::error_messages([&] { lookup_group_node("x", "sf", nodes); }),
              ElementsAre("unable to find a group called x in the configuration"));
  EXPECT_THAT(test::error_messages([&] { lookup_group_node("analysts", "dbt", nodes); }),
              ElementsAre("the group analysts has no group on connector dbt"));
}

}  // namespace
}  // namespace corbel::core::config::assets
