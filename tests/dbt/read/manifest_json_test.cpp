/*
 * Gives JSON texts to read_manifest_json and compares what comes back: the records for texts that
 * are accepted, the message of the thrown Error for those that are not. The texts are literals,
 * some built around one node by manifest_with_node, so the tests need no files and share no state.
 * Between them they cover fields that are dropped, null or left out, records written as arrays,
 * repeated keys, and faults of shape and of syntax.
 */
#include "dbt/read/manifest_json.hpp"

#include <gtest/gtest.h>

#include "common/error.hpp"

namespace corbel::dbt::read {
namespace {

// "tags" and the nested "columns" have no counterpart in the DbtManifestNode expected below. They
// make the reader pass over unused values of several shapes: arrays, objects, an integer and a
// float.
constexpr const char* kNode =
    R"({"unique_id": "model.p.a", "relation_name": "DB.S.A", "resource_type": "model",
        "config": {"enabled": true, "materialized": "view", "tags": ["x"]},
        "fqn": ["p", "a"], "database": "DB", "schema": "S", "columns": {"c": {"x": [1, 2.5]}}})";

// The node is pasted in as raw text, so it can be any value, even "7" or an object that repeats a
// key. The rest of the document is complete, which leaves the node as the one possible cause of an
// error.
std::string manifest_with_node(const std::string& node) {
  return R"({"metadata": {"dbt_version": "1.7"}, "nodes": {"model.p.a": )" + node +
         R"(}, "sources": {}, "child_map": {}})";
}

TEST(ManifestJson, KeepsOnlyTheUsedFields) {
  // Besides the unused fields of the node, this text has a top-level "parent_map" and a "columns"
  // in a source, which must be skipped without an error.
  const auto manifest = read_manifest_json(
      R"({"nodes": {"model.p.a": )" + std::string(kNode) +
      R"(}, "sources": {"source.p.s": {"relation_name": "RAW.S.T", "columns": {}},
                        "source.p.n": {"relation_name": null}},
         "child_map": {"source.p.s": ["model.p.a", "model.p.a"], "model.p.a": []},
         "parent_map": {"model.p.a": ["source.p.s"]}})");
  ASSERT_EQ(manifest.nodes.size(), 1u);
  // The node is compared as a whole. Of "fqn" only the last element is kept: ["p", "a"] gives "a".
  EXPECT_EQ(manifest.nodes.at("model.p.a"),
            (DbtManifestNode{.unique_id = "model.p.a",
                             .relation_name = "DB.S.A",
                             .resource_type = "model",
                             .config = {.enabled = true, .materialized = "view"},
                             .fqn_last = "a",
                             .database = "DB",
                             .schema = "S"}));
  EXPECT_EQ(manifest.sources.at("source.p.s").relation_name, "RAW.S.T");
  EXPECT_EQ(manifest.sources.at("source.p.n").relation_name, std::nullopt);
  // The child repeated in the text stays repeated here: the list is neither sorted out nor made
  // unique at this stage.
  EXPECT_EQ(manifest.child_map.at("source.p.s"),
            (std::vector<std::string>{"model.p.a", "model.p.a"}));
  // An empty list still makes an entry; at() would throw if it had been dropped. DbtManifest tells
  // a node with no children from one with no entry.
  EXPECT_TRUE(manifest.child_map.at("model.p.a").empty());
}

// A database given as null or left out, and a config without "materialized", are read as
// absent: real manifests have them (Databricks without a catalog, MySQL, tests of dbt 2.0).
TEST(ManifestJson, DatabaseAndMaterializedMayBeNullOrLeftOut) {
  // Both nodes leave out "relation_name" as well, and that is accepted too.
  const auto manifest = read_manifest_json(
      R"({"nodes": {"model.p.a": {"unique_id": "model.p.a", "resource_type": "model",
                                  "config": {"enabled": true, "materialized": null},
                                  "fqn": ["p", "a"], "database": null, "schema": "S"},
                    "test.p.t": {"unique_id": "test.p.t", "resource_type": "test",
                                 "config": {"enabled": true}, "fqn": ["p", "t"], "schema": "S"}},
          "sources": {}, "child_map": {}})");
  EXPECT_EQ(manifest.nodes.at("model.p.a").database, std::nullopt);
  EXPECT_EQ(manifest.nodes.at("model.p.a").config.materialized, std::nullopt);
  EXPECT_EQ(manifest.nodes.at("test.p.t").database, std::nullopt);
  EXPECT_EQ(manifest.nodes.at("test.p.t").config,
            (DbtManifestConfig{.enabled = true, .materialized = std::nullopt}));
}

TEST(ManifestJson, RecordsGivenAsArraysTakeTheirFieldsInOrder) {
  // Position stands in for the key at each level: the outer array is nodes, sources, child_map; a
  // node is unique_id, relation_name, resource_type, config, fqn, database, schema; a config is
  // enabled, materialized. The fqn is a list in either form, so ["p", "x", "a"] still gives "a".
  const auto manifest = read_manifest_json(
      R"([{"model.p.a": ["model.p.a", null, "seed", [false, "table"], ["p", "x", "a"], "D", "S"]},
          {"source.p.s": ["RAW.S.T"]}, {}])");
  const auto& node = manifest.nodes.at("model.p.a");
  EXPECT_EQ(node.relation_name, std::nullopt);
  EXPECT_EQ(node.resource_type, "seed");
  EXPECT_EQ(node.config, (DbtManifestConfig{.enabled = false, .materialized = "table"}));
  EXPECT_EQ(node.fqn_last, "a");
  EXPECT_EQ(node.schema, "S");
  EXPECT_EQ(manifest.sources.at("source.p.s").relation_name, "RAW.S.T");
}

TEST(ManifestJson, ARepeatedUniqueIdKeepsItsLastValue) {
  // Repeated ids are allowed because they are keys of a map. A repeated field of a record, such as
  // "nodes" itself, is an error, as the next test shows.
  const auto manifest = read_manifest_json(
      R"({"nodes": {}, "sources": {"source.a": {"relation_name": "X.Y.FIRST"},
                                   "source.a": {"relation_name": "X.Y.LAST"}},
          "child_map": {"source.a": ["m1"], "source.a": ["m2"]}})");
  EXPECT_EQ(manifest.sources.at("source.a").relation_name, "X.Y.LAST");
  // The later list replaces the earlier one and is not joined to it: "m1" is gone.
  EXPECT_EQ(manifest.child_map.at("source.a"), std::vector<std::string>{"m2"});
}

TEST(ManifestJson, RecordErrorsNameTheRecordAndWhere) {
  struct Case {
    std::string text;
    // The whole text of the error. A fault below the top level ends in " at" and its path: fields
    // are bare, map keys quoted and list positions in brackets, as in nodes."model.p.a".fqn[0].
    // The path uses the map key, not the record's "unique_id", which is "u" in these cases.
    std::string message;
  } cases[] = {
      {R"({"nodes": {}, "sources": {}})", "missing field `child_map` in struct DbtManifestJson"},
      {R"({"nodes": {}, "nodes": {}, "sources": {}, "child_map": {}})",
       "duplicate field `nodes` in struct DbtManifestJson"},
      {R"("text")", "invalid type: string \"text\", expected struct DbtManifestJson"},
      {R"({"nodes": [], "sources": {}, "child_map": {}})",
       "invalid type: sequence, expected a map at nodes"},
      {manifest_with_node("7"),
       "invalid type: integer `7`, expected struct DbtManifestNode at nodes.\"model.p.a\""},
      {manifest_with_node(R"({"unique_id": "u", "unique_id": "v"})"),
       "duplicate field `unique_id` in struct DbtManifestNode at nodes.\"model.p.a\""},
      {manifest_with_node(R"({"unique_id": "u", "resource_type": "model",
                              "config": {"enabled": true, "materialized": "view"},
                              "fqn": [], "database": 5, "schema": "S"})"),
       "invalid type: integer `5`, expected a string at nodes.\"model.p.a\".database"},
      {manifest_with_node(R"({"unique_id": "u", "resource_type": "model",
                              "config": {"enabled": "yes", "materialized": "view"},
                              "fqn": [], "database": "D", "schema": "S"})"),
       "invalid type: string \"yes\", expected a boolean at nodes.\"model.p.a\".config.enabled"},
      {manifest_with_node(R"({"unique_id": "u", "resource_type": "model", "config": [],
                              "fqn": [], "database": "D", "schema": "S"})"),
       "invalid length 0, expected struct Config with 2 elements at nodes.\"model.p.a\".config"},
      {manifest_with_node(R"({"unique_id": "u", "resource_type": "model",
                              "config": {"enabled": true, "materialized": "v"}, "fqn": [1],
                              "database": "D", "schema": "S"})"),
       "invalid type: integer `1`, expected a string at nodes.\"model.p.a\".fqn[0]"},
      {R"({"nodes": {}, "sources": {"source.s": {"relation_name": 1.5}}, "child_map": {}})",
       "invalid type: floating point `1.5`, expected a string at "
       "sources.\"source.s\".relation_name"},
      {R"({"nodes": {}, "sources": {"source.s": true}, "child_map": {}})",
       "invalid type: boolean `true`, expected struct DbtManifestSourceNode at "
       "sources.\"source.s\""},
      {R"({"nodes": {}, "sources": {}, "child_map": {"m": "x"}})",
       "invalid type: string \"x\", expected a sequence at child_map.\"m\""},
      {R"([{}, {}, {}, {}])",
       "invalid length 4, expected fewer elements in array for struct DbtManifestJson"},
  };
  for (const auto& c : cases) {
    try {
      read_manifest_json(c.text);
      // A non-fatal failure, so the remaining cases still run.
      ADD_FAILURE() << "no error for " << c.text;
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()), c.message) << c.text;
    }
  }
}

TEST(ManifestJson, SyntaxErrorsGiveTheirPosition) {
  try {
    // The value of "sources" is missing after the line break, so the fault lies on the second
    // line.
    read_manifest_json("{\"nodes\": {},\n \"sources\": }");
    FAIL() << "no error";
  } catch (const Error& e) {
    // Only the line is looked for; the rest of the wording is left open.
    EXPECT_NE(std::string(e.what()).find("line 2"), std::string::npos) << e.what();
  }
  // An empty text is an error too, not an empty manifest.
  EXPECT_THROW(read_manifest_json(""), Error);
}

}  // namespace
}  // namespace corbel::dbt::read
