/*
 * Drives the dbt connector through its public interface: construction from credentials, the check
 * of the manifest, the reading of data and the write side. Most tests write a target/manifest.json
 * into a temporary project directory and compare what the connector makes of it. The connector can
 * be built before that file exists, and the file is read again on each get_data call, so a test
 * can rewrite it between calls. Failures are compared as chains of messages, outermost first.
 */
#include "dbt/connector.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/error.hpp"
#include "dbt/events.hpp"
#include "support/error_messages.hpp"
#include "support/recording_sink.hpp"
#include "support/test_support.hpp"

namespace corbel::dbt {
namespace {

namespace connectors = core::connectors;

// Builds a connector without naming a sink. The test that looks at events calls new_connector
// itself in order to pass one.
std::unique_ptr<Connector> make(const connectors::CredentialsMap& credentials) {
  return Connector::new_connector({}, credentials, connectors::ConnectorClient::Default,
                                  std::nullopt);
}

// The keys are checked one after the other and the first one missing is reported: with no keys at
// all the error names project_dir alone.
TEST(DbtConnector, ConstructionNeedsBothKeys) {
  EXPECT_EQ(test::error_messages([] { make({}); }),
            std::vector<std::string>{"missing project_dir key in connectors.yaml"});
  EXPECT_EQ(
      test::error_messages([] {
        make({{"project_dir", "/p"}});
      }),
      std::vector<std::string>{"missing `snowflake_account` dbt configuration (connectors.yaml)"});
}

// The check asks for a file that parses as JSON, not for a usable manifest: [] passes although it
// holds no nodes.
TEST(DbtConnector, CheckTestsTheManifestFile) {
  test::TempDir dir;
  auto connector = make({{"project_dir", dir.path().string()}, {"snowflake_account", "XY12345"}});
  EXPECT_FALSE(connector->check());  // missing
  const auto path = dir.path() / "target" / "manifest.json";
  // Creates a directory with the manifest's own name. It has to be removed again before a file can
  // be written at that path.
  std::filesystem::create_directories(path);
  EXPECT_FALSE(connector->check());  // a directory
  std::filesystem::remove(path);
  test::write_text(path, "{not json");
  EXPECT_FALSE(connector->check());
  test::write_text(path, "[]");
  EXPECT_TRUE(connector->check());
}

// References are the one thing dbt contributes. Two connectors on the same manifest must give the
// same tables under different hosts.
TEST(DbtConnector, GetDataReturnsReferencesOnly) {
  test::TempDir dir;
  // Each connector locates relations under its own account.
  auto connector = make({{"project_dir", dir.path().string()}, {"snowflake_account", "XY12345"}});
  auto second = make({{"project_dir", dir.path().string()}, {"snowflake_account", "OTHER"}});
  const auto path = dir.path() / "target" / "manifest.json";
  std::filesystem::create_directories(path.parent_path());
  // One source feeds one model, which feeds one test. The test names no relation, so two
  // references are expected from three entries.
  test::write_text(path, R"({
    "nodes": {
      "model.p.orders": {"unique_id": "model.p.orders", "relation_name": "ANALYTICS.PUBLIC.ORDERS",
        "resource_type": "model", "config": {"enabled": true, "materialized": "table"},
        "fqn": ["p", "orders"], "database": "ANALYTICS", "schema": "PUBLIC"},
      "test.p.t": {"unique_id": "test.p.t", "relation_name": null, "resource_type": "test",
        "config": {"enabled": true, "materialized": "test"}, "fqn": ["p", "t"],
        "database": "ANALYTICS", "schema": "PUBLIC"}},
    "sources": {"source.p.raw.orders": {"relation_name": "RAW.SHOP.ORDERS"}},
    "child_map": {"source.p.raw.orders": ["model.p.orders"], "model.p.orders": ["test.p.t"],
                  "test.p.t": []}})");
  // std::pair deduces const char* for both literals despite their different lengths, which gives
  // the two elements the single type that the list needs.
  for (const auto& [c, host] :
       {std::pair{connector.get(), "snowflake://xy12345.snowflakecomputing.com"},
        std::pair{second.get(), "snowflake://other.snowflakecomputing.com"}}) {
    auto data = c->get_data();
    ASSERT_EQ(data.asset_references.size(), 2u);
    // Sorting makes the indexes below independent of the order in which references are returned:
    // ANALYTICS sorts before RAW, so the model is 0 and the source 1.
    std::sort(data.asset_references.begin(), data.asset_references.end(),
              [](const auto& a, const auto& b) { return a.cual < b.cual; });
    EXPECT_EQ(data.asset_references[0].cual.to_string(),
              std::string(host) + "/ANALYTICS/PUBLIC/ORDERS");
    // The model's one child is the test, which is no table, so nothing is derived from it.
    EXPECT_TRUE(data.asset_references[0].derived_to.empty());
    EXPECT_EQ(data.asset_references[1].cual.to_string(), std::string(host) + "/RAW/SHOP/ORDERS");
    EXPECT_EQ(data.asset_references[1].derived_to,
              connectors::CualTextSet{std::string(host) + "/ANALYTICS/PUBLIC/ORDERS"});
    // With the references cleared, equality with a default object shows that no other field was
    // filled, including fields added later that take part in the comparison.
    data.asset_references.clear();
    EXPECT_EQ(data, connectors::ConnectorData{});
  }

  // Valid JSON that lacks the manifest's sections. The outer message must name the file; of the
  // inner one only its presence is checked.
  test::write_text(path, "{}");
  const auto chain = test::error_messages([&] { connector->get_data(); });
  ASSERT_EQ(chain.size(), 2u);
  EXPECT_EQ(chain[0], "deserializing manifest json from " + path.string());

  // A child that is a node but no table (an operation) has no cual: the error names the
  // manifest.
  test::write_text(path, R"({
    "nodes": {
      "operation.p.o": {"unique_id": "operation.p.o", "relation_name": "ANALYTICS.PUBLIC.OP",
        "resource_type": "operation", "config": {"enabled": true, "materialized": "table"},
        "fqn": ["p", "o"], "database": "ANALYTICS", "schema": "PUBLIC"}},
    "sources": {"source.p.raw.orders": {"relation_name": "RAW.SHOP.ORDERS"}},
    "child_map": {"source.p.raw.orders": ["operation.p.o"]}})");
  EXPECT_EQ(test::error_messages([&] { connector->get_data(); }),
            (std::vector<std::string>{"making lineage from the dbt manifest " + path.string(),
                                      "couldn't get node for name ANALYTICS.PUBLIC.OP"}));
}

// What the reading of the manifest says goes to the sink the connector was built with.
TEST(DbtConnector, GetDataSaysToTheConnectorsSink) {
  test::TempDir dir;
  // Declared before the connector, so it is destroyed after it.
  test::RecordingSink sink;
  const auto connector = Connector::new_connector(
      {}, {{"project_dir", dir.path().string()}, {"snowflake_account", "XY12345"}},
      connectors::ConnectorClient::Default, std::nullopt, sink);
  const auto path = dir.path() / "target" / "manifest.json";
  std::filesystem::create_directories(path.parent_path());
  test::write_text(path, R"({
    "metadata": {"dbt_schema_version": "https://schemas.getdbt.com/dbt/manifest/v99.json"},
    "nodes": {},
    "sources": {"source.p.bad": {"relation_name": null}},
    "child_map": {"source.p.bad": []}})");
  // A source without a relation name is left out, and an unfamiliar schema version does not stop
  // the reading.
  EXPECT_TRUE(connector->get_data().asset_references.empty());
  // The exact list fixes the number and order of events: the version first, then the node. The
  // last three fields stay empty because they belong to other reasons for leaving a node out.
  EXPECT_EQ(sink.events_of<events::Event>(),
            (std::vector<events::Event>{
                events::UnknownSchemaVersion{
                    .manifest = path.string(),
                    .version = "https://schemas.getdbt.com/dbt/manifest/v99.json",
                    .last_known = read::kLastKnownSchemaVersion},
                events::NodeLeftOut{.unique_id = "source.p.bad",
                                    .manifest = path.string(),
                                    .why = events::NodeLeftOut::Why::NoRelationName,
                                    .relation_name = "",
                                    .parts = 0,
                                    .error = ""},
            }));
}

// The connector is read-only. An empty change set gives an empty plan, but applying throws even
// when there is nothing to apply.
TEST(DbtConnector, CapabilitiesAndWrites) {
  auto connector = make({{"project_dir", "/p"}, {"snowflake_account", "XY12345"}});
  const auto capabilities = connector->get_connector_capabilities();
  EXPECT_EQ(capabilities.read,
            std::unordered_set<connectors::ReadCapability>{connectors::ReadCapability::groups()});
  EXPECT_TRUE(capabilities.write.empty());
  EXPECT_TRUE(capabilities.asset_privileges.empty());
  EXPECT_TRUE(connector->plan_changes({}).empty());
  connectors::ApplyProgress progress;
  EXPECT_EQ(test::error_messages([&] { connector->apply_changes({}, progress); }),
            std::vector<std::string>{"not yet implemented"});
}

}  // namespace
}  // namespace corbel::dbt
