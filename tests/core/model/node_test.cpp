/*
 * Pins how graph nodes are built, printed and merged. A node wraps the attribute record of one
 * kind, and merge_attributes joins an incoming node into an existing one of the same kind,
 * attribute by attribute. Most merge cases start from fixture nodes and alter a single attribute,
 * so that a failing row points at one rule. When a merge is refused, error_messages returns the
 * messages as a chain with the field label, if there is one, ahead of the reason. Both the debug
 * forms and those messages are compared as exact text.
 */
#include "core/model/node.hpp"

#include <gtest/gtest.h>

#include <boost/uuid/uuid_io.hpp>
#include <optional>
#include <string>
#include <vector>

#include "../graph/graph_fixtures.hpp"

namespace corbel::core::model {
namespace {

using graph::fixtures::asset_node;
using graph::fixtures::error_messages;
using graph::fixtures::group_node;
using graph::fixtures::tag_node;
using graph::fixtures::user_node;

// `node` with its attributes of kind A changed by `change`.
template <class A, class F>
CorbelNode changed(CorbelNode node, F&& change) {
  // `A` must be the kind that `node` holds, since the pointer is used without a check. The node
  // came in by value, so the base node a caller passes stays unaltered and can serve many cases.
  change(*node.get_if<A>());
  return node;
}

TEST(UserAttributesNew, ComputesIdAndConnectors) {
  // The id follows from the name alone: it is the one node_name_test.cpp expects for the user ab,
  // whatever identifiers and metadata are given here.
  auto with = UserAttributes::new_user(NodeName::user("ab"), {UserIdentifier::email("a@b")},
                                       {{"k", "v"}}, std::string("sf"));
  EXPECT_EQ(boost::uuids::to_string(with.id), "bfcb0401-36fd-5888-95a5-24900c107cfb");
  EXPECT_EQ(with.connectors, ConnectorSet{"sf"});
  EXPECT_EQ(with.identifiers, std::set<UserIdentifier>{UserIdentifier::email("a@b")});
  // Without a connector the set stays empty instead of holding an empty entry.
  auto without = UserAttributes::new_user(NodeName::user("ab"), {}, {}, std::nullopt);
  EXPECT_TRUE(without.connectors.empty());
}

TEST(NodeDebug, RecordsAndWrappers) {
  CorbelNode group = group_node("g");
  // The id is taken from the node itself, so this pins the layout of the text and leaves the value
  // of the id to other tests.
  EXPECT_EQ(group.debug(),
            "Group(GroupAttributes { name: Group { name: \"g\", origin: ConnectorNamespace(\"sf\") "
            "}, id: " +
                boost::uuids::to_string(group.id()) +
                ", metadata: {}, connectors: {ConnectorNamespace(\"sf\")} })");
  // Filled by position, so the order of the fields matters: true is pass_through_hierarchy and
  // false is pass_through_lineage, as the expected text shows. A present description prints as
  // Some and an absent value as None.
  TagAttributes tag{
      NodeName::tag("t"), node_id_for(NodeName::tag("t")), "d", std::nullopt, true, false, {}};
  EXPECT_EQ(CorbelNode(tag).debug(),
            "Tag(TagAttributes { name: Tag(\"t\"), id: " + boost::uuids::to_string(tag.id) +
                ", description: Some(\"d\"), value: None, pass_through_hierarchy: true, "
                "pass_through_lineage: false, connectors: {} })");
  // An identifier that carries text prints with it, Email("e"), while the unknown one prints as a
  // bare word. No connector was given, so that set prints as {}.
  auto user = UserAttributes::new_user(NodeName::user("u"),
                                       {UserIdentifier::email("e"), UserIdentifier::unknown()},
                                       {{"k", "v"}}, std::nullopt);
  EXPECT_EQ(
      CorbelNode(user).debug(),
      "User(UserAttributes { name: User(\"u\"), id: " + boost::uuids::to_string(user.id) +
          ", identifiers: {Email(\"e\"), Unknown}, metadata: {\"k\": \"v\"}, connectors: {} })");
}

TEST(NodeQueries, ConnectorsAndAssetLabel) {
  CorbelNode tag = tag_node("t", false, false);
  // The record itself does hold connectors, so the empty answer on the next line is a rule
  // get_node_connectors applies to tags and not the result of an empty field.
  ASSERT_FALSE(tag.get_if<TagAttributes>()->connectors.empty());
  EXPECT_TRUE(tag.get_node_connectors().empty());
  EXPECT_EQ(group_node("g", "x").get_node_connectors(), ConnectorSet{"x"});
  // The type is handed back apart from the text, which leaves it out: sf::DB/S/T here, where the
  // name's display text would add (TABLE).
  auto [text, type] = asset_node("sf", {"DB", "S", "T"}, "TABLE").asset_label();
  EXPECT_EQ(text, "sf::DB/S/T");
  EXPECT_EQ(type, AssetType{"TABLE"});
}

TEST(NodeMerge, UnionsAndKeptFields) {
  auto a = UserAttributes::new_user(NodeName::user("u"), {UserIdentifier::email("a")}, {{"k", "1"}},
                                    std::string("x"));
  auto b = UserAttributes::new_user(NodeName::user("u"), {UserIdentifier::first_name("b")},
                                    {{"k", "1"}, {"j", "2"}}, std::string("y"));
  // Both users have the same name and so the same computed id. Giving the incoming one a different
  // id lets the check below tell whose id survives.
  b.id = node_id_for_text("other");
  auto merged = CorbelNode::merge_attributes(a, b);
  const auto& m = *merged.get_if<UserAttributes>();
  // The outer parentheses are needed because the macro would otherwise split the braced list at
  // its comma.
  EXPECT_EQ(m.identifiers, (std::set<UserIdentifier>{UserIdentifier::email("a"),
                                                     UserIdentifier::first_name("b")}));
  // Key k occurs on both sides with the same value, which is no conflict; j comes from the
  // incoming node alone.
  EXPECT_EQ(m.metadata, (Metadata{{"k", "1"}, {"j", "2"}}));
  EXPECT_EQ(m.connectors, (ConnectorSet{"x", "y"}));
  EXPECT_EQ(m.id, a.id);  // the existing node's id stays

  // Merging a node with an equal one must change nothing.
  auto g = CorbelNode::merge_attributes(group_node("g", "x"), group_node("g", "x"));
  EXPECT_EQ(g, group_node("g", "x"));

  // Assets keep the existing asset type.
  CorbelNode first = asset_node("sf", {"t"}, "TABLE");
  CorbelNode second = first;
  // Changes the attribute and not the name, which still says TABLE. The names therefore match, and
  // the merge gets as far as deciding the asset type.
  second.get_if<AssetAttributes>()->asset_type = AssetType{"VIEW"};
  EXPECT_EQ(CorbelNode::merge_attributes(first, second).get_if<AssetAttributes>()->asset_type,
            AssetType{"TABLE"});

  // Policy privileges compare as sets.
  CorbelNode p1 = graph::fixtures::policy_node("p", {"SELECT", "INSERT"});
  CorbelNode p2 = graph::fixtures::policy_node("p", {"INSERT", "SELECT"});
  EXPECT_NO_THROW(CorbelNode::merge_attributes(p1, p2));
}

TEST(NodeMerge, ConflictsNameTheField) {
  struct Case {
    std::string label;
    CorbelNode existing;
    CorbelNode incoming;
    std::vector<std::string> chain;
  };
  // Gives groups that differ in metadata alone, so a failed merge cannot stem from another field.
  auto group_with = [](Metadata m) {
    CorbelNode n = group_node("g");
    n.get_if<GroupAttributes>()->metadata = std::move(m);
    return n;
  };
  // Sets the two tag fields under test; with the rest equal, the first mismatch found is the
  // intended one.
  auto tag_with = [](std::optional<std::string> description, bool hierarchy) {
    CorbelNode n = tag_node("t", hierarchy, false);
    n.get_if<TagAttributes>()->description = std::move(description);
    return n;
  };
  CorbelNode renamed_group = group_node("g");
  // Swaps the name inside the record and leaves the id as it was, so the two groups differ in
  // their name and nothing else.
  renamed_group.get_if<GroupAttributes>()->name = NodeName::group("h", "sf");
  CorbelNode renamed_asset = asset_node("sf", {"t"}, "T");
  renamed_asset.get_if<AssetAttributes>()->name = graph::fixtures::asset_name("sf", {"u"}, "T");
  // In each message the existing value comes before the incoming one: metadata k = 1 against k = 2
  // ends in "1, 2". An absent optional does not give way to a present one, so Some("d") against
  // None is a mismatch. Privileges are not united either: {A} against {A, B} fails although one
  // contains the other.
  const std::vector<Case> cases = {
      {"metadata",
       group_with({{"k", "1"}}),
       group_with({{"k", "2"}}),
       {"field: GroupAttributes.metadata", "unable to merge: conflicting data on key k: 1, 2"}},
      {"group name",
       group_node("g"),
       renamed_group,
       {"field: GroupAttributes.name",
        R"(unable to merge: fields don't match: Group { name: "g", origin: ConnectorNamespace("sf") }, Group { name: "h", origin: ConnectorNamespace("sf") })"}},
      {"asset name has no label",
       asset_node("sf", {"t"}, "T"),
       renamed_asset,
       {R"(unable to merge: fields don't match: Asset { connector: ConnectorNamespace("sf"), asset_type: Some(AssetType("T")), path: AssetPath(["t"]) }, Asset { connector: ConnectorNamespace("sf"), asset_type: Some(AssetType("T")), path: AssetPath(["u"]) })"}},
      {"description",
       tag_with("d", false),
       tag_with(std::nullopt, false),
       {"field: TagAttributes.description",
        R"(unable to merge: fields don't match: Some("d"), None)"}},
      {"tag flag",
       tag_with(std::nullopt, true),
       tag_with(std::nullopt, false),
       {"field: TagAttributes.pass_through_hierarchy",
        "unable to merge: fields don't match: true, false"}},
      {"privileges",
       graph::fixtures::policy_node("p", {"A"}),
       graph::fixtures::policy_node("p", {"A", "B"}),
       {"field: PolicyAttributes.privileges",
        R"(unable to merge: fields don't match: {"A"}, {"A", "B"})"}},
  };
  for (const auto& c : cases) {
    auto chain = error_messages([&] { CorbelNode::merge_attributes(c.existing, c.incoming); });
    EXPECT_EQ(chain, c.chain) << c.label;
  }
}

// Every attribute of the mergeable kinds joins by the rule its field carries: kept from the
// existing node, united, joined by key, or matched (a mismatch names the field, except an
// asset's name).
TEST(NodeMerge, EachAttributeJoinsByItsRule) {
  struct Case {
    std::string label;
    CorbelNode existing;
    CorbelNode incoming;
    std::optional<CorbelNode> merged;  // none: the merge fails with `chain`
    // The default lets rows that merge leave the chain out.
    std::vector<std::string> chain = {};
  };
  // The fixtures fill in connectors, which the expected unions below build on: sf for the group,
  // user, asset and policy, and Corbel for the tag.
  const CorbelNode g = group_node("g");
  const CorbelNode u = user_node("u");
  const CorbelNode a = asset_node("sf", {"t"}, "TABLE");
  const CorbelNode t = tag_node("t", false, false);
  const CorbelNode p = graph::fixtures::policy_node("p", {"SELECT"});
  // Differs from the ids of the base nodes. The rows that use it expect the existing node back
  // unchanged, so a differing incoming id is dropped without an error.
  const NodeId other_id = node_id_for_text("other");
  // A row whose expected result is the base node itself shows that the incoming value is ignored.
  // A row with std::nullopt must fail with the chain given after it.
  const std::vector<Case> cases = {
      {"group id", g, changed<GroupAttributes>(g, [&](auto& x) { x.id = other_id; }), g},
      {"group metadata",
       changed<GroupAttributes>(g,
                                [](auto& x) {
                                  x.metadata = {{"a", "1"}};
                                }),
       changed<GroupAttributes>(g,
                                [](auto& x) {
                                  x.metadata = {{"b", "2"}};
                                }),
       changed<GroupAttributes>(g,
                                [](auto& x) {
                                  // The keys a and b do not overlap, so both entries survive.
                                  x.metadata = {{"a", "1"}, {"b", "2"}};
                                })},
      {"group connectors", g, changed<GroupAttributes>(g, [](auto& x) { x.connectors = {"y"}; }),
       changed<GroupAttributes>(g,
                                [](auto& x) {
                                  // sf comes from the fixture and y from the incoming node;
                                  // connectors are united, so differing sets are no conflict.
                                  x.connectors = {"sf", "y"};
                                })},
      {"user name",
       u,
       changed<UserAttributes>(u, [](auto& x) { x.name = NodeName::user("v"); }),
       std::nullopt,
       {"field: UserAttributes.name",
        R"(unable to merge: fields don't match: User("u"), User("v"))"}},
      {"user id", u, changed<UserAttributes>(u, [&](auto& x) { x.id = other_id; }), u},
      {"user identifiers",
       changed<UserAttributes>(u, [](auto& x) { x.identifiers = {UserIdentifier::email("e")}; }),
       changed<UserAttributes>(u, [](auto& x) { x.identifiers = {UserIdentifier::unknown()}; }),
       changed<UserAttributes>(
           u,
           [](auto& x) {
             // Identifiers are united as well: each side brings one that the other lacks, and
             // neither replaces the other.
             x.identifiers = {UserIdentifier::email("e"), UserIdentifier::unknown()};
           })},
      {"user metadata",
       changed<UserAttributes>(u,
                               [](auto& x) {
                                 // The same key gets the value 2 in the incoming node. Neither
                                 // value wins; the merge stops and names the key with both values.
                                 x.metadata = {{"k", "1"}};
                               }),
       changed<UserAttributes>(u,
                               [](auto& x) {
                                 x.metadata = {{"k", "2"}};
                               }),
       std::nullopt,
       {"field: UserAttributes.metadata", "unable to merge: conflicting data on key k: 1, 2"}},
      {"user connectors", u, changed<UserAttributes>(u, [](auto& x) { x.connectors = {"y"}; }),
       changed<UserAttributes>(u,
                               [](auto& x) {
                                 x.connectors = {"sf", "y"};
                               })},
      {"asset id", a, changed<AssetAttributes>(a, [&](auto& x) { x.id = other_id; }), a},
      {"asset type", a,
       changed<AssetAttributes>(a, [](auto& x) { x.asset_type = AssetType{"VIEW"}; }), a},
      {"asset metadata",
       changed<AssetAttributes>(a,
                                [](auto& x) {
                                  // Assets treat a clash on k as users do, but the label in the
                                  // chain names AssetAttributes.
                                  x.metadata = {{"k", "1"}};
                                }),
       changed<AssetAttributes>(a,
                                [](auto& x) {
                                  x.metadata = {{"k", "2"}};
                                }),
       std::nullopt,
       {"field: AssetAttributes.metadata", "unable to merge: conflicting data on key k: 1, 2"}},
      {"asset connectors", a, changed<AssetAttributes>(a, [](auto& x) { x.connectors = {"y"}; }),
       changed<AssetAttributes>(a,
                                [](auto& x) {
                                  x.connectors = {"sf", "y"};
                                })},
      {"tag name",
       t,
       changed<TagAttributes>(t, [](auto& x) { x.name = NodeName::tag("u"); }),
       std::nullopt,
       {"field: TagAttributes.name", R"(unable to merge: fields don't match: Tag("t"), Tag("u"))"}},
      {"tag id", t, changed<TagAttributes>(t, [&](auto& x) { x.id = other_id; }), t},
      {"tag value",
       changed<TagAttributes>(t, [](auto& x) { x.value = "v"; }),
       t,
       std::nullopt,
       {"field: TagAttributes.value", R"(unable to merge: fields don't match: Some("v"), None)"}},
      {"tag lineage",
       t,
       changed<TagAttributes>(t, [](auto& x) { x.pass_through_lineage = true; }),
       std::nullopt,
       {"field: TagAttributes.pass_through_lineage",
        "unable to merge: fields don't match: false, true"}},
      {"tag connectors", t, changed<TagAttributes>(t, [](auto& x) { x.connectors = {"y"}; }),
       changed<TagAttributes>(t,
                              [](auto& x) {
                                // The merge joins the stored connectors of tags like those of
                                // other kinds, even though get_node_connectors reports none for a
                                // tag.
                                x.connectors = {"Corbel", "y"};
                              })},
      {"policy id", p, changed<PolicyAttributes>(p, [&](auto& x) { x.id = other_id; }), p},
      {"policy hierarchy",
       p,
       changed<PolicyAttributes>(p, [](auto& x) { x.pass_through_hierarchy = true; }),
       std::nullopt,
       {"field: PolicyAttributes.pass_through_hierarchy",
        "unable to merge: fields don't match: false, true"}},
      {"policy lineage",
       changed<PolicyAttributes>(p, [](auto& x) { x.pass_through_lineage = true; }),
       p,
       std::nullopt,
       {"field: PolicyAttributes.pass_through_lineage",
        "unable to merge: fields don't match: true, false"}},
      {"policy connectors", p, changed<PolicyAttributes>(p, [](auto& x) { x.connectors = {"y"}; }),
       changed<PolicyAttributes>(p,
                                 [](auto& x) {
                                   // Connectors are united for policies too, while their two flags
                                   // must match exactly, as the rows above show.
                                   x.connectors = {"sf", "y"};
                                 })},
  };
  for (const auto& c : cases) {
    // Adds the row's label to the failures reported in this pass, including those from the
    // comparison of whole nodes.
    SCOPED_TRACE(c.label);
    if (c.merged) {
      // Whole nodes are compared, so the attributes a row does not touch must also come through
      // the merge unaltered.
      EXPECT_EQ(CorbelNode::merge_attributes(c.existing, c.incoming), *c.merged);
    } else {
      // Comparing the whole chain catches a missing or extra field label as well as a wrong
      // reason.
      EXPECT_EQ(error_messages([&] { CorbelNode::merge_attributes(c.existing, c.incoming); }),
                c.chain);
    }
  }
}

// The debug forms of the kinds that the test above does not show: attributes in table order.
TEST(NodeDebug, AssetPolicyAndDefaultPolicyRecords) {
  // Copies the record out of a temporary node. The node is gone at the end of the statement, so a
  // reference to its attributes would dangle.
  AssetAttributes asset = *asset_node("sf", {"t"}, "TABLE").get_if<AssetAttributes>();
  asset.metadata = {{"k", "v"}};
  EXPECT_EQ(CorbelNode(asset).debug(),
            "Asset(AssetAttributes { name: " + asset.name.debug() +
                ", id: " + boost::uuids::to_string(asset.id) +
                ", asset_type: AssetType(\"TABLE\"), metadata: {\"k\": \"v\"}, connectors: "
                "{ConnectorNamespace(\"sf\")} })");
  // Given as B, A and printed as A, B: privileges are held in sorted order, so the text does not
  // depend on how they were listed.
  const CorbelNode policy = graph::fixtures::policy_node("p", {"B", "A"});
  EXPECT_EQ(policy.debug(), "Policy(PolicyAttributes { name: " + policy.name().debug() +
                                ", id: " + boost::uuids::to_string(policy.id()) +
                                ", privileges: {\"A\", \"B\"}, pass_through_hierarchy: false, "
                                "pass_through_lineage: false, connectors: "
                                "{ConnectorNamespace(\"sf\")} })");
  NodeName dp = NodeName::default_policy(graph::fixtures::asset_name("sf", {"DB"}, "DATABASE"),
                                         "**", AssetType{"TABLE"}, NodeName::user("x"));
  // Filled by position: name, id, privileges, matching path, metadata, target type, connectors.
  // The path a"b differs from the ** in the name, which shows that the text prints the record's
  // own field, and its quote must come out escaped.
  const CorbelNode d = DefaultPolicyAttributes{dp,           node_id_for(dp),    {"SELECT"}, "a\"b",
                                               {{"m", "n"}}, AssetType{"TABLE"}, {"sf"}};
  EXPECT_EQ(d.debug(), "DefaultPolicy(DefaultPolicyAttributes { name: " + dp.debug() +
                           ", id: " + boost::uuids::to_string(d.id()) +
                           ", privileges: {\"SELECT\"}, matching_path: \"a\\\"b\", metadata: "
                           "{\"m\": \"n\"}, target_type: AssetType(\"TABLE\"), connectors: "
                           "{ConnectorNamespace(\"sf\")} })");
}

TEST(NodeMerge, DifferentKindsAndDefaultPoliciesDoNotMerge) {
  CorbelNode g = group_node("x");
  CorbelNode u = user_node("x");
  // A single message is expected, without a field label, because the refusal concerns the nodes as
  // a whole and not one attribute. It quotes both nodes in full, the existing one first.
  auto chain = error_messages([&] { CorbelNode::merge_attributes(g, u); });
  ASSERT_EQ(chain.size(), 1u);
  EXPECT_EQ(chain[0], "Unable to merge nodes of different types: " + g.debug() + ", " + u.debug());

  NodeName dp = NodeName::default_policy(graph::fixtures::asset_name("sf", {"DB"}, "DATABASE"),
                                         "**", AssetType{"TABLE"}, NodeName::user("x"));
  CorbelNode d = DefaultPolicyAttributes{dp, node_id_for(dp),    {"SELECT"}, "**",
                                         {}, AssetType{"TABLE"}, {"sf"}};
  // The same node stands on both sides, so nothing in it can conflict. Default policies are
  // refused all the same, with the message used for different kinds.
  chain = error_messages([&] { CorbelNode::merge_attributes(d, d); });
  ASSERT_EQ(chain.size(), 1u);
  // Searching backwards from position 0 can match just at the start, so this is a prefix test; the
  // long debug text after it is left unchecked.
  EXPECT_EQ(chain[0].rfind("Unable to merge nodes of different types: DefaultPolicy(", 0), 0u);
}

}  // namespace
}  // namespace corbel::core::model
