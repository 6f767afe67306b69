#include "tableau/read/lineage.hpp"

#include <algorithm>
#include <set>

#include "common/error.hpp"
#include "common/http/response.hpp"
#include "common/logging.hpp"
#include "core/model/snowflake_locator.hpp"
#include "tableau/model/table_name.hpp"

namespace corbel::tableau::read {

namespace {

constexpr std::string_view kTarget = "corbel_tableau::lineage";
constexpr std::string_view kAssetsTarget = "corbel_tableau::lineage::assets";

// A name part as `clean_table_name` renders it (double quotes doubled) back to the stored name.
std::string stored_name(std::string_view part) {
  return core::model::cual::snowflake_name_from_sql("\"" + std::string(part) + "\"");
}

model::SourceOrigins origins_of(const std::vector<core::model::cual::Cual>& cuals) {
  model::SourceOrigins out;
  for (const auto& cual : cuals) out.insert(model::SourceOrigin{model::SourceOrigin::Other{cual}});
  return out;
}

template <class Record, class Write>
void write_results(std::unordered_map<std::string, Record>& records,
                   const std::vector<AssetLineage>& results, Write&& write) {
  for (const auto& result : results) {
    auto found = records.find(result.luid);
    if (found != records.end()) write(found->second, result);
  }
}

}  // namespace

const std::string_view kUnsupportedSqlTablesQuery =
    "    \n        query Assets {\n            customSQLTables(filter:{isUnsupportedCustomSql: "
    "true}){\n              id\n            }\n          }\n    ";
const std::string_view kDatabaseNamesQuery =
    "\n            query servers {\n                databases(filter: {connectionType: "
    "\"snowflake\"}) {\n                  id\n                  name\n                }\n      "
    "      }\n            ";
const std::string_view kDatabaseServersQuery =
    "\n        query servers {\n            databaseServers(filter: {connectionType: "
    "\"snowflake\"}) {\n                connectionType\n                hostName\n           "
    "     id\n            }\n        }\n        ";
const std::string_view kTableReferencesQuery =
    "\n    query datbaseTables {\n        databaseTables {\n          fullName\n          id\n "
    "         database {\n            id\n          }\n        }\n      }\n    ";

std::string asset_references_query(std::string_view kind) {
  std::string query = "query Assets {\n                ";
  query += kind;
  query +=
      " {\n                    name\n                    luid\n                    "
      "upstreamTables {\n                      id\n                    }";
  if (kind == "flows" || kind == "publishedDatasources") {
    query +=
        "\n                        downstreamTables {\n                          id\n         "
        "               }";
  }
  query += "\n                  }\n                }";
  return query;
}

namespace {

// The messages a Metadata API answer gives for a failure, joined by "; ": those of its GraphQL
// "errors" list, or the "detail" (else "summary") of a REST-style "error" object; empty when
// the body has none.
std::string server_messages(const nlohmann::json& body) {
  std::vector<std::string> messages;
  if (!body.is_object()) return {};
  if (const auto errors = body.find("errors"); errors != body.end() && errors->is_array()) {
    for (const auto& error : *errors) {
      if (error.is_object() && error.contains("message") && error["message"].is_string()) {
        messages.push_back(error["message"].get<std::string>());
      }
    }
  }
  if (const auto error = body.find("error"); error != body.end() && error->is_object()) {
    for (const char* key : {"detail", "summary"}) {
      if (error->contains(key) && (*error)[key].is_string()) {
        messages.push_back((*error)[key].get<std::string>());
        break;
      }
    }
  }
  std::string out;
  for (const auto& message : messages) {
    if (!out.empty()) out += "; ";
    out += message;
  }
  // One line, whatever the server put in.
  std::replace_if(
      out.begin(), out.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
  return out;
}

// The answer of one query, sent once without paging. An error status fails with the status
// error followed by what the server said; an answer without "data" fails with the GraphQL
// errors it gives instead.
nlohmann::json query_answer(const client::TableauRestClient& client, const http::Request& request) {
  const http::Response response = client.send(request);
  if (response.status >= 400 && response.status <= 599) {
    std::string message = http::StatusError(response.status, response.url).what();
    const std::string said = server_messages(nlohmann::json::parse(response.body, nullptr, false));
    if (!said.empty()) message += ": " + said;
    throw Error(message);
  }
  nlohmann::json answer = response.json();
  if (!answer.is_object() || !answer.contains("data")) {
    const std::string said = server_messages(answer);
    throw Error(said.empty() ? "the answer holds no data" : "the answer holds no data: " + said);
  }
  return answer;
}

}  // namespace

template <class T, class F>
std::vector<T> run_graphql_query(const client::TableauRestClient& client, std::string_view query,
                                 const std::string& root, F&& read_item) {
  const auto request = client.build_graphql_request(query);
  // Named by its root field: the text itself spans many lines and says nothing of the cause.
  return with_context("Metadata API query " + root, [&] {
    try {
      const nlohmann::json answer = query_answer(client, request);
      const nlohmann::json list = client::get_json_from_path(answer, {"data", root}, false);
      return client::read_answer_list<T>(list, std::forward<F>(read_item));
    } catch (const std::exception&) {
      logging::debug(kTarget, "failed Metadata API query {}: {}", root, query);
      throw;
    }
  });
}

std::optional<core::model::cual::Cual> build_table_cual(const TableReference& table,
                                                        const LineageTables& tables) {
  auto database = tables.database_names.find(table.database_id);
  if (database == tables.database_names.end()) return std::nullopt;
  auto server = tables.servers.find(table.database_id);
  if (server == tables.servers.end()) return std::nullopt;
  if (server->second.connection_type != "snowflake") return std::nullopt;

  std::string host =
      server->second.host_name.empty()
          ? std::string("NO_HOSTNAME")
          : core::model::cual::snowflake_host_from_server_name(server->second.host_name);
  while (host.ends_with('/')) host.pop_back();

  const model::CleanedTableName cleaned = model::clean_table_name(table.full_name);
  if (!cleaned.ok()) {
    logging::warn(kTarget, "unable to clean table name ({}); skipping table: {}", table.full_name,
                  cleaned.error());
    return std::nullopt;
  }
  std::vector<std::string> names;
  const auto& parts = cleaned.parts();
  if (parts.size() == 2) {
    names = {database->second, stored_name(parts[0]), stored_name(parts[1])};
  } else if (parts.size() == 3) {
    names = {stored_name(parts[0]), stored_name(parts[1]), stored_name(parts[2])};
  } else {
    logging::warn(kTarget, "unable to clean table name ({}); skipping table", table.full_name);
    return std::nullopt;
  }
  try {
    return core::model::cual::Cual(core::model::cual::snowflake_locator_text(host, names));
  } catch (const std::exception& e) {
    // Only a host name that cannot stand in a locator gets here.
    logging::warn(kTarget,
                  "unable to build a locator for table ({}) on host {}; skipping table: {}",
                  table.full_name, server->second.host_name, error_text(e));
    return std::nullopt;
  }
}

AssetLineage resolve_table_references(const client::AssetReferencesResponse& asset,
                                      const LineageTables& tables) {
  for (const auto* list : {&asset.upstream_tables, &asset.downstream_tables}) {
    for (const auto& table : *list) {
      if (tables.unsupported.contains(table.id)) {
        logging::warn(kAssetsTarget, "{} contains unsupported SQL: lineage may be incomplete",
                      asset.name);
      }
    }
  }
  auto cuals = [&](const std::vector<client::IdField>& ids) {
    std::vector<core::model::cual::Cual> out;
    for (const auto& table : ids) {
      auto found = tables.table_cuals.find(table.id);
      if (found != tables.table_cuals.end()) out.push_back(found->second);
    }
    return out;
  };
  return {.luid = asset.luid,
          .upstream = cuals(asset.upstream_tables),
          .downstream = cuals(asset.downstream_tables)};
}

LineageAnswers read_lineage(const client::TableauRestClient& client) {
  LineageAnswers answers;
  try {
    auto& tables = answers.tables;
    for (const auto& item : run_graphql_query<client::IdField>(
             client, kUnsupportedSqlTablesQuery, "customSQLTables",
             [](const nlohmann::json& j) { return client::read_id_field(j); })) {
      tables.unsupported.insert(item.id);
    }
    for (auto& item : run_graphql_query<client::DatabaseResponse>(
             client, kDatabaseNamesQuery, "databases",
             [](const nlohmann::json& j) { return client::read_database(j); })) {
      tables.database_names.insert_or_assign(item.id, std::move(item.name));
    }
    for (auto& item : run_graphql_query<client::DatabaseServersResponse>(
             client, kDatabaseServersQuery, "databaseServers",
             [](const nlohmann::json& j) { return client::read_database_server(j); })) {
      tables.servers.insert_or_assign(
          item.id, DatabaseServer{std::move(item.host_name), std::move(item.connection_type)});
    }
    for (auto& item : run_graphql_query<client::DatabaseTablesResponse>(
             client, kTableReferencesQuery, "databaseTables",
             [](const nlohmann::json& j) { return client::read_database_table(j); })) {
      tables.tables.insert_or_assign(
          item.id, TableReference{std::move(item.full_name), std::move(item.database.id)});
    }
    answers.tables_read = true;
    for (const std::string_view kind : kAssetKinds) {
      answers.assets.push_back(run_graphql_query<client::AssetReferencesResponse>(
          client, asset_references_query(kind), std::string(kind),
          [](const nlohmann::json& j) { return client::read_asset_references(j); }));
    }
  } catch (...) {
    answers.error = std::current_exception();
  }
  return answers;
}

void write_lineage(model::Environment& environment, LineageAnswers answers) {
  if (answers.tables_read) {
    auto& tables = answers.tables;
    for (const auto& [id, table] : tables.tables) {
      if (auto cual = build_table_cual(table, tables)) tables.table_cuals.emplace(id, *cual);
    }
    auto results = [&](std::size_t kind) {
      std::vector<AssetLineage> out;
      out.reserve(answers.assets[kind].size());
      for (const auto& asset : answers.assets[kind]) {
        out.push_back(resolve_table_references(asset, tables));
      }
      return out;
    };
    auto sources = [](auto& record, const AssetLineage& result) {
      record.sources = origins_of(result.upstream);
    };
    // In the order of kAssetKinds, as far as the queries answered.
    const std::size_t read = answers.assets.size();
    if (read > 0) write_results(environment.workbooks, results(0), sources);
    if (read > 1) write_results(environment.metrics, results(1), sources);
    if (read > 2) {
      write_results(environment.flows, results(2), [](model::Flow& flow, const AssetLineage& r) {
        flow.derived_from = origins_of(r.upstream);
        flow.derived_to = origins_of(r.downstream);
      });
    }
    if (read > 3) write_results(environment.datasources, results(3), sources);
    if (read > 4) write_results(environment.lenses, results(4), sources);
  }
  if (answers.error) std::rethrow_exception(answers.error);
}

void update_lineage(model::Environment& environment, const client::TableauRestClient& client) {
  write_lineage(environment, read_lineage(client));
}

}  // namespace corbel::tableau::read
