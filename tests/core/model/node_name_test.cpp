/*
 * Pins node names as values: their display text, id, order, hash and debug form, and the typed
 * edges that join them. The id is derived from the display text, so two names with one text share
 * an id even though they compare unequal. Equality, order and hash have to agree however a name
 * was built, copied, moved or edited. Default-policy names get special attention because they nest
 * two further names, and a change deep inside must still show at the top.
 */
#include "core/model/node_name.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/uuid/uuid_io.hpp>
#include <string>
#include <unordered_set>
#include <vector>

#include "../graph/graph_fixtures.hpp"
#include "core/model/edge.hpp"

namespace corbel::core::model {
namespace {

using graph::fixtures::asset_name;

// Builds the name anew on each call, so comparing two results tests equality of separately built
// names rather than of copies.
NodeName schema_policy() {
  return NodeName::default_policy(asset_name("sf", {"DB", "SCHEMA"}, "SCHEMA"), "**",
                                  AssetType{"TABLE"}, NodeName::group("analysts", "sf"));
}

TEST(NodeNameDisplay, EachVariantHasItsText) {
  struct Case {
    NodeName name;
    std::string display;
  };
  // Groups and policies are built with the name first but show the origin first: group("analysts",
  // "sf") reads sf::analysts. An asset without path segments still keeps its separator and reads
  // sf::.
  const std::vector<Case> cases = {
      {NodeName::user("ab"), "ab"},
      {NodeName::tag("pii"), "pii"},
      {NodeName::group("analysts", "sf"), "sf::analysts"},
      {NodeName::policy("p1", "tab"), "tab::p1"},
      {asset_name("sf", {"DB", "SCHEMA"}, "SCHEMA"), "sf::DB/SCHEMA (SCHEMA)"},
      {asset_name("sf", {"DB", "SCHEMA"}, std::nullopt), "sf::DB/SCHEMA"},
      {asset_name("sf", {}, std::nullopt), "sf::"},
      {schema_policy(), "sf::analysts -> sf::DB/SCHEMA (SCHEMA)/** (TABLE)"},
      // No escaping of separators inside names.
      {NodeName::group("a::b/c", "x"), "x::a::b/c"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.name.display(), c.display);
}

TEST(NodeNameId, IsVersionFiveUuidOfDisplayText) {
  // A version 5 UUID is a hash of a namespace and a text, so a name has the same id in each run.
  // The expected ids are written out because a change to the display text or the namespace would
  // give existing names new ids. The 5 that opens the third group is the version.
  EXPECT_EQ(boost::uuids::to_string(node_id_for(NodeName::group("analysts", "sf"))),
            "926e5189-ab25-5cfb-b744-574346067127");
  EXPECT_EQ(boost::uuids::to_string(node_id_for(NodeName::user("ab"))),
            "bfcb0401-36fd-5888-95a5-24900c107cfb");
  EXPECT_EQ(boost::uuids::to_string(node_id_for(asset_name("sf", {"DB", "SCHEMA"}, "SCHEMA"))),
            "3e90ed07-dc8b-543e-b43a-386f5fca173b");
  // A user and a tag of the same name share the display text and so the id.
  EXPECT_EQ(node_id_for(NodeName::user("x")), node_id_for(NodeName::tag("x")));
  // With and without asset type: different names, different ids.
  EXPECT_NE(asset_name("sf", {"t"}, "TABLE"), asset_name("sf", {"t"}, std::nullopt));
  // The asset type is part of the display text, sf::t (TABLE) against sf::t, and that is what sets
  // the two ids apart.
  EXPECT_NE(node_id_for(asset_name("sf", {"t"}, "TABLE")),
            node_id_for(asset_name("sf", {"t"}, std::nullopt)));
}

TEST(NodeNameOrder, VariantFirstThenFields) {
  // Listed in the order expected: users, groups, assets, policies, tags, default policies. Groups
  // go by name before origin, so a from z precedes b from a, and an asset path sorts before a
  // longer path that begins with it.
  std::vector<NodeName> sorted = {
      NodeName::user("a"),
      NodeName::user("ab"),  // a proper prefix sorts first
      NodeName::user("b"),
      NodeName::group("a", "z"),
      NodeName::group("b", "a"),
      asset_name("sf", {"a"}, std::nullopt),  // absent type before present
      asset_name("sf", {"a"}, "A"),
      asset_name("sf", {"a", "b"}, "A"),
      asset_name("sf", {"b"}, "A"),
      NodeName::policy("p", "sf"),
      NodeName::tag("t"),
      schema_policy(),
  };
  // Comparing i + 1 with the size, rather than i with size - 1, keeps the unsigned arithmetic from
  // wrapping if the list were empty.
  for (std::size_t i = 0; i + 1 < sorted.size(); ++i) {
    EXPECT_LT(sorted[i], sorted[i + 1]) << sorted[i].debug() << " vs " << sorted[i + 1].debug();
  }
  // Starting from the reverse order makes the sort do real work. No two entries are equal, so
  // there is just one correct result.
  std::vector<NodeName> shuffled(sorted.rbegin(), sorted.rend());
  std::sort(shuffled.begin(), shuffled.end());
  EXPECT_EQ(shuffled, sorted);
  // Texts compare byte by byte: bytes above 0x7f sort after ASCII.
  EXPECT_LT(NodeName::user("z"), NodeName::user("\xc3\xa9"));
}

TEST(NodeNameOrder, CaseInsensitiveAndDisplayOrders) {
  // Lowered, alpha precedes beta. By bytes the capital B (0x42) precedes a (0x61), so the two
  // orders disagree on this pair, as the next check shows.
  EXPECT_TRUE(
      lowercase_display_order(NodeName::group("alpha", "sf"), NodeName::group("Beta", "sf")));
  EXPECT_FALSE(display_text_order(NodeName::group("alpha", "sf"), NodeName::group("Beta", "sf")));
  EXPECT_TRUE(display_text_order(NodeName::user("B"), NodeName::user("a")));
}

TEST(NodeNameValue, EditingACopyLeavesTheOriginalAndHashesAgreeWithEquality) {
  NodeName original = schema_policy();
  NodeName copy = original;
  EXPECT_EQ(copy, original);
  // The policy's root is a name in its own right, so its path is reached through an edit inside
  // the edit. Both levels then have to reflect the new segment.
  copy.edit([](NodeName::Variant& value) {
    std::get<DefaultPolicyName>(value).root_node->edit(
        [](NodeName::Variant& root) { std::get<AssetName>(root).path.segments[0] = "OTHER"; });
  });
  EXPECT_NE(copy, original);
  // The nested edit must not write through to anything the original still uses, so its text goes
  // on saying DB.
  EXPECT_EQ(original.display(), "sf::analysts -> sf::DB/SCHEMA (SCHEMA)/** (TABLE)");
  EXPECT_EQ(std::hash<NodeName>{}(schema_policy()), std::hash<NodeName>{}(original));
  // typeless drops the asset type and leaves connector and path as they were.
  EXPECT_EQ(asset_name("sf", {"a"}, "T").typeless(), asset_name("sf", {"a"}, std::nullopt));
}

// The stored hash must follow equality however a name came about: built again from the same
// parts, copied, changed through `edit`, left empty or moved from.
TEST(NodeNameHash, StoredHashAgreesWithEqualityForEveryKind) {
  // Starts with X in the root path and edits it to DB, which makes the result equal to
  // schema_policy(). If the inner edit left an old hash at either level, two equal names could
  // hash differently and a hash set would hold both.
  auto edited_policy = [] {
    NodeName name = NodeName::default_policy(asset_name("sf", {"X", "SCHEMA"}, "SCHEMA"), "**",
                                             AssetType{"TABLE"}, NodeName::group("analysts", "sf"));
    name.edit([](NodeName::Variant& value) {
      std::get<DefaultPolicyName>(value).root_node->edit(
          [](NodeName::Variant& root) { std::get<AssetName>(root).path.segments[0] = "DB"; });
    });
    return name;
  };
  auto moved_from = [] {
    NodeName name = NodeName::tag("pii");
    // Moving out of a tag leaves an empty user name behind, so even the kind changes and not just
    // the text.
    NodeName taken = std::move(name);
    EXPECT_EQ(taken, NodeName::tag("pii"));
    return name;  // NOLINT(bugprone-use-after-move): a moved-from name is the empty user name
  };
  struct Case {
    std::string label;
    NodeName a;
    NodeName b;
    bool equal;
  };
  // The unequal pairs differ in one respect each. The segments {DB, T} and the single segment DB/T
  // both display as sf::DB/T, as a user and a tag called pii both display as pii, so equality
  // cannot rest on the display text.
  const std::vector<Case> cases = {
      {"user", NodeName::user("ab"), NodeName::user("ab"), true},
      {"user text", NodeName::user("ab"), NodeName::user("ba"), false},
      {"empty user", NodeName::user(""), NodeName(), true},
      {"moved from", moved_from(), NodeName(), true},
      {"tag", NodeName::tag("pii"), NodeName::tag("pii"), true},
      {"user and tag of one text", NodeName::user("pii"), NodeName::tag("pii"), false},
      {"group", NodeName::group("g", "sf"), NodeName::group("g", "sf"), true},
      {"group origin", NodeName::group("g", "sf"), NodeName::group("g", "tab"), false},
      {"group and policy", NodeName::group("g", "sf"), NodeName::policy("g", "sf"), false},
      {"policy", NodeName::policy("p", "sf"), NodeName::policy("p", "sf"), true},
      {"asset", asset_name("sf", {"DB", "T"}, "TABLE"), asset_name("sf", {"DB", "T"}, "TABLE"),
       true},
      {"asset with and without type", asset_name("sf", {"DB", "T"}, "TABLE"),
       asset_name("sf", {"DB", "T"}, std::nullopt), false},
      {"typeless", asset_name("sf", {"DB", "T"}, "TABLE").typeless(),
       asset_name("sf", {"DB", "T"}, std::nullopt), true},
      {"asset segments", asset_name("sf", {"DB", "T"}, std::nullopt),
       asset_name("sf", {"DB/T"}, std::nullopt), false},
      {"empty path", asset_name("sf", {}, std::nullopt), asset_name("sf", {}, std::nullopt), true},
      {"default policy", schema_policy(), schema_policy(), true},
      {"edited default policy", edited_policy(), schema_policy(), true},
      {"default policy grantee", schema_policy(),
       NodeName::default_policy(asset_name("sf", {"DB", "SCHEMA"}, "SCHEMA"), "**",
                                AssetType{"TABLE"}, NodeName::user("analysts")),
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const NodeName copy = c.a;
    EXPECT_EQ(copy, c.a);
    EXPECT_EQ(copy.hash(), c.a.hash());
    EXPECT_EQ(c.a == c.b, c.equal);
    EXPECT_EQ(c.b == c.a, c.equal);
    // <=> binds tighter than ==, so this compares the ordering result with zero: the order must
    // call two names equivalent exactly when equality does.
    EXPECT_EQ(c.a <=> c.b == 0, c.equal);
    // Hashes are compared for equal names alone, because unequal names are free to collide.
    if (c.equal) {
      EXPECT_EQ(c.a.hash(), c.b.hash());
      EXPECT_EQ(std::hash<NodeName>{}(c.a), std::hash<NodeName>{}(c.b));
      EXPECT_EQ(c.a.display(), c.b.display());
    }
    // Three names go in, and `copy` always falls together with `c.a`; the set therefore ends with
    // one element for an equal pair and two for an unequal one.
    std::unordered_set<NodeName> set{c.a, c.b, copy};
    EXPECT_EQ(set.size(), c.equal ? 1u : 2u);
  }
}

TEST(NodeNameDebug, OneLineForms) {
  // Quotes, backslashes and line breaks are escaped, which keeps the form on one line whatever the
  // name contains.
  EXPECT_EQ(NodeName::user("a\"b\\c\n").debug(), R"(User("a\"b\\c\n"))");
  EXPECT_EQ(NodeName::group("g", "sf").debug(),
            R"(Group { name: "g", origin: ConnectorNamespace("sf") })");
  EXPECT_EQ(
      asset_name("sf", {"DB", "T"}, "TABLE").debug(),
      R"(Asset { connector: ConnectorNamespace("sf"), asset_type: Some(AssetType("TABLE")), path: AssetPath(["DB", "T"]) })");
  EXPECT_EQ(
      asset_name("sf", {}, std::nullopt).debug(),
      R"(Asset { connector: ConnectorNamespace("sf"), asset_type: None, path: AssetPath([]) })");
  EXPECT_EQ(
      schema_policy().debug(),
      R"(DefaultPolicy { root_node: Asset { connector: ConnectorNamespace("sf"), asset_type: Some(AssetType("SCHEMA")), path: AssetPath(["DB", "SCHEMA"]) }, matching_path: "**", target_type: AssetType("TABLE"), grantee: Group { name: "analysts", origin: ConnectorNamespace("sf") } })");
  EXPECT_EQ(NodeName::tag(std::string("t\t\x01", 3)).debug(), R"(Tag("t\t\u{1}"))");
}

TEST(EdgeTypes, InversesPairUpAndNamesMatch) {
  // The cast relies on edge types being numbered from 0 without gaps up to kEdgeTypeCount.
  // Inverting twice must lead back to the start, which also holds for a type that is its own
  // inverse, such as Other.
  for (std::uint32_t i = 0; i < kEdgeTypeCount; ++i) {
    auto t = static_cast<EdgeType>(i);
    EXPECT_EQ(inverse(inverse(t)), t) << edge_type_name(t);
  }
  // The loop above would also pass if inverse returned its argument, so some real pairs are
  // spelled out here.
  EXPECT_EQ(inverse(EdgeType::MemberOf), EdgeType::Includes);
  EXPECT_EQ(inverse(EdgeType::TaggedAs), EdgeType::AppliedTo);
  EXPECT_EQ(inverse(EdgeType::RemovedFrom), EdgeType::UntaggedAs);
  EXPECT_EQ(inverse(EdgeType::ProvidedDefaultForChildren), EdgeType::ReceivedChildrensDefaultFrom);
  EXPECT_EQ(inverse(EdgeType::Other), EdgeType::Other);
  EXPECT_EQ(edge_type_name(EdgeType::ReceivedChildrensDefaultFrom), "ReceivedChildrensDefaultFrom");
  EXPECT_EQ(edge_type_name(EdgeType::Other), "Other");

  EdgeSet edges;
  insert_edge_pair(edges,
                   CorbelEdge{NodeName::user("u"), NodeName::group("g", "sf"), EdgeType::MemberOf});
  // Inserting the same pair again adds nothing: the set keeps two edges, the given one and its
  // inverse from g to u.
  insert_edge_pair(edges,
                   CorbelEdge{NodeName::user("u"), NodeName::group("g", "sf"), EdgeType::MemberOf});
  EXPECT_EQ(edges.size(), 2u);
  EXPECT_TRUE(edges.contains(
      CorbelEdge{NodeName::group("g", "sf"), NodeName::user("u"), EdgeType::Includes}));
  // The parentheses around the braces keep the macro from splitting its arguments at the commas
  // inside.
  EXPECT_EQ(CorbelEdge({NodeName::user("u"), NodeName::tag("t"), EdgeType::TaggedAs}).debug(),
            R"(CorbelEdge { from: User("u"), to: Tag("t"), edge_type: TaggedAs })");
}

}  // namespace
}  // namespace corbel::core::model
