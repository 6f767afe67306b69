// A loopback HTTPS fake of the Tableau REST and Metadata APIs holding a small sample site, for
// scripts/demo. It writes its certificate (the CA bundle a client must trust) to the file named by
// its first argument, prints the settings a project needs and serves until its standard input
// closes.
#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>

#include "fakes/tableau_fake.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: tableau_demo_server <CA bundle file>\n";
    return 2;
  }
  using corbel::test::tableau_grantee_entry;
  using nlohmann::json;
  corbel::test::TableauFake fake;
  fake.accept_token("demo-token", "demo-secret");
  {
    auto site = fake.site();
    // alice and bob have the addresses of the sample Snowflake account's users, so each is one
    // user of the graph across both platforms.
    site->users = {corbel::test::tableau_user_item("tu-alice", "alice", "Explorer"),
                   corbel::test::tableau_user_item("tu-bob", "bob", "Creator"),
                   corbel::test::tableau_user_item("tu-carol", "carol", "Viewer")};
    site->groups = {corbel::test::tableau_group_item("tg-analysts", "Analysts")};
    site->group_members = {{"tg-analysts", {"tu-alice", "tu-carol"}}};
    site->projects = {corbel::test::tableau_project_item("tp-sales", "Sales"),
                      corbel::test::tableau_project_item("tp-reports", "Reports", "tp-sales")};
    auto workbook =
        corbel::test::tableau_workbook_item("tw-orders", "Orders Dashboard", "tp-reports");
    workbook["owner"]["luid"] = "tu-bob";
    site->workbooks = {workbook};
    auto view =
        corbel::test::tableau_view_item("tv-overview", "Overview", "tp-reports", "tw-orders");
    view["owner"]["id"] = "tu-bob";
    site->views = {view};
    auto datasource = corbel::test::tableau_content_item("td-orders", "Orders", "tp-sales");
    datasource["owner"]["id"] = "tu-bob";
    site->datasources = {datasource};
    site->permissions = {
        {"workbooks/tw-orders",
         json::array({tableau_grantee_entry("group", "tg-analysts", {{"Read", "Allow"}})})},
        {"datasources/td-orders",
         json::array({tableau_grantee_entry("user", "tu-alice",
                                            {{"Read", "Allow"}, {"Connect", "Allow"}})})},
        {"projects/tp-sales",
         json::array({tableau_grantee_entry("user", "tu-bob", {{"ProjectLeader", "Allow"}})})},
    };
    site->default_permissions = {
        {"tp-sales/workbooks",
         json::array({tableau_grantee_entry("group", "tg-analysts", {{"Read", "Allow"}})})},
    };

    // Table lineage: the data source and the dashboard read the sample account's ORDER_SUMMARY.
    site->graphql["databases"] = json::array({{{"id", "tdb-sales"}, {"name", "SALES"}}});
    site->graphql["databaseServers"] =
        json::array({{{"connectionType", "snowflake"},
                      {"hostName", "demo12345.snowflakecomputing.com"},
                      {"id", "tdb-sales"}}});
    site->graphql["databaseTables"] = json::array({{{"fullName", "[PUBLIC].[ORDER_SUMMARY]"},
                                                    {"id", "tt-summary"},
                                                    {"database", {{"id", "tdb-sales"}}}}});
    const json summary = json::array({{{"id", "tt-summary"}}});
    site->graphql["publishedDatasources"] = json::array({{{"name", "Orders"},
                                                          {"luid", "td-orders"},
                                                          {"upstreamTables", summary},
                                                          {"downstreamTables", json::array()}}});
    site->graphql["workbooks"] = json::array(
        {{{"name", "Orders Dashboard"}, {"luid", "tw-orders"}, {"upstreamTables", summary}}});
  }

  std::filesystem::copy_file(fake.ca_bundle_path(), argv[1],
                             std::filesystem::copy_options::overwrite_existing);
  std::cout << "server_name=" << fake.server_name() << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  return 0;
}
