/*
 * Builds one Translator from the data of three connectors and checks its two jobs: turning cual
 * texts into asset names and back, and turning node names into the names a connector uses itself.
 * The fixture gives each test the same translator, and the tests then run tables of cases through
 * it. Failure cases compare the full list of error messages, so a changed wording or an added
 * layer of context breaks them.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/translate/translator.hpp"
#include "translate_fixtures.hpp"

namespace corbel::core::translate {
namespace {

using namespace fixtures;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The three connectors differ on purpose: "sf" has a prefix, a user, a group and a policy, "tab"
// has a prefix and one user, and "dbt" has neither prefix nor records. The error cases below
// depend on what each one lacks, so adding records here can change the message they expect.
class NameTranslation : public ::testing::Test {
 protected:
  NameTranslation() {
    ConnectorDataList list;
    // The email decides the user's node name: ALICE is found below as user "a@x", and her local
    // name under "sf" is still "ALICE".
    list.emplace_back(data_with(kSfPrefix, {raw_user("ALICE", {UserIdentifier::email("a@x")})},
                                {raw_group("ANALYST")}, {raw_policy("sf_policy")}),
                      "sf");
    // Without identifiers the user's node name is the local name itself, "alice.t".
    list.emplace_back(data_with(kTabPrefix, {raw_user("alice.t")}), "tab");
    list.emplace_back(data_with(std::nullopt, {}), "dbt");
    translator_ = Translator::new_translator(list, {});
  }
  Translator translator_;
};

TEST_F(NameTranslation, CualsBecomeAssetNamesAndTurnBackIntoEqualCuals) {
  struct Case {
    std::string text;
    NodeName name;
  };
  const Case cases[] = {
      {sf_text({"DB", "SCH", "T"}, "TABLE"), sf_asset({"DB", "SCH", "T"}, "TABLE")},
      // Without a type query: no type, and back without a query.
      {kSfPrefix + "/DB", NodeName::asset("sf", std::nullopt, {"DB"})},
      // A "/" and a space inside a segment travel encoded.
      {sf_text({"a/b c", "S"}, "SCHEMA"), sf_asset({"a/b c", "S"}, "SCHEMA")},
      // Tableau cuals end their path with "/", a last empty segment.
      {kTabPrefix + "/Sales/Q1%20Book/?type=workbooks",
       NodeName::asset("tab", AssetType{"workbooks"}, {"Sales", "Q1 Book", ""})},
      // A quote doubled by the Snowflake builder stays doubled in the name.
      {sf_text({"my\"\"db"}, "DATABASE"), sf_asset({"my\"\"db"}, "DATABASE")},
  };
  // Each case runs both ways, and the way back must give the starting text exactly, including a
  // closing "/" or an absent type query.
  for (const auto& c : cases) {
    NodeName name = translator_.cual_to_asset_name(Cual(c.text));
    EXPECT_EQ(name, c.name) << c.text;
    EXPECT_EQ(translator_.asset_name_to_cual(name).to_string(), c.text);
  }
  // The encoded text is written out here because the table builds its texts with the encoder
  // itself, so a change in the encoding could pass unnoticed there.
  EXPECT_EQ(translator_.asset_name_to_cual(sf_asset({"a/b c", "S"}, "SCHEMA")).to_string(),
            kSfPrefix + "/a%2Fb%20c/S?type=SCHEMA");
}

TEST_F(NameTranslation, CualErrors) {
  // The message names the scheme and host that found no match and leaves out the path "/DB" and
  // the query.
  EXPECT_THAT(error_messages([&] {
                translator_.cual_to_asset_name(Cual("snowflake://other.host/DB?type=X"));
              }),
              ElementsAre("unable to match cual prefix (snowflake://other.host)"));
  EXPECT_THAT(error_messages([&] { translator_.asset_name_to_cual(NodeName::group("G", "sf")); }),
              ElementsAre("cannot convert non-asset to cual"));
  EXPECT_THAT(error_messages([&] {
                translator_.asset_name_to_cual(NodeName::asset("nowhere", std::nullopt, {"X"}));
              }),
              ElementsAre("unable to find cual prefix"));
  // A connector registered without a prefix gives "/X", which is no cual.
  auto messages = error_messages(
      [&] { translator_.asset_name_to_cual(NodeName::asset("dbt", AssetType{"TABLE"}, {"X"})); });
  // The context comes first and its cause second. The size is asserted before the indexing, so a
  // shorter list stops the test instead of being read past its end.
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0], "creating cual from uri");
  EXPECT_EQ(messages[1], "relative URL without a base");
}

TEST_F(NameTranslation, LocalNamesByKind) {
  struct Case {
    NodeName name;
    std::string connector;
    std::string local;
  };
  NodeName root = sf_asset({"DB"}, "DATABASE");
  const Case cases[] = {
      {NodeName::user("a@x"), "sf", "ALICE"},
      {NodeName::user("alice.t"), "tab", "alice.t"},
      {NodeName::policy("sf_policy", "sf"), "sf", "sf_policy"},
      {NodeName::group("ANALYST", "sf"), "sf", "ANALYST"},
      // A group's local name is its name part, whatever the connector.
      {NodeName::group("ANALYST", "sf"), "unknown", "ANALYST"},
      {NodeName::tag("pii"), "unknown", "pii"},
      {NodeName::default_policy(root, "/*", AssetType{"SCHEMA"}, NodeName::group("ANALYST", "sf")),
       "sf", ""},
  };
  // Both lookups must agree for every case, including the default policy, whose local name is an
  // empty string and not an error.
  for (const auto& c : cases) {
    EXPECT_EQ(translator_.try_translate_node_name_to_local(c.name, c.connector), c.local)
        << c.name.debug();
    EXPECT_EQ(translator_.translate_node_name_to_local(c.name, c.connector), c.local);
  }
}

TEST_F(NameTranslation, MissingLocalNamesAreErrors) {
  struct Case {
    NodeName name;
    std::string connector;
    std::string message;
  };
  // The policy messages differ by how far the lookup gets: "tab" was registered without policies,
  // so the connector itself is not found, while "sf" has one and fails on the name "other".
  const Case cases[] = {
      {NodeName::user("a@x"), "nowhere", "unable to find connector for node translation"},
      {NodeName::user("nobody"), "sf", "unable to find username for connection"},
      // The Tableau user is not known under the Snowflake connector.
      {NodeName::user("alice.t"), "sf", "unable to find username for connection"},
      {NodeName::policy("p", "tab"), "tab", "unable to find connector for node translation"},
      {NodeName::policy("other", "sf"), "sf", "unable to find username for collection"},
      {sf_asset({"DB"}, "DATABASE"), "sf", "cannot translate an asset to a local name"},
  };
  // Both lookups must fail with the same single message, so neither may add context of its own.
  for (const auto& c : cases) {
    EXPECT_THAT(
        error_messages([&] { translator_.try_translate_node_name_to_local(c.name, c.connector); }),
        ElementsAre(c.message))
        << c.name.debug();
    EXPECT_THAT(
        error_messages([&] { translator_.translate_node_name_to_local(c.name, c.connector); }),
        ElementsAre(c.message));
  }
}

}  // namespace
}  // namespace corbel::core::translate
