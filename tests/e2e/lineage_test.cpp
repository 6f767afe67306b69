// `corbel fetch` on a project with Snowflake, Tableau and dbt connectors: the table a Tableau data
// source reads, the table the Snowflake connector lists and the source a dbt model is built from
// are one node of the graph, which leads to the data source and to the dbt model.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "core/graph/access_graph.hpp"
#include "core/graph/file/graph_file.hpp"
#include "e2e/three_connector_project.hpp"
#include "support/test_support.hpp"

namespace corbel {
namespace {

using namespace core::model;
using namespace core::graph;
using json = nlohmann::json;

constexpr const char* kLineageSecret = "pat-secret-e2e-lineage";

class SnowflakeTableauDbt : public test::ThreeConnectorProject {
 protected:
  void SetUp() override {
    test::ThreeConnectorProject::SetUp();
    auto account = small_account();
    account.objects.push_back({"SALES", "PUBLIC", "ORDER_SUMMARY", "VIEW"});
    fake_.set_account(account);

    tableau_.accept_token("ci", kLineageSecret);
    {
      auto site = tableau_.site();
      site->projects = {test::tableau_project_item("p1", "Finance")};
      site->datasources = {test::tableau_content_item("d1", "Orders", "p1")};
      site->graphql["databases"] = json::array({{{"id", "db1"}, {"name", "SALES"}}});
      site->graphql["databaseServers"] =
          json::array({{{"connectionType", "snowflake"},
                        {"hostName", "XY12345.snowflakecomputing.com"},
                        {"id", "db1"}}});
      site->graphql["databaseTables"] = json::array(
          {{{"fullName", "[PUBLIC].[ORDERS]"}, {"id", "t1"}, {"database", {{"id", "db1"}}}}});
      site->graphql["publishedDatasources"] =
          json::array({{{"name", "Orders"},
                        {"luid", "d1"},
                        {"upstreamTables", json::array({{{"id", "t1"}}})},
                        {"downstreamTables", json::array()}}});
    }

    // The dbt project writes its relation names in lower case, as a profile often does.
    const auto manifest = project_ / "dbt_project/target/manifest.json";
    std::filesystem::create_directories(manifest.parent_path());
    test::write_text(
        manifest,
        json{
            {"metadata", {{"dbt_version", "1.7.0"}}},
            {"nodes",
             {{"model.shop.order_summary",
               {{"unique_id", "model.shop.order_summary"},
                {"relation_name", "sales.public.order_summary"},
                {"resource_type", "model"},
                {"config", {{"enabled", true}, {"materialized", "view"}}},
                {"fqn", {"shop", "order_summary"}},
                {"database", "sales"},
                {"schema", "public"}}}}},
            {"sources", {{"source.shop.sales.orders", {{"relation_name", "sales.public.orders"}}}}},
            {"child_map",
             {{"source.shop.sales.orders", {"model.shop.order_summary"}},
              {"model.shop.order_summary", json::array()}}},
        }
            .dump(2));

    write_three_connectors(kLineageSecret);
  }
};

TEST_F(SnowflakeTableauDbt, OneTableNodeReachesTheDataSourceAndTheDbtModel) {
  const auto fetch = corbel({"fetch"}, {{"SSL_CERT_FILE", tableau_.ca_bundle_path().string()}});
  ASSERT_EQ(fetch.exit_code, 0) << fetch.out << fetch.err;
  // Log events go to standard output.
  EXPECT_EQ(fetch.out.find("problem updating Tableau lineage"), std::string::npos) << fetch.out;

  const auto graph = file::read_graph_file(project_ / ".data/corbel_graph");
  const std::vector<std::string> orders_path = {"SALES", "PUBLIC", "ORDERS"};
  std::vector<NodeIndex> orders;
  for (const auto& [index, node] : graph.iter_nodes()) {
    const auto* asset = node.get().name().get_if<AssetName>();
    if (asset != nullptr && asset->path.segments == orders_path) orders.push_back(index);
  }
  ASSERT_EQ(orders.size(), 1u);

  std::set<std::string> derived_to;
  for (const auto& edge : graph.store().graph.edges_out(orders.front())) {
    if (edge.weight != EdgeType::DerivedTo) continue;
    const auto* asset = graph.store().graph[edge.target].name().get_if<AssetName>();
    ASSERT_NE(asset, nullptr);
    std::string text = asset->connector + ":";
    for (const auto& segment : asset->path.segments) text += "/" + segment;
    derived_to.insert(text);
  }
  EXPECT_EQ(derived_to.size(), 2u) << testing::PrintToString(derived_to);
  EXPECT_TRUE(derived_to.contains("sf:/SALES/PUBLIC/ORDER_SUMMARY"))
      << testing::PrintToString(derived_to);
  bool data_source = false;
  for (const auto& text : derived_to) data_source = data_source || text.starts_with("tab:");
  EXPECT_TRUE(data_source) << testing::PrintToString(derived_to);
}

}  // namespace
}  // namespace corbel
