// Records of the Metadata API's answers: workbooks and lineage lists.

#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/error_messages.hpp"
#include "tableau/read/data_from_answers.hpp"

namespace corbel::tableau::read {
namespace {

using nlohmann::json;

// A complete answer that the tests vary one field at a time. The extra key in owner has to be
// ignored.
const json kWorkbookJson = json::parse(
    R"({"updatedAt": "2024-01-01T00:00:00Z", "name": "Book", "luid": "w1", "owner": {"luid": "u1", "x": 1}, "projectLuid": "p1", "projectName": "Finance", "embeddedDatasources": [{"id": "e1", "name": "emb"}]})");

// The item is taken by value, so the shared constant stays as it is for the other cases. A key
// that is already there is overwritten.
json with_field(json item, const std::string& key, json value) {
  item[key] = std::move(value);
  return item;
}

TEST(MetadataAnswers, Workbooks) {
  const auto w = workbook_from_graphql(kWorkbookJson);
  EXPECT_EQ(w, (model::Workbook{.id = "w1",
                                .name = "Book",
                                .owner_id = "u1",
                                .project_id = "p1",
                                .has_embedded_sources = true,
                                .sources = {},
                                .updated_at = "2024-01-01T00:00:00Z",
                                .permissions = {}}));
  // Only the exact name "Personal Space" clears the project id. With other case or a trailing
  // space, as in the next two checks, p1 stays.
  EXPECT_EQ(
      workbook_from_graphql(with_field(kWorkbookJson, "projectName", "Personal Space")).project_id,
      "");
  EXPECT_EQ(
      workbook_from_graphql(with_field(kWorkbookJson, "projectName", "personal space")).project_id,
      "p1");
  EXPECT_EQ(
      workbook_from_graphql(with_field(kWorkbookJson, "projectName", "Personal Space ")).project_id,
      "p1");
  // The flag follows from whether the list has entries, so an empty list gives false.
  EXPECT_FALSE(
      workbook_from_graphql(with_field(kWorkbookJson, "embeddedDatasources", json::array()))
          .has_embedded_sources);
  // The time is passed on as text, and an empty one is not refused.
  EXPECT_EQ(workbook_from_graphql(with_field(kWorkbookJson, "updatedAt", "")).updated_at, "");
}

TEST(MetadataAnswers, LineageLists) {
  // The reader function is applied to each element of the list. The name inside database is an
  // extra key and is ignored.
  const auto tables = client::read_answer_list<client::DatabaseTablesResponse>(
      json::parse(R"([{"fullName": "S.T", "id": "t1", "database": {"id": "db1", "name": "x"}}])"),
      [](const json& j) { return client::read_database_table(j); });
  EXPECT_EQ(tables, (std::vector<client::DatabaseTablesResponse>{
                        {.full_name = "S.T", .id = "t1", .database = {.id = "db1"}}}));
  // An empty host is a valid answer here, while a null one is an error, as the cases below show.
  EXPECT_EQ(client::read_database_server(
                json::parse(R"({"connectionType": "snowflake", "hostName": "", "id": "s1"})")),
            (client::DatabaseServersResponse{
                .connection_type = "snowflake", .host_name = "", .id = "s1"}));
  // A record may also come as an array, with its fields told apart by position: here the id, then
  // the name.
  EXPECT_EQ(client::read_database(json::parse(R"(["db1", "DB"])")),
            (client::DatabaseResponse{.id = "db1", .name = "DB"}));
  // The downstreamTables key may be missing and then reads as an empty list.
  const auto refs = client::read_asset_references(
      json::parse(R"({"name": "A", "luid": "a1", "upstreamTables": [{"id": "t1"}]})"));
  EXPECT_EQ(refs.upstream_tables, (std::vector<client::IdField>{{.id = "t1"}}));
  EXPECT_TRUE(refs.downstream_tables.empty());
  // The array form may stop before the downstream tables.
  EXPECT_EQ(client::read_asset_references(json::parse(R"(["A", "a1", [], [{"id": "t2"}]])"))
                .downstream_tables,
            (std::vector<client::IdField>{{.id = "t2"}}));
  EXPECT_TRUE(
      client::read_asset_references(json::parse(R"(["A", "a1", []])")).downstream_tables.empty());
  EXPECT_TRUE(client::read_answer_list<client::IdField>(json::array(), [](const json& j) {
                return client::read_id_field(j);
              }).empty());
}

TEST(MetadataAnswers, ReaderErrors) {
  // Each case pairs a call with its complete chain of messages, outermost first. Workbook errors
  // carry a context above the cause, while the client readers give the cause alone.
  const std::vector<std::pair<std::function<void()>, std::vector<std::string>>> cases = {
      {[] { workbook_from_graphql(with_field(kWorkbookJson, "luid", nullptr)); },
       {"parsing workbook information", "invalid type: null, expected a string"}},
      {[] { workbook_from_graphql(with_field(kWorkbookJson, "owner", json::object())); },
       {"parsing workbook information", "missing field `luid`"}},
      {[] {
         // An entry of the embedded datasources must have a name, so a list with an incomplete
         // entry fails the whole workbook.
         workbook_from_graphql(
             with_field(kWorkbookJson, "embeddedDatasources", json::parse(R"([{"id": 1}])")));
       },
       {"parsing workbook information", "missing field `name`"}},
      {[] { workbook_from_graphql(json::parse(R"(["Book", "w1"])")); },
       {"parsing workbook information",
        "invalid length 2, expected struct WorkbookInfo with 7 elements"}},
      {[] {
         // Leaving the key out is allowed, but an explicit null is not.
         client::read_asset_references(json::parse(
             R"({"name": "A", "luid": "a1", "upstreamTables": [], "downstreamTables": null})"));
       },
       {"invalid type: null, expected a sequence"}},
      {[] { client::read_asset_references(json::parse(R"(["A", "a1"])")); },
       {"invalid length 2, expected struct AssetReferencesResponse with 4 elements"}},
      {[] {
         client::read_database_server(
             json::parse(R"({"connectionType": "snowflake", "hostName": null, "id": "s1"})"));
       },
       {"invalid type: null, expected a string"}},
      {[] {
         // Both id and database are null. The message asks for a string, so it is the one for id.
         client::read_database_table(
             json::parse(R"({"fullName": "S.T", "id": null, "database": null})"));
       },
       {"invalid type: null, expected a string"}},
      {[] {
         client::read_answer_list<client::IdField>(
             json::object(), [](const json& j) { return client::read_id_field(j); });
       },
       {"invalid type: map, expected a sequence"}},
      {[] {
         // One bad element fails the whole list, even though the element before it could be read.
         client::read_answer_list<client::IdField>(
             json::parse(R"([{"id": "a"}, {"id": 2}])"),
             [](const json& j) { return client::read_id_field(j); });
       },
       {"invalid type: integer `2`, expected a string"}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // The cases have no labels, so the index tells which one failed.
    SCOPED_TRACE(i);
    EXPECT_EQ(test::error_messages(cases[i].first), cases[i].second);
  }
}

}  // namespace
}  // namespace corbel::tableau::read
