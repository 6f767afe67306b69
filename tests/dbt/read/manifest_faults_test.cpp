// What real manifests hold that the reading must take in its stride: ids of resources that are
// not tables, a seed and a source of one table, nodes that name no table, and long chains of
// ephemeral models. Each case is a reduced manifest that shows one such thing.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "common/error.hpp"
#include "dbt/events.hpp"
#include "dbt/read/manifest.hpp"
#include "support/captured_output.hpp"
#include "support/recording_sink.hpp"
#include "support/test_support.hpp"

namespace corbel::dbt::read {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

ordered_json faults_node(const std::string& id, const json& relation,
                         const std::string& type = "model",
                         const std::string& materialized = "table") {
  return {{"unique_id", id},
          {"relation_name", relation},
          {"resource_type", type},
          {"config", {{"enabled", true}, {"materialized", materialized}}},
          {"fqn", {"p", id.substr(id.rfind('.') + 1)}},
          {"database", "DB"},
          {"schema", "S"}};
}

// A manifest read from a file, as a fetch reads it, with what the reading logged (its debug
// lines) and said.
struct ReadManifest {
  test::TempDir dir;
  std::filesystem::path path = dir.path() / "target" / "manifest.json";
  DbtManifest manifest{dir.path().string()};
  std::string log;
  test::RecordingSink sink;

  explicit ReadManifest(const ordered_json& document) : ReadManifest(document.dump()) {}
  explicit ReadManifest(const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    test::write_text(path, text);
    std::string error;
    log = test::captured_log([&] {
      try {
        manifest.init(std::nullopt, sink);
      } catch (const std::exception& e) {
        error = error_text(e);
      }
    });
    EXPECT_EQ(error, "") << "the manifest was not read";
  }

  // Every relation built from a node is a node itself, as turning them into references needs.
  void expect_dependencies_are_nodes() const {
    const auto nodes = manifest.get_nodes();
    for (const auto& [name, node] : nodes) {
      for (const auto& child : manifest.get_dependencies(name).value_or(RelationNameSet{})) {
        EXPECT_TRUE(nodes.contains(child)) << name << " -> " << child;
      }
    }
  }
};

ordered_json faults_manifest(ordered_json nodes, ordered_json sources, ordered_json child_map) {
  return {{"nodes", std::move(nodes)},
          {"sources", std::move(sources)},
          {"child_map", std::move(child_map)}};
}

// Metrics, semantic models, saved queries and unit tests are listed in child_map but are neither
// nodes nor sources: they are skipped, with one debug line per kind.
TEST(DbtManifestFaults, IdsThatNameNoTableAreSkippedWithOneDebugLinePerKind) {
  const ReadManifest read(faults_manifest(
      {{"model.p.a", faults_node("model.p.a", "DB.S.A")},
       {"model.p.b", faults_node("model.p.b", "DB.S.B")}},
      ordered_json::object(),
      {{"model.p.a", {"model.p.b", "metric.p.m", "semantic_model.p.sm", "unit_test.p.a.t"}},
       {"model.p.b", ordered_json::array()},
       {"semantic_model.p.sm", {"metric.p.m"}},
       {"metric.p.m", {"metric.p.m2", "saved_query.p.q"}},
       {"metric.p.m2", ordered_json::array()},
       {"saved_query.p.q", ordered_json::array()},
       {"unit_test.p.a.t", ordered_json::array()}}));
  EXPECT_EQ(read.manifest.get_dependencies("DB.S.A"), RelationNameSet{"DB.S.B"});
  EXPECT_EQ(read.manifest.get_nodes().size(), 2u);
  for (const std::string counted :
       {"2 metric ids", "1 semantic_model id", "1 saved_query id", "1 unit_test id"}) {
    const std::string line = "the dbt manifest " + read.path.string() + " lists " + counted +
                             " in its child_map; they name no table";
    const auto at = read.log.find(line);
    EXPECT_NE(at, std::string::npos) << counted << "\n" << read.log;
    EXPECT_EQ(read.log.find(line, at + 1), std::string::npos) << "more than once: " << read.log;
  }
  EXPECT_TRUE(read.sink.events.empty());
}

// A seed and a source of the same table (as the jaffle-shop template has for each raw table)
// are one entry: the children of both are kept, whichever comes first.
TEST(DbtManifestFaults, ASeedAndASourceOfOneTableKeepTheChildrenOfBoth) {
  struct Case {
    const char* label;
    ordered_json child_map;
    RelationNameSet built_from_raw;
  } cases[] = {
      {"source after seed",
       {{"seed.p.raw_orders", ordered_json::array()}, {"source.p.raw.orders", {"model.p.stg"}}},
       {"DB.S.STG"}},
      {"source before seed",
       {{"source.p.raw.orders", {"model.p.stg"}}, {"seed.p.raw_orders", ordered_json::array()}},
       {"DB.S.STG"}},
      {"children on both",
       {{"source.p.raw.orders", {"model.p.stg"}}, {"seed.p.raw_orders", {"model.p.other"}}},
       {"DB.S.OTHER", "DB.S.STG"}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.label);
    c.child_map["model.p.stg"] = ordered_json::array();
    c.child_map["model.p.other"] = ordered_json::array();
    const ReadManifest read(faults_manifest(
        {{"seed.p.raw_orders", faults_node("seed.p.raw_orders", "RAW.S.ORDERS", "seed", "seed")},
         {"model.p.stg", faults_node("model.p.stg", "DB.S.STG")},
         {"model.p.other", faults_node("model.p.other", "DB.S.OTHER")}},
        {{"source.p.raw.orders", {{"relation_name", "RAW.S.ORDERS"}}}}, c.child_map));
    EXPECT_EQ(read.manifest.get_dependencies("RAW.S.ORDERS"), c.built_from_raw);
    EXPECT_EQ(read.manifest.get_nodes().at("RAW.S.ORDERS"), DbtNode::source("RAW.S.ORDERS"));
  }
}

// Databricks without a catalog and MySQL write "database": null; the database is only a
// fallback for the name, so the name is made of the schema and the node's name.
TEST(DbtManifestFaults, ANullDatabaseIsLeftOutOfTheName) {
  auto without_name = faults_node("model.p.a", nullptr, "model", "view");
  without_name["database"] = nullptr;
  auto with_name = faults_node("model.p.b", "S.B");
  with_name["database"] = nullptr;
  auto seed = faults_node("seed.p.c", nullptr, "seed", "seed");
  seed.erase("database");
  const ReadManifest read(
      faults_manifest({{"model.p.a", without_name}, {"model.p.b", with_name}, {"seed.p.c", seed}},
                      ordered_json::object(),
                      {{"seed.p.c", {"model.p.a"}},
                       {"model.p.a", {"model.p.b"}},
                       {"model.p.b", ordered_json::array()}}));
  EXPECT_EQ(read.manifest.get_nodes(), (DbtNodeMap{{"S.a", DbtNode::model("S.a", true)},
                                                   {"S.B", DbtNode::model("S.B", true)},
                                                   {"S.c", DbtNode::model("S.c", true)}}));
  EXPECT_EQ(read.manifest.get_dependencies("S.c"), RelationNameSet{"S.a"});
  EXPECT_EQ(read.manifest.get_dependencies("S.a"), RelationNameSet{"S.B"});
}

// A node that names no table is left out, said once naming it, the manifest and why, and so is
// the lineage to and from it; the rest of the manifest is read.
TEST(DbtManifestFaults, ANodeThatNamesNoTableIsSkippedAndSaid) {
  using Why = events::NodeLeftOut::Why;
  auto no_materialized = faults_node("model.p.bad", "DB.S.BAD");
  no_materialized["config"].erase("materialized");
  auto empty_fqn = faults_node("model.p.bad", nullptr, "model", "view");
  empty_fqn["fqn"] = ordered_json::array();
  struct Case {
    const char* label;
    ordered_json bad_nodes;
    ordered_json bad_sources;
    std::string bad_id;
    Why why;
    std::string relation_name;
    std::size_t parts;
    std::string error;
  } cases[] = {
      {"model without config.materialized",
       {{"model.p.bad", no_materialized}},
       ordered_json::object(),
       "model.p.bad",
       Why::NoMaterialized,
       "",
       0,
       ""},
      {"model whose quoted name holds a dot",
       {{"model.p.bad", faults_node("model.p.bad", R"("DB"."S"."A.B")")}},
       ordered_json::object(),
       "model.p.bad",
       Why::RelationNameTooLong,
       R"("DB"."S"."A.B")",
       4,
       ""},
      {"model without a name",
       {{"model.p.bad", empty_fqn}},
       ordered_json::object(),
       "model.p.bad",
       Why::Unnamed,
       "",
       0,
       "node model.p.bad has an empty fqn"},
      {"source without relation_name",
       ordered_json::object(),
       {{"source.p.bad", {{"relation_name", nullptr}}}},
       "source.p.bad",
       Why::NoRelationName,
       "",
       0,
       ""},
      {"source whose quoted name holds a dot",
       ordered_json::object(),
       {{"source.p.bad", {{"relation_name", R"(RAW.S."X.Y.Z")"}}}},
       "source.p.bad",
       Why::RelationNameTooLong,
       R"(RAW.S."X.Y.Z")",
       5,
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ordered_json nodes = c.bad_nodes;
    nodes["model.p.good"] = faults_node("model.p.good", "DB.S.GOOD");
    nodes["model.p.next"] = faults_node("model.p.next", "DB.S.NEXT");
    ordered_json sources = c.bad_sources;
    sources["source.p.raw"] = {{"relation_name", "RAW.S.T"}};
    const ReadManifest read(faults_manifest(nodes, sources,
                                            {{"source.p.raw", {"model.p.good"}},
                                             {"model.p.good", {c.bad_id, "model.p.next"}},
                                             {c.bad_id, {"model.p.next"}},
                                             {"model.p.next", ordered_json::array()}}));
    EXPECT_EQ(read.manifest.get_nodes(),
              (DbtNodeMap{{"RAW.S.T", DbtNode::source("RAW.S.T")},
                          {"DB.S.GOOD", DbtNode::model("DB.S.GOOD", true)},
                          {"DB.S.NEXT", DbtNode::model("DB.S.NEXT", true)}}));
    EXPECT_EQ(read.manifest.get_dependencies("DB.S.GOOD"), RelationNameSet{"DB.S.NEXT"});
    read.expect_dependencies_are_nodes();
    EXPECT_EQ(read.sink.events_of<events::Event>(),
              (std::vector<events::Event>{events::NodeLeftOut{.unique_id = c.bad_id,
                                                              .manifest = read.path.string(),
                                                              .why = c.why,
                                                              .relation_name = c.relation_name,
                                                              .parts = c.parts,
                                                              .error = c.error}}));
  }
}

// Nodes that dbt does not build (tests, here) may leave out "materialized" without a word.
TEST(DbtManifestFaults, ATestWithoutMaterializedIsReadSilently) {
  auto test_node = faults_node("test.p.not_null", nullptr, "test");
  test_node["config"].erase("materialized");
  const ReadManifest read(faults_manifest(
      {{"model.p.a", faults_node("model.p.a", "DB.S.A")}, {"test.p.not_null", test_node}},
      ordered_json::object(),
      {{"model.p.a", {"test.p.not_null"}}, {"test.p.not_null", ordered_json::array()}}));
  EXPECT_EQ(read.manifest.get_dependencies("DB.S.A"), RelationNameSet{});
  EXPECT_TRUE(read.sink.events.empty());
}

// A long chain of ephemeral models, each also feeding a table of its own, is bridged end to
// end; a cycle among ephemeral models ends.
TEST(DbtManifestFaults, LongChainsAndCyclesOfEphemeralModelsAreBridged) {
  constexpr int kChain = 2'000;
  json nodes = {{"model.p.a", faults_node("model.p.a", "DB.S.A")},
                {"model.p.c", faults_node("model.p.c", "DB.S.C")}};
  json child_map = {{"model.p.a", {"model.p.e0"}}, {"model.p.c", json::array()}};
  RelationNameSet expected{"DB.S.C"};
  for (int i = 0; i < kChain; ++i) {
    const std::string e = "model.p.e" + std::to_string(i);
    const std::string d = "model.p.d" + std::to_string(i);
    nodes[e] = faults_node(e, nullptr, "model", "ephemeral");
    nodes[d] = faults_node(d, "DB.S.D" + std::to_string(i));
    child_map[e] = {i + 1 < kChain ? "model.p.e" + std::to_string(i + 1) : "model.p.c", d};
    child_map[d] = json::array();
    expected.insert("DB.S.D" + std::to_string(i));
  }
  // x1 -> x2 -> x1, and x2 -> C.
  nodes["model.p.b"] = faults_node("model.p.b", "DB.S.B");
  nodes["model.p.x1"] = faults_node("model.p.x1", nullptr, "model", "ephemeral");
  nodes["model.p.x2"] = faults_node("model.p.x2", nullptr, "model", "ephemeral");
  child_map["model.p.b"] = {"model.p.x1"};
  child_map["model.p.x1"] = {"model.p.x2"};
  child_map["model.p.x2"] = {"model.p.x1", "model.p.c"};
  // Plain objects: an ordered one looks its keys up one by one.
  const ReadManifest read(
      json{{"nodes", nodes}, {"sources", json::object()}, {"child_map", child_map}}.dump());
  EXPECT_EQ(read.manifest.get_dependencies("DB.S.A"), expected);
  EXPECT_EQ(read.manifest.get_dependencies("DB.S.B"), RelationNameSet{"DB.S.C"});
  EXPECT_EQ(read.manifest.get_nodes().size(), kChain + 3u);
}

}  // namespace
}  // namespace corbel::dbt::read
