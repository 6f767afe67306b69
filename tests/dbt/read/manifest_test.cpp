/*
 * Checks how DbtManifest turns the records of read_manifest_json into two lookups by relation
 * name: the node map and the dependencies of each relation. The first tests build their documents
 * with node and indexed and call index directly; the last two write files to a temporary directory
 * and go through init, which reads, deserializes and indexes them. One of the two must have
 * succeeded before get_nodes or get_dependencies is called, otherwise these throw. The error tests
 * compare chains of messages, with the outermost first.
 */
#include "dbt/read/manifest.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "common/error.hpp"
#include "dbt/events.hpp"
#include "dbt/model/relation_cual.hpp"
#include "support/error_messages.hpp"
#include "support/recording_sink.hpp"
#include "support/test_support.hpp"

namespace corbel::dbt::read {
namespace {

using nlohmann::json;

// Gives the outermost message of the chain. An empty chain gives an empty string, so a body that
// raises nothing shows up as a failed comparison and front() is not called on an empty chain.
std::string first_message(const std::function<void()>& body) {
  auto chain = test::error_messages(body);
  return chain.empty() ? std::string() : chain.front();
}

// The relation is taken as json so that a test can pass nullptr for a null "relation_name".
json node(const std::string& id, const json& relation, const std::string& type = "model",
          const std::string& materialized = "table", bool enabled = true) {
  // The last part of the fqn is what follows the last dot of the id: "model.p.v" gives ["proj",
  // "v"]. An id without a dot is taken whole, since npos + 1 is 0.
  return {{"unique_id", id},
          {"relation_name", relation},
          {"resource_type", type},
          {"config", {{"enabled", enabled}, {"materialized", materialized}}},
          {"fqn", {"proj", id.substr(id.rfind('.') + 1)}},
          {"database", "DB"},
          {"schema", "S"}};
}

DbtManifest indexed(const json& nodes, const json& sources, const json& child_map) {
  DbtManifest manifest("/unused");
  // The document is written out and read back by read_manifest_json, so index gets the same
  // records as it would from a file. A json object holds each key once, so repeated ids cannot be
  // tested this way.
  manifest.index(read_manifest_json(
                     json{{"nodes", nodes}, {"sources", sources}, {"child_map", child_map}}.dump()),
                 "manifest.json");
  return manifest;
}

TEST(DbtManifest, NodeMapKeepsModelsAndSourcesByRelationName) {
  auto manifest =
      indexed({{"model.p.a", node("model.p.a", "DB.S.A")},
               {"model.p.v", node("model.p.v", nullptr, "model", "view", false)},
               {"seed.p.s", node("seed.p.s", "DB.S.SEED", "seed", "seed")},
               {"model.p.e", node("model.p.e", nullptr, "model", "ephemeral")},
               {"test.p.t", node("test.p.t", "DB.S.T", "test", "test")},
               {"operation.p.o", node("operation.p.o", "DB.S.OP", "operation", "table")},
               {"model.p.same", node("model.p.same", "RAW.S.SRC")}},
              {{"source.p.src", {{"relation_name", "RAW.S.SRC"}}}}, json::object());
  // The model v has no relation name, so its key is put together from database, schema and the
  // last part of its fqn: "DB.S.v". It is kept although disabled. The ephemeral model, the test
  // and the operation are left out. "RAW.S.SRC" is claimed by both a model and a source, and the
  // source wins.
  EXPECT_EQ(manifest.get_nodes(), (DbtNodeMap{
                                      {"DB.S.A", DbtNode::model("DB.S.A", true)},
                                      {"DB.S.v", DbtNode::model("DB.S.v", false)},
                                      {"DB.S.SEED", DbtNode::model("DB.S.SEED", true)},
                                      {"RAW.S.SRC", DbtNode::source("RAW.S.SRC")},
                                  }));
}

TEST(DbtManifest, DependenciesBridgeEphemeralModelsAndSkipTests) {
  // A -> E1 -> E2 -> C, A -> test; SRC -> A; the operation's entry is built all the same.
  auto manifest =
      indexed({{"model.p.a", node("model.p.a", "DB.S.A")},
               {"model.p.e1", node("model.p.e1", nullptr, "model", "ephemeral")},
               {"model.p.e2", node("model.p.e2", nullptr, "model", "ephemeral")},
               {"model.p.c", node("model.p.c", "DB.S.C")},
               {"model.p.d", node("model.p.d", "DB.S.D")},
               {"operation.p.o", node("operation.p.o", "DB.S.OP", "operation", "table")}},
              {{"source.p.src", {{"relation_name", "RAW.S.SRC"}}}},
              {{"source.p.src", {"model.p.a"}},
               {"model.p.a", {"model.p.e1", "test.p.not_null", "model.p.e1"}},
               {"model.p.e1", {"model.p.e2", "model.p.d"}},
               {"model.p.e2", {"model.p.c"}},
               {"model.p.c", json::array()},
               {"operation.p.o", {"model.p.c"}},
               {"test.p.not_null", {"model.p.c"}},
               {"exposure.p.x", {"model.p.c"}}});
  // Only the nearest relation counts: SRC leads to A and not on to what A leads to.
  EXPECT_EQ(manifest.get_dependencies("RAW.S.SRC"), (RelationNameSet{"DB.S.A"}));
  // The child e1 is ephemeral, so its children take its place: d gives DB.S.D, and e2, ephemeral
  // as well, gives DB.S.C through c. The second mention of e1 adds nothing to the set, and the
  // test adds no entry.
  EXPECT_EQ(manifest.get_dependencies("DB.S.A"), (RelationNameSet{"DB.S.C", "DB.S.D"}));
  // An entry with an empty list gives an empty set, whereas a relation without an entry, like
  // DB.S.D below, gives nullopt.
  EXPECT_EQ(manifest.get_dependencies("DB.S.C"), RelationNameSet{});
  // The operation has dependencies here although the node map leaves operations out.
  EXPECT_EQ(manifest.get_dependencies("DB.S.OP"), (RelationNameSet{"DB.S.C"}));
  EXPECT_EQ(manifest.get_dependencies("DB.S.D"), std::nullopt);
}

TEST(DbtManifest, Errors) {
  DbtManifest fresh("/unused");
  EXPECT_EQ(first_message([&] { fresh.get_nodes(); }), "manifest was not initialized");
  EXPECT_EQ(first_message([&] { fresh.get_dependencies("X"); }), "manifest was not initialized");
  // Without an index this lookup reports the missing node, not the missing initialisation.
  EXPECT_EQ(first_message([&] { fresh.cual_for_node("DB.S.A", model::RelationCual()); }),
            "couldn't get node for name DB.S.A");

  // An ephemeral child without a child_map entry of its own cannot be bridged.
  EXPECT_EQ(first_message([&] {
              // The error is raised while indexing, so no manifest is returned. A child with a
              // relation name needs no entry of its own, like model.p.d in the test above.
              indexed({{"model.p.a", node("model.p.a", "DB.S.A")},
                       {"model.p.e", node("model.p.e", nullptr, "model", "ephemeral")}},
                      json::object(), {{"model.p.a", {"model.p.e"}}});
            }),
            "Tried to get inner value of ephemeral node without relation name");
}

TEST(DbtManifest, InitReadsTheProjectsManifestAndNamesTheFileInErrors) {
  test::TempDir dir;
  DbtManifest manifest(dir.path().string());
  const auto path = dir.path() / "target" / "manifest.json";
  auto chain = test::error_messages([&] { manifest.init(); });
  ASSERT_FALSE(chain.empty());
  // Only the outer message is compared; the cause below it is not checked.
  EXPECT_EQ(chain[0], "reading file " + path.string());

  std::filesystem::create_directories(path.parent_path());
  // Valid JSON without "child_map": the outer message names the file and the inner one the fault.
  test::write_text(path, R"({"nodes": {}, "sources": {}})");
  chain = test::error_messages([&] { manifest.init(); });
  ASSERT_EQ(chain.size(), 2u);
  EXPECT_EQ(chain[0], "deserializing manifest json from " + path.string());
  EXPECT_EQ(chain[1], "missing field `child_map` in struct DbtManifestJson");
  EXPECT_THROW(manifest.get_nodes(), Error);  // still uninitialised

  test::write_text(path, R"({"nodes": {}, "sources": {"source.s": {"relation_name":
                                 "RAW.S.T"}}, "child_map": {}})");
  // The same object is used again, so a failed init does not prevent a later one.
  manifest.init();
  EXPECT_EQ(manifest.get_nodes().size(), 1u);
  const auto other = dir.path() / "other.json";
  test::write_text(other, R"({"nodes": {}, "sources": {}, "child_map": {}})");
  // A path given to init is read instead of target/manifest.json, and its content replaces the
  // earlier index: the source read before is gone.
  manifest.init(other);
  EXPECT_TRUE(manifest.get_nodes().empty());
}

// A manifest of a schema version the reader does not know is read all the same, after one
// warning naming the version found and the versions known; known versions, a missing version and
// a metadata block of another shape are read silently.
TEST(DbtManifest, AnUnknownSchemaVersionIsSaidOnceAndReadAllTheSame) {
  const std::string prefix = "https://schemas.getdbt.com/dbt/manifest/v";
  const std::string nodes = R"("nodes": {"model.p.a": )" + node("model.p.a", "DB.S.A").dump() +
                            R"(}, "sources": {}, "child_map": {"model.p.a": []})";
  struct Case {
    const char* label;
    std::string metadata;  // the document's "metadata" member, or "" for none
    // The version exactly as the file gives it, or nullopt where no warning is expected. Versions
    // 1 and 12 are silent, 0 and 13 are not, and a value that is no string is passed over.
    std::optional<std::string> warned_version;
  } cases[] = {
      {"known, first", R"({"dbt_schema_version": ")" + prefix + R"(1.json"})", std::nullopt},
      {"known, last", R"({"dbt_schema_version": ")" + prefix + R"(12.json", "x": [1]})",
       std::nullopt},
      {"no metadata", "", std::nullopt},
      {"no version", R"({"dbt_version": "1.7.0"})", std::nullopt},
      {"metadata of another shape", R"(["v1"])", std::nullopt},
      {"version of another shape", R"({"dbt_schema_version": 13})", std::nullopt},
      {"newer", R"({"dbt_schema_version": ")" + prefix + R"(13.json"})", prefix + "13.json"},
      {"another document", R"({"dbt_schema_version": "https://example.com/catalog/v1.json"})",
       "https://example.com/catalog/v1.json"},
      {"version zero", R"({"dbt_schema_version": ")" + prefix + R"(0.json"})", prefix + "0.json"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    test::TempDir dir;
    const auto path = dir.path() / "manifest.json";
    test::write_text(path, "{" + (c.metadata.empty() ? "" : R"("metadata": )" + c.metadata + ", ") +
                               nodes + "}");
    DbtManifest manifest(dir.path().string());
    test::RecordingSink sink;
    manifest.init(path, sink);
    // Holds in every case: the warning does not change what is read.
    EXPECT_EQ(manifest.get_nodes().size(), 1u);
    std::vector<events::Event> said;
    if (c.warned_version) {
      said.push_back(events::UnknownSchemaVersion{
          .manifest = path.string(), .version = *c.warned_version, .last_known = 12});
    }
    // The full list of events is compared, so a silent case allows no event and a warned one
    // exactly one.
    EXPECT_EQ(sink.events_of<events::Event>(), said);
  }
}

}  // namespace
}  // namespace corbel::dbt::read
