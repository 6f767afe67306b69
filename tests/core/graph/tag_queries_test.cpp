#include <gtest/gtest.h>

#include "common/panic.hpp"
#include "core/graph/build/graph_editor.hpp"
#include "core/graph/queries/access.hpp"
#include "core/graph/queries/tags.hpp"
#include "graph_fixtures.hpp"

namespace corbel::core::graph {

// The graph is made of the model's names, nodes and edges.
using namespace corbel::core::model;
using namespace corbel::core::graph::queries;
namespace {

using fixtures::add;
using fixtures::asset_name;
using fixtures::asset_node;
using fixtures::link;
using fixtures::tag_node;

// DB > SCHEMA > {T1, T2}, DB > OTHER > T3, with lineage T1 -> DERIVED (DERIVED derived from T1).
class TagQueryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db = add(g(), asset_node("sf", {"DB"}, "DATABASE"));
    schema = add(g(), asset_node("sf", {"DB", "S"}, "SCHEMA"));
    other = add(g(), asset_node("sf", {"DB", "O"}, "SCHEMA"));
    t1 = add(g(), asset_node("sf", {"DB", "S", "T1"}, "TABLE"));
    t2 = add(g(), asset_node("sf", {"DB", "S", "T2"}, "TABLE"));
    t3 = add(g(), asset_node("sf", {"DB", "O", "T3"}, "TABLE"));
    derived = add(g(), asset_node("sf", {"DB", "O", "DERIVED"}, "VIEW"));
    link(g(), schema, EdgeType::ChildOf, db);
    link(g(), other, EdgeType::ChildOf, db);
    link(g(), t1, EdgeType::ChildOf, schema);
    link(g(), t2, EdgeType::ChildOf, schema);
    link(g(), t3, EdgeType::ChildOf, other);
    link(g(), derived, EdgeType::ChildOf, other);
    link(g(), derived, EdgeType::DerivedFrom, t1);
  }
  Graph& g() { return build::GraphEditor(graph).store(); }
  NodeIndex tag(const std::string& name, bool hierarchy, bool lineage) {
    return add(g(), tag_node(name, hierarchy, lineage));
  }
  void apply(NodeIndex tag, NodeIndex asset) { link(g(), tag, EdgeType::AppliedTo, asset); }
  void remove(NodeIndex tag, NodeIndex asset) { link(g(), tag, EdgeType::RemovedFrom, asset); }
  TagsForAsset tags(NodeIndex asset) { return queries::tags_for_asset(graph, AssetIndex{asset}); }

  AccessGraph graph;
  NodeIndex db, schema, other, t1, t2, t3, derived;
};

using Tags = std::set<TagIndex>;

TEST_F(TagQueryTest, DirectAndHierarchyTogether) {
  NodeIndex pii = tag("pii", true, false);
  apply(pii, t1);
  apply(pii, schema);
  TagsForAsset r = tags(t1);
  EXPECT_EQ(r.direct, Tags{TagIndex{pii}});
  EXPECT_EQ(r.via_hierarchy, Tags{TagIndex{pii}});
  EXPECT_TRUE(r.via_lineage.empty());
  EXPECT_EQ(queries::all_tags_for_asset(graph, AssetIndex{t1}), Tags{TagIndex{pii}});
}

TEST_F(TagQueryTest, FlagsGateHierarchyAndLineage) {
  NodeIndex flat = tag("flat", false, false);
  NodeIndex down = tag("down", true, false);
  NodeIndex along = tag("along", false, true);
  apply(flat, schema);
  apply(down, schema);
  apply(flat, t1);
  apply(along, t1);
  // DERIVED is derived from T1: lineage carries only the tag that passes lineage.
  TagsForAsset d = tags(derived);
  EXPECT_TRUE(d.direct.empty());
  EXPECT_EQ(d.via_lineage, Tags{TagIndex{along}});
  EXPECT_TRUE(d.via_hierarchy.empty());  // DERIVED sits under OTHER, not SCHEMA
  TagsForAsset t = tags(t2);
  EXPECT_EQ(t.via_hierarchy, Tags{TagIndex{down}});
  EXPECT_TRUE(t.via_lineage.empty());
}

TEST_F(TagQueryTest, RemovalsCutRoutesThroughTheRemovingAsset) {
  NodeIndex both = tag("both", true, true);
  apply(both, db);
  apply(both, t1);
  // Removed from the asset itself: in none of the sets.
  remove(both, t2);
  TagsForAsset r2 = tags(t2);
  EXPECT_TRUE(r2.direct.empty() && r2.via_hierarchy.empty() && r2.via_lineage.empty());
  // Removed at OTHER: DERIVED loses the hierarchy route from DB, keeps lineage from T1.
  remove(both, other);
  TagsForAsset d = tags(derived);
  EXPECT_TRUE(d.via_hierarchy.empty());
  EXPECT_EQ(d.via_lineage, Tags{TagIndex{both}});
  EXPECT_TRUE(tags(t3).via_hierarchy.empty());
  EXPECT_EQ(tags(t1).via_hierarchy, Tags{TagIndex{both}});
}

TEST_F(TagQueryTest, AssetPathsForTag) {
  NodeIndex pii = tag("pii", true, true);
  apply(pii, db);
  remove(pii, schema);
  AssetPathsForTag r = queries::asset_paths_for_tag(graph, TagIndex{pii});
  EXPECT_EQ(r.removed, std::set<AssetIndex>{AssetIndex{schema}});
  EXPECT_EQ(r.direct, (std::map<AssetIndex, PathSet>{{AssetIndex{db}, {{pii, db}}}}));
  // SCHEMA and the tables below it are cut; OTHER's subtree stays (depth 2 and more).
  std::set<AssetIndex> reached;
  for (const auto& [asset, paths] : r.via_hierarchy) reached.insert(asset);
  EXPECT_EQ(reached,
            (std::set<AssetIndex>{AssetIndex{other}, AssetIndex{t3}, AssetIndex{derived}}));
  EXPECT_EQ(r.via_hierarchy.at(AssetIndex{t3}), (PathSet{{pii, db, other, t3}}));
  EXPECT_TRUE(r.via_lineage.empty());  // the only lineage starts at T1, which is not tagged

  NodeIndex plain = tag("plain", false, false);
  apply(plain, db);
  AssetPathsForTag p = queries::asset_paths_for_tag(graph, TagIndex{plain});
  EXPECT_TRUE(p.via_hierarchy.empty());
  EXPECT_TRUE(p.via_lineage.empty());
  EXPECT_EQ(p.direct.size(), 1u);

  RequestPanicScope scope;
  EXPECT_THROW(queries::asset_paths_for_tag(graph, TagIndex{db}), RequestPanic);
}

TEST_F(TagQueryTest, UserAllowedAssetsWithTags) {
  NodeIndex pii = tag("pii", true, false);
  NodeIndex fin = tag("fin", false, false);
  apply(pii, schema);
  apply(fin, t3);
  NodeIndex user = add(g(), fixtures::user_node("u"));
  for (NodeIndex a : {t1, t2, t3}) {
    build::GraphEditor(graph).effective_permissions()[UserIndex{user}][AssetIndex{a}].insert(
        EffectivePermission("SELECT", PermissionMode::allow(), {}));
  }
  auto r = queries::user_allowed_assets_with_tags(graph, UserIndex{user});
  ASSERT_EQ(r.size(), 2u);
  std::vector<AssetIndex> pii_assets = r.at(TagIndex{pii});
  std::sort(pii_assets.begin(), pii_assets.end());
  EXPECT_EQ(pii_assets, (std::vector<AssetIndex>{AssetIndex{t1}, AssetIndex{t2}}));
  EXPECT_EQ(r.at(TagIndex{fin}), std::vector<AssetIndex>{AssetIndex{t3}});
  EXPECT_TRUE(queries::user_allowed_assets_with_tags(graph, UserIndex{db}).empty());
}

TEST(MatchingPathDepth, SegmentsAndTrailingWildcard) {
  struct Case {
    std::string path;
    std::size_t segments;
    bool unbounded;
  };
  const std::vector<Case> cases = {
      {"/*", 1, false}, {"/*/*", 2, false}, {"/**", 1, true},   {"/*/**", 2, true},
      {"/", 1, false},  {"", 1, false},     {"a/b/", 2, false}, {"**", 1, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(matching_path_depth(c.path), std::make_pair(c.segments, c.unbounded)) << c.path;
  }
}

TEST_F(TagQueryTest, DefaultPolicyTargets) {
  auto targets = [this](const std::string& path, const std::string& type, NodeName root) {
    auto name = NodeName::default_policy(std::move(root), path, AssetType{type},
                                         NodeName::group("g", "sf"));
    std::set<AssetIndex> out;
    for (AssetIndex a : queries::default_policy_targets(graph, name)) out.insert(a);
    return out;
  };
  const NodeName root = asset_name("sf", {"DB"}, "DATABASE");
  using Set = std::set<AssetIndex>;
  EXPECT_TRUE(targets("/*", "TABLE", root).empty());
  EXPECT_EQ(targets("/*/*", "TABLE", root), (Set{AssetIndex{t1}, AssetIndex{t2}, AssetIndex{t3}}));
  EXPECT_EQ(targets("/**", "TABLE", root), (Set{AssetIndex{t1}, AssetIndex{t2}, AssetIndex{t3}}));
  EXPECT_EQ(targets("/*", "SCHEMA", root), (Set{AssetIndex{schema}, AssetIndex{other}}));
  EXPECT_TRUE(targets("/*/*", "table", root).empty());
  // A cycle in the hierarchy does not stop the walk from ending.
  g().graph.add_edge(t1, db, EdgeType::ParentOf);
  EXPECT_EQ(targets("/**", "VIEW", root), Set{AssetIndex{derived}});

  auto fails = [&](NodeName r) {
    return fixtures::error_messages([&] { targets("/**", "TABLE", r); });
  };
  EXPECT_EQ(fails(asset_name("sf", {"NOPE"}, "DATABASE")),
            std::vector<std::string>{"unable to find node"});
  add(g(), fixtures::group_node("g"));
  EXPECT_EQ(fails(NodeName::group("g", "sf")),
            std::vector<std::string>{"root node must exist in the graph"});

  RequestPanicScope scope;
  EXPECT_THROW(queries::default_policy_targets(graph, NodeName::user("u")), RequestPanic);
}

// A table with two parents at different depths (DB > S > T and DB > T) is placed by its shortest
// depth, whichever of the two parent edges is added first.
TEST(DefaultPolicyTargetsShortestDepth, SameAnswerForBothEdgeOrders) {
  for (const bool direct_first : {true, false}) {
    SCOPED_TRACE(direct_first ? "DB > T added first" : "DB > S added first");
    AccessGraph graph;
    Graph& g = build::GraphEditor(graph).store();
    const NodeIndex db = add(g, asset_node("sf", {"DB"}, "DATABASE"));
    const NodeIndex schema = add(g, asset_node("sf", {"DB", "S"}, "SCHEMA"));
    const NodeIndex table = add(g, asset_node("sf", {"DB", "S", "T"}, "TABLE"));
    const NodeIndex deep = add(g, asset_node("sf", {"DB", "S", "U"}, "TABLE"));
    // The root's two edges, DB > S and DB > T, in one order or the other.
    if (direct_first) link(g, table, EdgeType::ChildOf, db);
    link(g, schema, EdgeType::ChildOf, db);
    if (!direct_first) link(g, table, EdgeType::ChildOf, db);
    link(g, deep, EdgeType::ChildOf, schema);
    link(g, table, EdgeType::ChildOf, schema);

    auto targets = [&](const std::string& path) {
      auto name = NodeName::default_policy(asset_name("sf", {"DB"}, "DATABASE"), path,
                                           AssetType{"TABLE"}, NodeName::group("g", "sf"));
      std::set<AssetIndex> out;
      for (AssetIndex a : queries::default_policy_targets(graph, name)) out.insert(a);
      return out;
    };
    using Set = std::set<AssetIndex>;
    EXPECT_EQ(targets("/*"), Set{AssetIndex{table}});
    EXPECT_EQ(targets("/*/*"), Set{AssetIndex{deep}});
    EXPECT_EQ(targets("/**"), (Set{AssetIndex{table}, AssetIndex{deep}}));
  }
}

}  // namespace
}  // namespace corbel::core::graph
