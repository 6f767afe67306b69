// `corbel fetch` with a dbt connector beside a Snowflake connector on a loopback fake: the
// manifests of public dbt projects, each against an account that holds the manifest's tables;
// lineage that reaches no table of the graph, or an account written in another form; and a
// manifest that cannot be read.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <tuple>

#include "core/graph/access_graph.hpp"
#include "core/graph/file/graph_file.hpp"
#include "dbt/model/relation_cual.hpp"
#include "e2e/snowflake_project.hpp"
#include "snowflake/account/cual.hpp"
#include "support/test_support.hpp"

namespace corbel {
namespace {

using json = nlohmann::json;
using ::testing::HasSubstr;
using ::testing::Not;

// The number of lineage edges (DerivedTo between two assets) of a saved graph.
std::size_t lineage_edges(const std::filesystem::path& graph_file) {
  const auto graph = core::graph::file::read_graph_file(graph_file);
  const auto& store = graph.store().graph;
  std::size_t count = 0;
  for (const auto& [index, node] : graph.iter_nodes()) {
    if (!node.get().name().get_if<core::model::AssetName>()) continue;
    for (const auto& edge : store.edges_out(index)) {
      if (edge.weight != core::model::EdgeType::DerivedTo) continue;
      if (store[edge.target].name().get_if<core::model::AssetName>()) ++count;
    }
  }
  return count;
}

class DbtFetch : public test::SnowflakeProject {
 protected:
  // Adds the dbt connector "shop" reading dbt_project/ for the account `account`, beside "sf"
  // unless `alone`.
  void add_dbt_connector(const std::string& account, bool alone = false) {
    write_config(alone ? "\n  shop:\n    type: dbt\n"
                       : "\n  sf:\n    type: snowflake\n  shop:\n    type: dbt\n");
    auto credentials = json::parse(test::read_text(credentials_path()));
    credentials["shop"] = {{"project_dir", (project_ / "dbt_project").string()},
                           {"snowflake_account", account}};
    write_credentials(credentials.dump());
  }
  std::filesystem::path manifest_path() const {
    return project_ / "dbt_project" / "target" / "manifest.json";
  }
  void write_manifest(const std::string& text) const {
    std::filesystem::create_directories(manifest_path().parent_path());
    test::write_text(manifest_path(), text);
  }
  std::filesystem::path graph_path() const { return project_ / ".data" / "corbel_graph"; }
};

// ---- The shared manifests of public dbt projects ----

// Where the platform samples are: shared/platform-samples beside the clone (see
// tests/CMakeLists.txt).
std::filesystem::path platform_samples() { return CORBEL_PLATFORM_SAMPLES; }

// The Snowflake objects a manifest's models, seeds, snapshots and sources name, as Snowflake
// stores their names: every relation name of three parts, each part as SQL writes it.
std::set<std::tuple<std::string, std::string, std::string>> manifest_tables(const json& manifest) {
  std::set<std::tuple<std::string, std::string, std::string>> out;
  auto add = [&](const std::string& relation_name) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t dot; (dot = relation_name.find('.', start)) != std::string::npos;
         start = dot + 1) {
      parts.push_back(relation_name.substr(start, dot - start));
    }
    parts.push_back(relation_name.substr(start));
    if (parts.size() != 3) return;
    for (auto& part : parts) {
      part = snowflake::account::name_from_sql(dbt::model::strip_escaped_quotes(part));
    }
    out.emplace(parts[0], parts[1], parts[2]);
  };
  for (const auto& [id, node] : manifest.at("nodes").items()) {
    const std::string type = node.value("resource_type", "");
    if (type != "model" && type != "seed" && type != "snapshot") continue;
    const auto& config = node.at("config");
    if (!config.contains("materialized") || config.at("materialized") == "ephemeral") continue;
    if (node.value("relation_name", json()).is_string()) {
      add(node.at("relation_name").get<std::string>());
    } else if (node.value("database", json()).is_string()) {
      add(node.at("database").get<std::string>() + "." + node.at("schema").get<std::string>() +
          "." + node.at("fqn").back().get<std::string>());
    }
  }
  const json sources = manifest.value("sources", json::object());
  for (const auto& [id, source] : sources.items()) {
    if (source.value("relation_name", json()).is_string()) {
      add(source.at("relation_name").get<std::string>());
    }
  }
  return out;
}

struct SharedManifest {
  const char* folder;
  std::size_t lineage_edges;
  // A text the fetch must warn with, when lineage cannot reach the account.
  const char* warning = nullptr;
};

// The expected edges were counted once by hand, with a short Python reading of each manifest.json
// that shares no code with Corbel: every model, seed and snapshot that is not ephemeral and has
// config.materialized, named by relation_name (else database.schema.<last item of fqn>, the
// database left out when null), and every source with a relation_name, is a table; each part of
// a name is as SQL writes it (quoted: inner text; else upper case), so names that differ only so
// are one table. For every child_map entry of a table, every child that is a table is an edge,
// and every child that is an ephemeral model stands for its own children, followed through
// ephemeral models; ids of tests, analyses, exposures and of anything that is neither a node nor
// a source (metrics, semantic models, saved queries, unit tests) take no part. The count is the
// number of distinct (table, table) pairs whose names both have three parts (database, schema,
// name), since only those can be tables of the Snowflake account.
const SharedManifest kSharedManifests[] = {
    {"Avinashreddy29__DataVault", 23},
    {"yu-iskw__dbt-artifacts-parser__v4", 5},
    {"luchonaveiro__dbt-postgres-tutorial", 15},
    {"Disha160616__DBT-SF-PY", 8},
    // Databricks without a catalog: every name is schema.name, so no table of the account.
    {"bruno-lima-indicium__dbt-python-databricks", 0,
     "dbt connector shop names 8 tables, of which none are in the graph: its tables are in the "
     "account xy12345, and the graph has the account xy12345 (sf)"},
    {"Balurc__dbt_piperider", 15},
    {"999999333__dbt_sfa", 168},
    {"IchikawaAtsushi__jaffle_shop", 17},
    {"AndrewStaus__dbt_analytics", 46},
    {"dbt-labs__c24-workshops-sales", 36},
    {"AshHimself__dataproducts_with_dbt", 93},
    // Its child_map is empty.
    {"A7med-3laa227__dbt_bigquery_project", 0},
};

class DbtSharedManifests : public DbtFetch, public ::testing::WithParamInterface<SharedManifest> {};

TEST_P(DbtSharedManifests, FetchesWithEveryLineageEdge) {
  const auto& c = GetParam();
  const auto sample = platform_samples() / "dbt" / c.folder / "manifest.json";
  if (!std::filesystem::exists(sample)) {
    GTEST_SKIP() << "no platform samples at " << platform_samples()
                 << " (set CORBEL_PLATFORM_SAMPLES when configuring)";
  }
  const json manifest = json::parse(test::read_text(sample));
  auto account = small_account();
  std::set<std::string> databases;
  std::set<std::pair<std::string, std::string>> schemas;
  for (const auto& [database, schema, name] : manifest_tables(manifest)) {
    if (databases.insert(database).second) account.databases.push_back(database);
    if (schemas.emplace(database, schema).second) account.schemas.push_back({database, schema});
    account.objects.push_back({database, schema, name, "TABLE"});
  }
  fake_.set_account(account);
  std::filesystem::create_directories(manifest_path().parent_path());
  std::filesystem::copy_file(sample, manifest_path());
  add_dbt_connector("xy12345");

  const auto fetch = corbel({"fetch"});
  ASSERT_EQ(fetch.exit_code, 0) << fetch.out << fetch.err;
  EXPECT_EQ(lineage_edges(graph_path()), c.lineage_edges);
  // The log goes to standard error.
  if (c.warning != nullptr) {
    EXPECT_THAT(fetch.err, HasSubstr(c.warning));
  } else {
    EXPECT_THAT(fetch.err, Not(HasSubstr("dbt connector shop names")));
  }
}

INSTANTIATE_TEST_SUITE_P(Samples, DbtSharedManifests, ::testing::ValuesIn(kSharedManifests),
                         [](const auto& info) {
                           std::string name = info.param.folder;
                           for (char& ch : name) {
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return name;
                         });

// ---- Lineage that reaches no table, and accounts written in other forms ----

// SALES.PUBLIC.ORDERS (a table of the account) is read by SALES.PUBLIC.ORDER_SUMMARY.
constexpr const char* kSmallManifest = R"({
  "nodes": {"model.shop.order_summary": {"unique_id": "model.shop.order_summary",
    "relation_name": "sales.public.order_summary", "resource_type": "model",
    "config": {"enabled": true, "materialized": "view"}, "fqn": ["shop", "order_summary"],
    "database": "sales", "schema": "public"}},
  "sources": {"source.shop.sales.orders": {"relation_name": "sales.public.orders"}},
  "child_map": {"source.shop.sales.orders": ["model.shop.order_summary"],
                "model.shop.order_summary": []}})";

struct AccountCase {
  const char* label;
  const char* dbt_account;
  bool alone;  // no Snowflake connector in the project
  std::size_t lineage_edges;
  const char* warning;  // none when the lineage reaches the account
};

class DbtAccounts : public DbtFetch, public ::testing::WithParamInterface<AccountCase> {};

TEST_P(DbtAccounts, LineageReachesTheAccountOrIsWarnedAbout) {
  const auto& c = GetParam();
  auto account = small_account();
  account.objects.push_back({"SALES", "PUBLIC", "ORDER_SUMMARY", "VIEW"});
  fake_.set_account(account);
  write_manifest(kSmallManifest);
  add_dbt_connector(c.dbt_account, c.alone);

  const auto fetch = corbel({"fetch"});
  ASSERT_EQ(fetch.exit_code, 0) << fetch.out << fetch.err;
  EXPECT_EQ(lineage_edges(graph_path()), c.lineage_edges);
  // The log goes to standard error.
  if (c.warning == nullptr) {
    EXPECT_THAT(fetch.err, Not(HasSubstr("dbt connector shop names")));
    return;
  }
  EXPECT_THAT(fetch.err, HasSubstr(std::string(" warning corbel_lib: ") + c.warning));
  const auto at = fetch.err.find("dbt connector shop names");
  EXPECT_EQ(fetch.err.find("dbt connector shop names", at + 1), std::string::npos)
      << "warned more than once: " << fetch.err;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DbtAccounts,
    ::testing::Values(
        AccountCase{"same_account", "XY12345", false, 1, nullptr},
        AccountCase{"locator_with_region", "xy12345.eu-west-1", false, 1, nullptr},
        AccountCase{"locator_with_region_and_cloud", "XY12345.eu-west-1.aws", false, 1, nullptr},
        AccountCase{"organisation_account", "myorg-xy12345", false, 0,
                    "dbt connector shop names 2 tables, of which none are in the graph: its "
                    "tables are in the account myorg-xy12345, and the graph has the account "
                    "xy12345 (sf); lineage to the others is left out"},
        AccountCase{"other_locator", "ab98765", false, 0,
                    "dbt connector shop names 2 tables, of which none are in the graph: its "
                    "tables are in the account ab98765, and the graph has the account "
                    "xy12345 (sf); lineage to the others is left out"},
        AccountCase{"no_snowflake_connector", "xy12345", true, 0,
                    "dbt connector shop names 2 tables, of which none are in the graph: its "
                    "tables are in the account xy12345, and the graph has no account"}),
    [](const auto& info) { return std::string(info.param.label); });

// ---- A manifest that cannot be read ----

TEST_F(DbtFetch, AFailedManifestNamesTheConnectorAndTheManifestAndKeepsTheLastGraph) {
  auto account = small_account();
  account.objects.push_back({"SALES", "PUBLIC", "ORDER_SUMMARY", "VIEW"});
  fake_.set_account(account);
  write_manifest(kSmallManifest);
  add_dbt_connector("xy12345");
  ASSERT_EQ(corbel({"fetch"}).exit_code, 0);
  const std::string last_graph = test::read_text(graph_path());

  struct Case {
    const char* label;
    std::string manifest;
    std::string cause;
  } cases[] = {
      {"not a manifest", "{}", "deserializing manifest json from " + manifest_path().string()},
      {"an ephemeral model without an entry of its own",
       R"({"nodes": {"model.shop.e": {"unique_id": "model.shop.e", "relation_name": null,
            "resource_type": "model", "config": {"enabled": true, "materialized": "ephemeral"},
            "fqn": ["shop", "e"], "database": "sales", "schema": "public"}},
          "sources": {"source.shop.sales.orders": {"relation_name": "sales.public.orders"}},
          "child_map": {"source.shop.sales.orders": ["model.shop.e"]}})",
       "indexing manifest json from " + manifest_path().string()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    write_manifest(c.manifest);
    const auto fetch = corbel({"fetch"});
    EXPECT_EQ(fetch.exit_code, 1);
    EXPECT_THAT(fetch.err, HasSubstr("could not read the connector shop; the last graph was kept"));
    EXPECT_THAT(fetch.err, HasSubstr(c.cause));
    EXPECT_EQ(test::read_text(graph_path()), last_graph);
  }
}

}  // namespace
}  // namespace corbel
