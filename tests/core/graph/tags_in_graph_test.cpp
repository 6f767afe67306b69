// The tags file in the graph: matching asset references, the messages for references that do not
// resolve, and adding the tags to a graph built from connector data.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "build_fixtures.hpp"
#include "common/error.hpp"
#include "core/graph/build/graph_build.hpp"
#include "core/graph/file/graph_file.hpp"
#include "core/graph/tags/tag_parser_text.hpp"
#include "core/graph/tags/tag_resolution.hpp"
#include "core/graph/tags/tags_file.hpp"
#include "core/project/paths.hpp"

namespace corbel::core::graph {

// The graph is made of the model's names, nodes and edges.
using namespace corbel::core::model;
using namespace corbel::core::graph::tags;
namespace {

using namespace fixtures;

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Assets of two connectors, in this index order.
FetchedConnectorData two_connectors() {
  ConnectorData warehouse = connector_data("acct");
  warehouse.assets = {raw_asset("acct", {"db", "schema", "orders"}, "TABLE"),
                      raw_asset("acct", {"db", "schema", "old_orders"}, "TABLE"),
                      raw_asset("acct", {"db", "schema", "table"}, "TABLE"),
                      raw_asset("acct", {"db", "schema"}, "SCHEMA")};
  RawTag pii;
  pii.name = "pii";
  pii.description = "personal";
  warehouse.tags = {pii};
  ConnectorData reports = connector_data("server");
  reports.assets = {raw_asset("server", {"sales", "orders", "extract"}, "VIEW")};
  return {{warehouse, "sf"}, {reports, "tab"}};
}

class TagsInGraph : public ProjectFixture {
 protected:
  void SetUp() override { graph_ = build(two_connectors()); }

  std::string match_texts(std::string_view name, std::optional<std::string> type) {
    auto candidates = asset_candidates(graph_);
    std::string out;
    for (const auto* match : find_matching_assets(name, type, candidates)) {
      if (!out.empty()) out += ", ";
      out += match->match_text;
    }
    return out;
  }

  // Runs add_tags, recording the console lines in `output_`.
  void add_tags(const std::string& text) {
    test::RecordingSink sink;
    try {
      build::add_tags(graph_, text, sink);
    } catch (...) {
      output_ = {sink.out, sink.err};
      throw;
    }
    output_ = {sink.out, sink.err};
  }

  // The error chain of a failing add_tags; the graph must be unchanged.
  std::vector<std::string> add_tags_error(const std::string& text) {
    const AccessGraph before = graph_;
    try {
      add_tags(text);
    } catch (const Error& e) {
      EXPECT_EQ(graph_, before);
      return error_chain(e);
    }
    ADD_FAILURE() << "expected add_tags to fail";
    return {};
  }

  AccessGraph graph_;
};

TEST_F(TagsInGraph, CandidatesAreTheAssetsInIndexOrder) {
  auto candidates = asset_candidates(graph_);
  std::vector<std::string> texts;
  for (const auto& c : candidates) texts.push_back(c.match_text + " " + c.asset_type.value);
  EXPECT_THAT(texts, ElementsAre("sf::db/schema/orders TABLE", "sf::db/schema/old_orders TABLE",
                                 "sf::db/schema/table TABLE", "sf::db/schema SCHEMA",
                                 "tab::sales/orders/extract VIEW"));
  for (std::size_t i = 1; i < candidates.size(); ++i) {
    EXPECT_LT(candidates[i - 1].index, candidates[i].index);
  }
}

// A tag names an asset as the platform does (`my "sch"`); a tag written when names kept their
// double quotes doubled (`my ""sch""`) still finds it.
TEST_F(TagsInGraph, NamesWithDoubleQuotesMatchInThePlatformsFormAndTheDoubledOne) {
  ConnectorData warehouse = connector_data("acct");
  warehouse.assets = {raw_asset("acct", {"db", "my \"sch\""}, "SCHEMA"),
                      raw_asset("acct", {"db", "other"}, "SCHEMA")};
  graph_ = build({{warehouse, "sf"}});
  EXPECT_EQ(match_texts("db/my \"sch\"", std::nullopt), "sf::db/my \"sch\"");
  EXPECT_EQ(match_texts("db/my \"\"sch\"\"", std::string("SCHEMA")), "sf::db/my \"sch\"");
  EXPECT_EQ(match_texts("my \"\"sch\"\"", std::nullopt), "sf::db/my \"sch\"");
  EXPECT_EQ(match_texts("db/your \"\"sch\"\"", std::nullopt), "");
}

TEST_F(TagsInGraph, FindsMatchingAssetsPassByPass) {
  struct Case {
    std::string name;
    std::optional<std::string> type;
    std::string matches;
  };
  const std::vector<Case> cases = {
      // One exact end match.
      {"db/schema/table", std::nullopt, "sf::db/schema/table"},
      {"schema/orders", std::nullopt, "sf::db/schema/orders"},
      // No exact end match, one ignoring case.
      {"DB/Schema/Table", std::nullopt, "sf::db/schema/table"},
      // Several end matches (old_orders ends with orders too): every asset containing the name.
      {"orders", std::nullopt,
       "sf::db/schema/orders, sf::db/schema/old_orders, tab::sales/orders/extract"},
      // No end match at all, one asset containing it.
      {"sales/orders", std::nullopt, "tab::sales/orders/extract"},
      {"nothing", std::nullopt, ""},
      // A type narrows every pass, compared exactly.
      {"orders", "VIEW", "tab::sales/orders/extract"},
      {"orders", "view", ""},
      {"ORDERS", "TABLE", "sf::db/schema/orders, sf::db/schema/old_orders"},
      {"schema", "SCHEMA", "sf::db/schema"},
      // An empty name ends every match text.
      {"", "SCHEMA", "sf::db/schema"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(match_texts(c.name, c.type), c.matches) << c.name << " " << c.type.value_or("-");
  }
}

TEST(AssetMatchErrorText, NamesTheReferenceAndTheCandidates) {
  struct Case {
    AssetMatchError error;
    std::string text;
  };
  const std::vector<Case> cases = {
      {{AssetMatchError::Kind::Ambiguous,
        "orders",
        std::nullopt,
        0,
        {{"sf::db/s/orders", "TABLE"}, {"sf::db/s/old_orders", "TABLE"}}},
       "unable to disambiguate asset:\n - name: orders\ncould refer to any of the following:\n"
       " - name: sf::db/s/orders\n   asset_type: TABLE\n - name: sf::db/s/old_orders\n"
       "   asset_type: TABLE"},
      {{AssetMatchError::Kind::NotFoundWithCandidates,
        "orders",
        "SCHEMA",
        0,
        {{"sf::db/s/orders", "TABLE"}, {"tab::orders", "VIEW"}}},
       "unable to find asset with:\n - name: orders\n   asset_type: SCHEMA\n"
       "did you mean one of the following:\n - name: sf::db/s/orders\n   asset_type: TABLE\n"
       " - name: tab::orders\n   asset_type: VIEW"},
      {{AssetMatchError::Kind::NotFound, "gone", std::nullopt, 0, {}},
       "unable to find asset:\n - name: gone"},
      {{AssetMatchError::Kind::NotFound, "gone", "TABLE", 0, {}},
       "unable to find asset:\n - name: gone\n   asset_type: TABLE"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_asset_match_error(c.error), c.text);

  const std::string text = "a:\n  apply_to:\n    - gone\n";
  AssetMatchError error{AssetMatchError::Kind::NotFound, "gone", std::nullopt, 21, {}};
  EXPECT_EQ(format_error_pieces(yaml_error_at(text, error)),
            "error at 3:7\na:\n  apply_to:\n    - gone\n~~~~~~^\n\n\nunable to find asset:\n - "
            "name: gone\n");
}

TEST_F(TagsInGraph, ResolvesEveryTagWithTheFileConnector) {
  const std::string text =
      "finance:\n"
      "  description: money\n"
      "  value: high\n"
      "  pass_through_lineage: true\n"
      "  apply_to:\n"
      "    - schema/orders\n"
      "    - name: extract\n"
      "      type: VIEW\n"
      "  remove_from:\n"
      "    - old_orders\n"
      "empty:\n";
  auto tags = resolve_tag_assets(parse_tags_file(text), graph_, text);
  ASSERT_EQ(tags.size(), 2u);
  // File order.
  const auto& finance = tags[0];
  EXPECT_EQ(finance.name, NodeName::tag("finance"));
  EXPECT_EQ(finance.description, "money");
  EXPECT_EQ(finance.value, "high");
  EXPECT_TRUE(finance.pass_through_lineage);
  EXPECT_FALSE(finance.pass_through_hierarchy);
  EXPECT_EQ(finance.applied_to,
            (translate::NodeNameSet{asset_name("sf", {"db", "schema", "orders"}, "TABLE"),
                                    asset_name("tab", {"sales", "orders", "extract"}, "VIEW")}));
  EXPECT_EQ(finance.removed_from,
            (translate::NodeNameSet{asset_name("sf", {"db", "schema", "old_orders"}, "TABLE")}));
  EXPECT_TRUE(finance.governed_by.empty());
  EXPECT_EQ(finance.connector, "Corbel");

  const auto& empty = tags[1];
  EXPECT_EQ(empty.name, NodeName::tag("empty"));
  EXPECT_FALSE(empty.description.has_value());
  EXPECT_FALSE(empty.value.has_value());
  EXPECT_TRUE(empty.applied_to.empty());
  EXPECT_TRUE(empty.removed_from.empty());
  EXPECT_EQ(empty.connector, "Corbel");
}

TEST_F(TagsInGraph, ReportsEveryUnresolvedReferenceInOneError) {
  const std::string text =
      "a:\n"
      "  apply_to:\n"
      "    - orders\n"
      "b:\n"
      "  remove_from:\n"
      "    - name: table\n"
      "      type: VIEW\n"
      "    - name: orders\n"
      "      type: SCHEMA\n";
  try {
    resolve_tag_assets(parse_tags_file(text), graph_, text);
    FAIL() << "expected an error";
  } catch (const Error& e) {
    const std::string first =
        "error at 3:7\na:\n  apply_to:\n    - orders\n~~~~~~^\nb:\n  remove_from:\n\n"
        "unable to disambiguate asset:\n - name: orders\ncould refer to any of the following:\n"
        " - name: sf::db/schema/orders\n   asset_type: TABLE\n"
        " - name: sf::db/schema/old_orders\n   asset_type: TABLE\n"
        " - name: tab::sales/orders/extract\n   asset_type: VIEW\n";
    // A type that the only asset of that name lacks: not found, without candidates.
    const std::string second =
        "error at 6:7\nb:\n  remove_from:\n    - name: table\n~~~~~~^\n      type: VIEW\n    - "
        "name: orders\n\n"
        "unable to find asset:\n - name: table\n   asset_type: VIEW\n";
    // Nothing of the type, several assets without it: the assets as suggestions.
    const std::string third =
        "error at 8:7\n    - name: table\n      type: VIEW\n    - name: orders\n~~~~~~^\n      "
        "type: SCHEMA\n\n\n"
        "unable to find asset with:\n - name: orders\n   asset_type: SCHEMA\n"
        "did you mean one of the following:\n"
        " - name: sf::db/schema/orders\n   asset_type: TABLE\n"
        " - name: sf::db/schema/old_orders\n   asset_type: TABLE\n"
        " - name: tab::sales/orders/extract\n   asset_type: VIEW\n";
    EXPECT_EQ(std::string(e.what()), first + "\n\n" + second + "\n\n" + third);
  }
}

TEST_F(TagsInGraph, AddsTagNodesAndEdges) {
  const AccessGraph before = graph_;
  add_tags(
      "finance:\n"
      "  description: money\n"
      "  pass_through_hierarchy: true\n"
      "  apply_to:\n"
      "    - schema/orders\n"
      "  remove_from:\n"
      "    - old_orders\n");

  const NodeName finance = NodeName::tag("finance");
  const NodeName orders = asset_name("sf", {"db", "schema", "orders"}, "TABLE");
  const NodeName old_orders = asset_name("sf", {"db", "schema", "old_orders"}, "TABLE");
  const CorbelNode* tag = node(graph_, finance);
  ASSERT_NE(tag, nullptr);
  ASSERT_NE(tag->get_if<TagAttributes>(), nullptr);
  EXPECT_EQ(*tag->get_if<TagAttributes>(),
            (TagAttributes{finance, node_id_for(finance), "money", std::nullopt, true, false,
                           ConnectorSet{"Corbel"}}));
  EXPECT_EQ(edge_count(graph_, finance, EdgeType::AppliedTo, orders), 1u);
  EXPECT_EQ(edge_count(graph_, orders, EdgeType::TaggedAs, finance), 1u);
  EXPECT_EQ(edge_count(graph_, finance, EdgeType::RemovedFrom, old_orders), 1u);
  EXPECT_EQ(edge_count(graph_, old_orders, EdgeType::UntaggedAs, finance), 1u);
  EXPECT_EQ(graph_.graph().node_count(), before.graph().node_count() + 1);
  EXPECT_EQ(graph_.graph().edge_count(), before.graph().edge_count() + 4);
  EXPECT_TRUE(graph_.edge_cache().empty());
  EXPECT_EQ(graph_.last_modified(), before.last_modified());
  EXPECT_EQ(graph_.effective_permissions(), before.effective_permissions());
  EXPECT_EQ(graph_.translator(), before.translator());

  EXPECT_THAT(build_step_lines(output_.out),
              ElementsAre("add nodes for groups: starting", "add nodes for groups: <t>",
                          "add nodes for users: starting", "add nodes for users: <t>",
                          "add nodes for assets: starting", "add nodes for assets: <t>",
                          "add nodes for policies: starting", "add nodes for policies: <t>",
                          "add nodes for tags: starting", "add nodes for tags: <t>",
                          "add nodes for asset_references: starting",
                          "add nodes for asset_references: <t>"));
  auto expected = node_count_lines(0, 0, 0, 0, 1, 0);
  expected.emplace_back("&self.edge_cache.len()", "4");
  EXPECT_THAT(debug_lines(output_.err), ElementsAreArray(expected));
}

TEST_F(TagsInGraph, AFileOfCommentsAddsNothing) {
  const AccessGraph before = graph_;
  add_tags("# no tags yet\n");
  EXPECT_EQ(graph_, before);
  auto expected = node_count_lines(0, 0, 0, 0, 0, 0);
  expected.emplace_back("&self.edge_cache.len()", "0");
  EXPECT_THAT(debug_lines(output_.err), ElementsAreArray(expected));
}

TEST_F(TagsInGraph, ATagOfAConnectorMergesWithTheFileTag) {
  add_tags("pii:\n  description: personal\n  apply_to:\n    - db/schema/table\n");
  const auto* tag = node(graph_, NodeName::tag("pii"))->get_if<TagAttributes>();
  ASSERT_NE(tag, nullptr);
  EXPECT_EQ(tag->connectors, (ConnectorSet{"Corbel", "sf"}));
  EXPECT_EQ(edge_count(graph_, NodeName::tag("pii"), EdgeType::AppliedTo,
                       asset_name("sf", {"db", "schema", "table"}, "TABLE")),
            1u);
}

TEST_F(TagsInGraph, FailuresAddNoTag) {
  struct Case {
    std::string name;
    std::string text;
    std::vector<std::string> chain_head;
  };
  const std::vector<Case> cases = {
      {"invalid yaml",
       "pii: [\n",
       {"unable to parse tags", "unable to parse tags file - invalid yaml"}},
      {"not a dictionary",
       "- pii\n",
       {"unable to parse tags",
        "improperly formatted tags file: should be a dictionary of tag names and configurations "
        "- please refer to the documentation for more information"}},
      {"unresolved reference",
       "x:\n  apply_to:\n    - gone\n",
       {"unable to add tags to your environment",
        "error at 3:7\nx:\n  apply_to:\n    - gone\n~~~~~~^\n\n\nunable to find asset:\n - name: "
        "gone\n"}},
      {"conflicting description",
       "pii:\n  description: other\n",
       {"merging: " + node(graph_, NodeName::tag("pii"))->debug() + ", " +
            CorbelNode(TagAttributes{NodeName::tag("pii"), node_id_for(NodeName::tag("pii")),
                                     "other", std::nullopt, false, false, ConnectorSet{"Corbel"}})
                .debug(),
        "field: TagAttributes.description",
        "unable to merge: fields don't match: Some(\"personal\"), Some(\"other\")"}},
  };
  for (const auto& c : cases) {
    auto chain = add_tags_error(c.text);
    ASSERT_GE(chain.size(), c.chain_head.size()) << c.name;
    for (std::size_t i = 0; i < c.chain_head.size(); ++i) {
      EXPECT_EQ(chain[i], c.chain_head[i]) << c.name << " #" << i;
    }
  }
}

TEST_F(TagsInGraph, AFailedMergeLeavesNoWaitingEdges) {
  // The first tag is added before the second fails to merge with the connector's tag.
  const std::string text =
      "aaa:\n  apply_to:\n    - db/schema/table\n"
      "pii:\n  description: other\n  apply_to:\n    - db/schema/orders\n";
  EXPECT_THROW(add_tags(text), Error);
  EXPECT_TRUE(graph_.edge_cache().empty());
  build::add_edges(graph_);
  EXPECT_EQ(edge_count(graph_, NodeName::tag("aaa"), EdgeType::AppliedTo,
                       asset_name("sf", {"db", "schema", "table"}, "TABLE")),
            0u);
}

TEST_F(TagsInGraph, LoadingTheSavedGraphAddsTheTagsOfItsFile) {
  file::write_graph_file(graph_, project::graph_file(dir_.path()));
  test::write_text(project::tags_file(dir_.path()), "finance:\n  apply_to:\n    - schema/orders\n");
  const AccessGraph opened = project::load_saved_graph(".");
  EXPECT_EQ(edge_count(opened, NodeName::tag("finance"), EdgeType::AppliedTo,
                       asset_name("sf", {"db", "schema", "orders"}, "TABLE")),
            1u);

  // A reference the graph cannot resolve makes the loading fail.
  test::write_text(project::tags_file(dir_.path()), "finance:\n  apply_to:\n    - gone\n");
  try {
    (void)project::load_saved_graph(".");
    ADD_FAILURE() << "expected the loading to fail";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), "tags/tags.yaml: unable to add tags to your environment");
  }
}

}  // namespace
}  // namespace corbel::core::graph
