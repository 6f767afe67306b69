// The lineage step against the fake's Metadata API: the four table queries, the five asset kinds,
// what is written into the environment, the warnings, and a failed query.
#include "tableau/read/lineage.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "common/error.hpp"
#include "support/captured_output.hpp"
#include "support/error_messages.hpp"
#include "tableau/client/metadata_pages.hpp"
#include "tableau/read/coordinator.hpp"
#include "tableau/tableau_events.hpp"
#include "tableau/tableau_fake_site.hpp"

namespace corbel::tableau::read {
namespace {

using fixtures::tableau_events;
using json = nlohmann::json;

// The fake server gives this host as XY12345 in capitals, so the expected cuals also show that the
// host is written in lower case.
const std::string kSf = "snowflake://xy12345.snowflakecomputing.com/";

// Builds the expected value for a sources or derived field. The elements go in by insert, and each
// is held as the Other alternative with its parsed cual.
model::SourceOrigins origins(const std::vector<std::string>& texts) {
  model::SourceOrigins out;
  for (const auto& text : texts)
    out.insert(model::SourceOrigin{model::SourceOrigin::Other{core::model::cual::Cual(text)}});
  return out;
}

// Starts from an explicit array so that an empty list becomes [] and not null.
json ids(const std::vector<std::string>& list) {
  json out = json::array();
  for (const auto& id : list) out.push_back({{"id", id}});
  return out;
}

// Without the last argument the downstreamTables key is left out altogether, which is not the same
// as an empty list. Only the flow and the datasource below pass it.
json asset(const std::string& name, const std::string& luid, const std::vector<std::string>& up,
           const std::optional<std::vector<std::string>>& down = std::nullopt) {
  json out = {{"name", name}, {"luid", luid}, {"upstreamTables", ids(up)}};
  if (down) out["downstreamTables"] = ids(*down);
  return out;
}

class Lineage : public fixtures::WithTableauFake {
 protected:
  // Fills the fake's answers by root field, then an environment for the lineage to be written
  // into. Each database id stands for one case: db1 has a name and a usable host, db2 has no
  // server, db3 an empty host, db4 another spelling of the connection type, db5 a server but no
  // name, and db6 a host that makes no valid cual.
  void SetUp() override {
    auto site = fake_.site();
    auto& graphql = site->graphql;
    graphql["customSQLTables"] = ids({"cs1", "cs2"});
    graphql["databases"] = json::array({{{"id", "db1"}, {"name", "ANALYTICS"}},
                                        {{"id", "db2"}, {"name", "OnlyNamed"}},
                                        {{"id", "db3"}, {"name", "D3"}},
                                        {{"id", "db4"}, {"name", "D4"}},
                                        {{"id", "db6"}, {"name", "D6"}}});
    graphql["databaseServers"] =
        json::array({{{"connectionType", "snowflake"},
                      {"hostName", "XY12345.snowflakecomputing.com"},
                      {"id", "db1"}},
                     {{"connectionType", "snowflake"}, {"hostName", ""}, {"id", "db3"}},
                     {{"connectionType", "Snowflake"}, {"hostName", "h"}, {"id", "db4"}},
                     {{"connectionType", "snowflake"}, {"hostName", "h"}, {"id", "db5"}},
                     {{"connectionType", "snowflake"}, {"hostName", "bad host"}, {"id", "db6"}}});
    auto table = [](const std::string& id, const std::string& name, const std::string& db) {
      return json{{"fullName", name}, {"id", id}, {"database", {{"id", db}}}};
    };
    // The names cover the ways a table can be written. Two parts take the database's name, so t1
    // becomes ANALYTICS/SALES/ORDERS, while three parts bring their own, so t2 becomes
    // DB2/SALES/ORDERS although it sits in db1. The lower-case t3 comes to the same cual as t1.
    // One part (t4) is too few, and the bare hyphen in t5 cannot be parsed.
    graphql["databaseTables"] = json::array({
        table("t1", "[SALES].[ORDERS]", "db1"),
        table("t2", "[DB2].[SALES].[ORDERS]", "db1"),
        table("t3", "sales.orders", "db1"),
        table("t4", "ORDERS", "db1"),
        table("t5", "SALES.MY-ORDERS", "db1"),
        table("t6", "[S].[T]", "db2"),
        table("t7", "[S].[T]", "db3"),
        table("t8", "[S].[T]", "db4"),
        table("t9", "[S].[T]", "db5"),
        table("t10", "[S].[MY$T]", "db1"),
        table("t11", "[S].[T]", "db6"),
    });
    // Empty reads no table, and Twice names t1 two times and t3 once, which are all the same table
    // in the end.
    graphql["workbooks"] =
        json::array({asset("Empty", "w1", {}), asset("Twice", "w2", {"t1", "t3", "t1"})});
    // No metric in the environment has this luid, so the entry has nowhere to go, and m1 is not
    // mentioned in any answer.
    graphql["metrics"] = json::array({asset("Elsewhere", "m-unknown", {"t1"})});
    graphql["flows"] = json::array({asset("Flow", "f1", {"t1"}, std::vector<std::string>{"t2"})});
    // Of the four upstream tables only t1 and t10 give a cual. The downstream t2 must not turn up
    // among the datasource's sources.
    graphql["publishedDatasources"] = json::array(
        {asset("Source", "d1", {"t1", "t4", "t10", "t11"}, std::vector<std::string>{"t2"})});
    // The first two ids are custom SQL tables that the API marks as unsupported, not database
    // tables. Of the other four only t7 can be given a cual.
    graphql["lenses"] = json::array({asset("Ask", "l1", {"cs1", "cs2", "t7", "t6", "t8", "t9"})});

    // w1 starts with an old source so that being emptied can be told from being left alone.
    environment_.workbooks = {
        {"w1", model::Workbook{.id = "w1", .sources = origins({kSf + "OLD/S/T"})}},
        {"w2", model::Workbook{.id = "w2"}}};
    environment_.metrics = {
        {"m1", model::Metric{.id = "m1", .sources = origins({kSf + "KEEP/S/T"})}}};
    environment_.flows = {{"f1", model::Flow{.id = "f1"}}};
    environment_.datasources = {{"d1", model::Datasource{.id = "d1"}}};
    environment_.lenses = {{"l1", model::Lens{.id = "l1"}}};
  }

  model::Environment environment_;
};

TEST_F(Lineage, WritesTheTablesEachAssetReadsAndWrites) {
  test::RecordingSink sink;
  // The client is made with the sink, and the events that update_lineage raises are read from it
  // below.
  const auto client = signed_in(sink);
  update_lineage(environment_, client);

  // An asset that the answer lists without tables loses its old sources.
  EXPECT_TRUE(environment_.workbooks.at("w1").sources.empty());
  EXPECT_EQ(environment_.workbooks.at("w2").sources, origins({kSf + "ANALYTICS/SALES/ORDERS"}));
  // An asset that the answer does not list keeps what it had.
  EXPECT_EQ(environment_.metrics.at("m1").sources, origins({kSf + "KEEP/S/T"}));
  // For a flow the upstream tables go to derived_from and the downstream ones to derived_to.
  EXPECT_EQ(environment_.flows.at("f1").derived_from, origins({kSf + "ANALYTICS/SALES/ORDERS"}));
  EXPECT_EQ(environment_.flows.at("f1").derived_to, origins({kSf + "DB2/SALES/ORDERS"}));
  // Written with the same encoding as the Snowflake connector's cuals.
  EXPECT_EQ(environment_.datasources.at("d1").sources,
            origins({kSf + "ANALYTICS/SALES/ORDERS", kSf + "ANALYTICS/S/MY%24T"}));
  // An empty host does not drop the table: NO_HOSTNAME stands in for it, and D3 is the name of
  // db3.
  EXPECT_EQ(environment_.lenses.at("l1").sources, origins({"snowflake://NO_HOSTNAME/D3/S/T"}));

  // The tables left out, each said once (in no particular order), and the two custom SQL tables
  // that Ask reads.
  EXPECT_EQ(tableau_events<events::TableNameIncomplete>(sink),
            (std::vector<events::TableNameIncomplete>{{.full_name = "ORDERS", .parts = 1}}));
  const auto unreadable = tableau_events<events::TableNameUnreadable>(sink);
  ASSERT_EQ(unreadable.size(), 1u);
  EXPECT_EQ(unreadable[0].full_name, "SALES.MY-ORDERS");
  EXPECT_TRUE(unreadable[0].error.starts_with("expected compound identifier"))
      << unreadable[0].error;
  // This is t11. Its name parses well, but the host with a space in it cannot become part of a
  // cual.
  const auto no_cual = tableau_events<events::TableCualFailed>(sink);
  ASSERT_EQ(no_cual.size(), 1u);
  EXPECT_EQ(no_cual[0].full_name, "[S].[T]");
  EXPECT_EQ(no_cual[0].host, "bad host");
  EXPECT_FALSE(no_cual[0].error.empty());
  // Two equal events, one for each of cs1 and cs2. They carry the name of the asset and not the id
  // of the table.
  EXPECT_EQ(tableau_events<events::UnsupportedSqlReferenced>(sink),
            (std::vector<events::UnsupportedSqlReferenced>(2, {.asset_name = "Ask"})));
  // One incomplete name, one unreadable name, one failed cual and two custom SQL references. The
  // total also shows that t6, t8 and t9 are left out without an event.
  EXPECT_EQ(tableau_events(sink).size(), 5u);
}

TEST_F(Lineage, SendsTheQueriesInOrderExactly) {
  const auto client = signed_in();
  test::captured_log([&] { update_lineage(environment_, client); });
  std::vector<std::string> sent;
  for (const auto& request : fake_.requests()) {
    // The fake records other requests too, so only those to the Metadata API are compared.
    if (request.route.starts_with("graphql:")) {
      const auto body = json::parse(request.body);
      // A null cursor asks for the first page. The fake's lists fit on one page, so each query is
      // sent once and the cursor stays null.
      EXPECT_EQ(body.at("variables"),
                (json{{"first", client::kMetadataPageSize}, {"after", nullptr}}));
      sent.push_back(body.at("query").get<std::string>());
    }
  }
  // The four table queries come first because the asset answers carry only table ids, which need
  // the names, databases and hosts to become cuals.
  const std::vector<std::string> expected = {kUnsupportedSqlTablesQuery.text(),
                                             kDatabaseNamesQuery.text(),
                                             kDatabaseServersQuery.text(),
                                             kTableReferencesQuery.text(),
                                             TEST_asset_references_query("workbooks"),
                                             TEST_asset_references_query("metrics"),
                                             TEST_asset_references_query("flows"),
                                             TEST_asset_references_query("publishedDatasources"),
                                             TEST_asset_references_query("lenses")};
  EXPECT_EQ(sent, expected);

  EXPECT_EQ(kDatabaseNamesQuery.text(),
            "query corbelPage($first: Int!, $after: String) {\n"
            "  databasesConnection(filter: {connectionType: \"snowflake\"}, first: $first, "
            "after: $after) {\n"
            "    nodes {\n      id\n      name\n    }\n"
            "    pageInfo {\n      hasNextPage\n      endCursor\n    }\n  }\n}");
  // The text for flows asks for downstreamTables as well as upstreamTables, which is what fills
  // derived_to.
  EXPECT_EQ(TEST_asset_references_query("flows"),
            "query corbelPage($first: Int!, $after: String) {\n"
            "  flowsConnection(first: $first, after: $after) {\n"
            "    nodes {\n      name\n      luid\n      upstreamTables {\n        id\n      }\n"
            "      downstreamTables {\n        id\n      }\n    }\n"
            "    pageInfo {\n      hasNextPage\n      endCursor\n    }\n  }\n}");
  EXPECT_NE(kUnsupportedSqlTablesQuery.text().find(
                "customSQLTablesConnection(filter: {isUnsupportedCustomSql: true}, first: $first"),
            std::string::npos);
}

// A failed table query ends the step; a failed asset query leaves its kind out and the others
// still run; what the others gave is written.
TEST_F(Lineage, AFailedQueryLeavesOutWhatItWouldHaveGiven) {
  // An error without a message under status 200. The query still counts as failed, and "(no
  // message)" takes the place of the text.
  fake_.control(
      {.route = "graphql:metricsConnection", .status = 200, .body = R"({"errors": [{}]})"});
  const auto client = signed_in();
  std::vector<std::string> chain;
  test::captured_log(
      [&] { chain = test::error_messages([&] { update_lineage(environment_, client); }); });
  // The step still throws after the remaining kinds have run, so a caller learns of the failure
  // although the environment has been changed in part.
  EXPECT_EQ(chain, (std::vector<std::string>{"Metadata API query metrics",
                                             "the answer holds errors: \"(no message)\""}));
  EXPECT_EQ(environment_.workbooks.at("w2").sources, origins({kSf + "ANALYTICS/SALES/ORDERS"}));
  // Flows and lenses are queried after metrics, so these values show that the step went on past
  // the failed query.
  EXPECT_EQ(environment_.flows.at("f1").derived_from, origins({kSf + "ANALYTICS/SALES/ORDERS"}));
  EXPECT_EQ(environment_.lenses.at("l1").sources, origins({"snowflake://NO_HOSTNAME/D3/S/T"}));
  EXPECT_EQ(environment_.metrics.at("m1").sources, origins({kSf + "KEEP/S/T"}));

  fake_.clear_controls();
  // Emptied so that a write by the second run would show. The first run had filled it.
  environment_.flows.at("f1").derived_from.clear();
  fake_.control({.route = "graphql:databasesConnection", .status = 500, .body = "{}"});
  std::vector<std::string> failed;
  test::captured_log(
      [&] { failed = test::error_messages([&] { update_lineage(environment_, client); }); });
  EXPECT_EQ(failed, (std::vector<std::string>{
                        "Metadata API query databases",
                        "HTTP status server error (500 Internal Server Error) for url (https://" +
                            fake_.server_name() + "/api/metadata/graphql)"}));
  // The flows query itself is not set to fail, so the field stays empty only because the failed
  // database query stopped the step before any asset was written.
  EXPECT_TRUE(environment_.flows.at("f1").derived_from.empty());
}

// A failed query is named by its root field, over the status and what the server said, or over
// the GraphQL errors of an answer without data; the query's text is left out.
TEST_F(Lineage, AFailedQueryNamesTheQueryAndTheCause) {
  const std::string url = "https://" + fake_.server_name() + "/api/metadata/graphql";
  // The control replaces the answer of one route, and the message is the whole chain of causes
  // joined by ": ".
  struct Case {
    const char* label;
    test::TableauRouteControl control;
    std::string message;
  };
  // Under an error status the server's messages follow the URL, joined by "; " and with line
  // breaks turned into spaces. Under status 200 each message is quoted and a line break is shown
  // as \n. Errors beside data fail the query too, so a cut-off list is not taken for a full one.
  const std::vector<Case> cases = {
      {"error status with GraphQL errors",
       {.route = "graphql:databaseServersConnection",
        .status = 503,
        .body = R"({"errors": [{"message": "Metadata API is\nbusy"}, {"message": "retry"}]})"},
       "Metadata API query databaseServers: HTTP status server error (503 Service Unavailable) "
       "for url (" +
           url + "): Metadata API is busy; retry"},
      {"error status with a REST error",
       {.route = "graphql:customSQLTablesConnection",
        .status = 403,
        .body = R"({"error": {"summary": "Forbidden", "detail": "not allowed"}})"},
       "Metadata API query customSQLTables: HTTP status client error (403 Forbidden) for url (" +
           url + "): not allowed"},
      {"error status without JSON",
       {.route = "graphql:databaseTablesConnection",
        .status = 502,
        .body = "<html>bad gateway</html>"},
       "Metadata API query databaseTables: HTTP status server error (502 Bad Gateway) for url (" +
           url + ")"},
      {"GraphQL errors without data",
       {.route = "graphql:lensesConnection",
        .status = 200,
        .body = R"({"errors": [{"message": "Field 'lenses' is not\nenabled"}]})"},
       "Metadata API query lenses: the answer holds errors: \"Field 'lenses' is not\\nenabled\""},
      {"GraphQL errors beside data",
       {.route = "graphql:databaseTablesConnection",
        .status = 200,
        .body = R"({"data": {"databaseTablesConnection": {"nodes": []}},
                    "errors": [{"message": "Reached time limit of PT5S for query execution."},
                               {"message": "Node limit \"20000\" exceeded"}]})"},
       "Metadata API query databaseTables: the answer holds errors: \"Reached time limit of PT5S "
       "for query execution.\"; \"Node limit \\\"20000\\\" exceeded\""},
      {"no data and no errors",
       {.route = "graphql:databasesConnection", .status = 200, .body = R"({"data": null})"},
       "Metadata API query databases: the answer holds no data"},
  };
  const auto client = signed_in();
  for (const auto& c : cases) {
    // Controls from an earlier row would otherwise stay in force. The databaseServers failure of
    // the first row, for example, would end the step before the databaseTables query of the third
    // row was sent.
    fake_.clear_controls();
    fake_.control(c.control);
    std::string message;
    // If nothing is thrown the message stays empty, which matches no row and so fails the
    // comparison.
    test::captured_log([&] {
      try {
        update_lineage(environment_, client);
      } catch (const std::exception& e) {
        message = error_text(e);
      }
    });
    EXPECT_EQ(message, c.message) << c.label;
  }
}

TEST_F(Lineage, TheCoordinatorsFetchWarnsAndGoesOn) {
  fake_.site()->workbooks = {test::tableau_workbook_item("w1", "Rev", "p1")};
  fake_.site()->projects = {test::tableau_project_item("p1", "Finance")};
  // Replaces the workbooks answer from SetUp, so that w1, which the site now lists, reads t1.
  fake_.site()->graphql["workbooks"] = json::array({asset("Rev", "w1", {"t1"})});
  fake_.control({.route = "graphql:databaseServersConnection", .status = 500, .body = "{}"});
  test::RecordingSink sink;
  TableauCoordinator coordinator(model::Environment{}, std::nullopt, signed_in(sink));
  // The failed lineage must not throw out of update, unlike a direct call of update_lineage.
  coordinator.update();
  // One event that names the query and the cause, never the query's text.
  EXPECT_EQ(tableau_events<events::LineageUpdateFailed>(sink),
            (std::vector<events::LineageUpdateFailed>{
                {.error = "Metadata API query databaseServers: HTTP status server error (500 "
                          "Internal Server Error) for url (https://" +
                          fake_.server_name() + "/api/metadata/graphql)"}}));
  // The workbook that was fetched is kept although its lineage could not be read.
  EXPECT_EQ(coordinator.environment().workbooks.size(), 1u);

  fake_.clear_controls();
  coordinator.update();
  // Nothing of the failure carries over: the next update runs the lineage step again and fills in
  // the sources.
  EXPECT_EQ(coordinator.environment().workbooks.at("w1").sources,
            origins({kSf + "ANALYTICS/SALES/ORDERS"}));
}

}  // namespace
}  // namespace corbel::tableau::read
