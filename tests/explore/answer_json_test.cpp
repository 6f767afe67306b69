// The JSON forms of the records, for the kinds the fixture graph does not hold.

#include "explore/api/answer_json.hpp"

#include <gtest/gtest.h>

#include <boost/uuid/uuid_io.hpp>

#include "core/graph/queries/tags.hpp"

namespace corbel::explore {
namespace {

using namespace core::model;
using namespace core::graph;

TEST(AnswerJson, NamesAreExternallyTaggedWithTheirFieldsInOrder) {
  const NodeName db = NodeName::asset("sf", AssetType{"DATABASE"}, {"DB"});
  const NodeName typeless = NodeName::asset("sf", std::nullopt, {"DB", "S"});
  const NodeName analysts = NodeName::group("analysts", "sf");
  struct Case {
    NodeName name;
    std::string json;
  };
  const Case cases[] = {
      {NodeName::user("alice"), R"({"User":"alice"})"},
      {analysts, R"({"Group":{"name":"analysts","origin":"sf"}})"},
      {db, R"({"Asset":{"connector":"sf","asset_type":"DATABASE","path":["DB"]}})"},
      {typeless, R"({"Asset":{"connector":"sf","asset_type":null,"path":["DB","S"]}})"},
      {NodeName::policy("read", "tb"), R"({"Policy":{"name":"read","origin":"tb"}})"},
      {NodeName::tag("pii"), R"({"Tag":"pii"})"},
      {NodeName::default_policy(db, "/*/*", AssetType{"TABLE"}, analysts),
       R"({"DefaultPolicy":{"root_node":{"Asset":{"connector":"sf","asset_type":"DATABASE","path":["DB"]}},)"
       R"("matching_path":"/*/*","target_type":"TABLE","grantee":{"Group":{"name":"analysts","origin":"sf"}}}})"},
      {NodeName::user("a \"quoted\" \\ name\n\x01"), R"({"User":"a \"quoted\" \\ name\n\u0001"})"},
  };
  for (const Case& c : cases) EXPECT_EQ(compact(TEST_name_json(c.name)), c.json) << c.json;
}

TEST(AnswerJson, PolicySummariesHaveOnlyNameAndConnectors) {
  const NodeName db = NodeName::asset("sf", AssetType{"DATABASE"}, {"DB"});
  const NodeName alice = NodeName::user("alice");
  const NodeName policy = NodeName::policy("read", "sf");
  const NodeName dp = NodeName::default_policy(db, "/**", AssetType{"TABLE"}, alice);
  const CorbelNode policy_node =
      PolicyAttributes{policy, node_id_for(policy), {"SELECT"}, true, true, {"sf"}};
  const CorbelNode dp_node = DefaultPolicyAttributes{
      dp, node_id_for(dp), {"SELECT"}, "/**", {{"k", "v"}}, AssetType{"TABLE"}, {"sf", "tb"}};
  EXPECT_EQ(compact(NodeSummary::from_node(policy_node).to_json()),
            R"({"Policy":{"name":{"Policy":{"name":"read","origin":"sf"}},"connectors":["sf"]}})");
  EXPECT_EQ(compact(NodeSummary::from_node(dp_node).to_json()),
            R"({"DefaultPolicy":{"name":)" + compact(TEST_name_json(dp)) +
                R"(,"connectors":["sf","tb"]}})");
}

TEST(AnswerJson, UserAndGroupSummariesDropMetadataAndIdentifiers) {
  const NodeName alice = NodeName::user("alice");
  const CorbelNode user = UserAttributes{
      alice, node_id_for(alice), {UserIdentifier::email("a@x")}, {{"k", "v"}}, {"sf"}};
  EXPECT_EQ(compact(NodeSummary::from_node(user).to_json()),
            R"({"User":{"name":{"User":"alice"},"id":")" +
                boost::uuids::to_string(node_id_for(alice)) + R"(","connectors":["sf"]}})");
}

TEST(AnswerJson, PermissionModesAreBareStringsOrAnOtherObject) {
  struct Case {
    PermissionMode mode;
    std::string json;
  };
  const Case cases[] = {
      {PermissionMode::allow(), R"({"privilege":"SELECT","mode":"Allow","reasons":["a","b"]})"},
      {PermissionMode::deny(), R"({"privilege":"SELECT","mode":"Deny","reasons":["a","b"]})"},
      {PermissionMode::none(), R"({"privilege":"SELECT","mode":"None","reasons":["a","b"]})"},
      {PermissionMode::other_mode("maybe"),
       R"({"privilege":"SELECT","mode":{"Other":"maybe"},"reasons":["a","b"]})"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(compact(TEST_permission_json(EffectivePermission("SELECT", c.mode, {"a", "b"}))),
              c.json);
  }
}

TEST(AnswerJson, EmptyResultsAreEmptyArrays) {
  AccessGraph graph;
  EXPECT_EQ(compact(asset_tags_json(graph, queries::TagsForAsset{})),
            R"({"direct":[],"via_lineage":[],"via_hierarchy":[]})");
  EXPECT_EQ(compact(nodes_with_paths_json(graph, {})), "[]");
}

TEST(AnswerJson, TextsThatAreNotUtf8AreReplaced) {
  EXPECT_EQ(compact(TEST_name_json(NodeName::tag("a\xff"))), "{\"Tag\":\"a\xEF\xBF\xBD\"}");
}

}  // namespace
}  // namespace corbel::explore
