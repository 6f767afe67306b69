/*
 * Sends a series of GraphQL queries to the Metadata API and turns the answers into cuals stored on
 * the environment's asset records. The work has two phases: reading collects raw answers and
 * errors in a LineageAnswers without touching the environment, and writing joins those answers and
 * fills the records. The join runs from an asset's table id to the table reference, then by
 * database id to a database name and server, and ends in one cual per table. The table queries are
 * therefore a precondition for everything else, while the asset kinds succeed or fail
 * independently. Asset records must already be in the environment when writing starts, since
 * answers are matched to them by luid.
 */
#include "tableau/read/lineage.hpp"

#include <algorithm>
#include <set>
#include <type_traits>

#include "common/error.hpp"
#include "common/http/response.hpp"
#include "common/logging.hpp"
#include "snowflake/account/cual.hpp"
#include "tableau/client/metadata_pages.hpp"
#include "tableau/log_targets.hpp"
#include "tableau/model/events.hpp"
#include "tableau/model/kind_table.hpp"
#include "tableau/model/table_name.hpp"
#include "tableau/read/list_reads.hpp"

namespace corbel::tableau::read {

namespace {

// A name part as `clean_table_name` renders it (double quotes doubled) back to the stored name.
std::string stored_name(std::string_view part) {
  // The added outer quotes make the part a quoted SQL identifier, so its doubled quotes are read
  // as single ones: a""b is passed as "a""b" and comes back as a"b.
  return snowflake::account::name_from_sql("\"" + std::string(part) + "\"");
}

// An empty list gives empty origins, so an asset answered without usable tables has its earlier
// lineage cleared when the result is assigned.
model::SourceOrigins origins_of(const std::vector<core::model::cual::Cual>& cuals) {
  model::SourceOrigins out;
  for (const auto& cual : cuals) out.insert(model::SourceOrigin{model::SourceOrigin::Other{cual}});
  return out;
}

// Walks the results rather than the records, so a record that no result names keeps the lineage it
// already had.
template <class Record, class Write>
void write_results(std::unordered_map<std::string, Record>& records,
                   const std::vector<AssetLineage>& results, Write&& write) {
  for (const auto& result : results) {
    auto found = records.find(result.luid);
    if (found != records.end()) write(found->second, result);
  }
}

}  // namespace

const LineageQuery kUnsupportedSqlTablesQuery{"customSQLTables",
                                              "filter: {isUnsupportedCustomSql: true}", "      id"};
const LineageQuery kDatabaseNamesQuery{"databases", "filter: {connectionType: \"snowflake\"}",
                                       "      id\n      name"};
// The id asked for here is matched against the same database id as the one from
// kDatabaseNamesQuery; a table needs an entry from both to get a cual.
const LineageQuery kDatabaseServersQuery{"databaseServers",
                                         "filter: {connectionType: \"snowflake\"}",
                                         "      connectionType\n      hostName\n      id"};
// No filter is given, so tables of every connection type may come back; those of other databases
// fall out in build_table_cual, where their database id is not found.
const LineageQuery kTableReferencesQuery{"databaseTables", "",
                                         "      fullName\n      id\n      database {\n        id\n"
                                         "      }"};

std::string LineageQuery::text() const {
  return client::connection_query(root, arguments, node_fields);
}

namespace {

// The fields asked of each asset of one kind.
std::string asset_reference_fields(std::string_view kind) {
  std::string fields = "      name\n      luid\n      upstreamTables {\n        id\n      }";
  // Only these two kinds are asked for downstreamTables; for the others the field is not in the
  // query at all.
  if (kind == "flows" || kind == "publishedDatasources") {
    fields += "\n      downstreamTables {\n        id\n      }";
  }
  return fields;
}

}  // namespace

std::string TEST_asset_references_query(std::string_view kind) {
  return client::connection_query(kind, "", asset_reference_fields(kind));
}

void drop_null_items(nlohmann::json& nodes, NullableFields nullable, NullTally& tally,
                     std::vector<std::string>* dropped_ids) {
  // With no nullable fields nothing could be dropped, so the array is left as it is instead of
  // being rebuilt.
  if (!nodes.is_array() || nullable.size() == 0) return;
  nlohmann::json kept = nlohmann::json::array();
  for (auto& item : nodes) {
    const std::string_view* null_field = nullptr;
    if (item.is_object()) {
      for (const auto& field : nullable) {
        const auto found = item.find(field);
        // A field that is absent does not count as null: the item is kept and left for the item
        // reader to judge. The first null field, in the order of `nullable`, is the one reported.
        if (found != item.end() && found->is_null()) {
          null_field = &field;
          break;
        }
      }
    }
    if (null_field == nullptr) {
      kept.push_back(std::move(item));
      continue;
    }
    std::string id;
    // The luid is preferred; an absent, non-string or empty one falls through to "id". If neither
    // serves, the item is still dropped and counted, with an empty example.
    for (const char* key : {"luid", "id"}) {
      const auto found = item.find(key);
      if (found != item.end() && found->is_string() &&
          !found->get_ref<const std::string&>().empty()) {
        id = found->get<std::string>();
        break;
      }
    }
    // Only the first dropped item sets the field and example. The caller passes the same tally for
    // each page, so the count covers the whole list. The id is copied here because it may be moved
    // out just below.
    if (tally.count++ == 0) {
      tally.field = std::string(*null_field);
      tally.example = id;
    }
    if (dropped_ids != nullptr && !id.empty()) dropped_ids->push_back(std::move(id));
  }
  nodes = std::move(kept);
}

void report_null_items(const NullTally& tally, std::string_view kind, diagnostics::Sink& sink) {
  if (tally.count == 0) return;
  events::emit(sink, events::NullLineageItemsSkipped{.kind = std::string(kind),
                                                     .field = tally.field,
                                                     .count = tally.count,
                                                     .example = tally.example});
}

namespace {

// Every node of one query's connection, read as T; named by its root field, since the text
// itself spans many lines and says nothing of the cause. An item with null in one of `nullable`,
// or one that cannot be read, is left out, the items of the whole query said once to `sink`.
template <class T, class F>
std::vector<T> run_graphql_query(const client::TableauRestClient& client, std::string_view root,
                                 std::string_view arguments, std::string_view node_fields,
                                 F&& read_item, NullableFields nullable = {}) {
  // Pages are gathered into one vector, and the tallies live outside the page callback so that
  // each query reports once, after its last page. If a page fails, the items already read are
  // discarded with the exception and no skip is reported.
  return with_context("Metadata API query " + std::string(root), [&] {
    std::vector<T> out;
    NullTally nulls;
    client::UnreadItems unread;
    try {
      client::read_connection(client, root, arguments, node_fields, [&](nlohmann::json& nodes) {
        // Nulls are taken out before the items are read, so they are reported as null items and
        // not as unreadable ones.
        drop_null_items(nodes, nullable, nulls);
        for (auto& item : client::read_answer_items<T>(nodes, read_item, unread)) {
          out.push_back(std::move(item));
        }
      });
    } catch (const std::exception&) {
      // The full query text goes only to the debug log; the rethrown error gets just the root
      // field's name as context.
      logging::debug(log_targets::kLineage, "failed Metadata API query {}: {}", root,
                     client::connection_query(root, arguments, node_fields));
      throw;
    }
    report_null_items(nulls, root, client.sink());
    report_unread(unread, root, client.sink());
    return out;
  });
}

template <class T, class F>
std::vector<T> run_graphql_query(const client::TableauRestClient& client, const LineageQuery& query,
                                 F&& read_item, NullableFields nullable = {}) {
  return run_graphql_query<T>(client, query.root, query.arguments, query.node_fields,
                              std::forward<F>(read_item), nullable);
}

}  // namespace

std::optional<core::model::cual::Cual> build_table_cual(const TableReference& table,
                                                        const LineageTables& tables,
                                                        diagnostics::Sink& sink) {
  // A table of a database that the filtered queries did not return ends here silently, as this is
  // the normal case for a source that is not Snowflake.
  auto database = tables.database_names.find(table.database_id);
  if (database == tables.database_names.end()) return std::nullopt;
  auto server = tables.servers.find(table.database_id);
  if (server == tables.servers.end()) return std::nullopt;
  if (server->second.connection_type != "snowflake") return std::nullopt;

  // A server without a host name still yields a cual, under a fixed placeholder host. All trailing
  // slashes are removed, so that "host//" and "host" lead to the same cual.
  std::string host = server->second.host_name.empty()
                         ? std::string("NO_HOSTNAME")
                         : snowflake::account::host_from_server_name(server->second.host_name);
  while (host.ends_with('/')) host.pop_back();

  const model::CleanedTableName cleaned = model::clean_table_name(table.full_name);
  if (!cleaned.ok()) {
    events::emit(
        sink, events::TableNameUnreadable{.full_name = table.full_name, .error = cleaned.error()});
    return std::nullopt;
  }
  std::vector<std::string> names;
  const auto& parts = cleaned.parts();
  // Two parts lack the database, so its name comes from the databases query, used as it is because
  // it is not SQL text: PUBLIC and ORDERS in database SALES give SALES, PUBLIC, ORDERS. With three
  // parts the name's own first part is used instead. Any other number cannot be placed and is
  // reported with its count.
  if (parts.size() == 2) {
    names = {database->second, stored_name(parts[0]), stored_name(parts[1])};
  } else if (parts.size() == 3) {
    names = {stored_name(parts[0]), stored_name(parts[1]), stored_name(parts[2])};
  } else {
    events::emit(sink,
                 events::TableNameIncomplete{.full_name = table.full_name, .parts = parts.size()});
    return std::nullopt;
  }
  try {
    return core::model::cual::Cual(snowflake::account::cual_text(host, names));
  } catch (const std::exception& e) {
    // Only a host name that cannot stand in a cual gets here.
    events::emit(sink, events::TableCualFailed{.full_name = table.full_name,
                                               .host = server->second.host_name,
                                               .error = error_text(e)});
    return std::nullopt;
  }
}

AssetLineage resolve_table_references(const client::AssetReferencesResponse& asset,
                                      const LineageTables& tables, diagnostics::Sink& sink) {
  // This only reports; it removes nothing from the lists. Each list is walked on its own, so a
  // table id present in both is said twice.
  for (const auto* list : {&asset.upstream_tables, &asset.downstream_tables}) {
    for (const auto& table : *list) {
      if (tables.unsupported.contains(table.id)) {
        events::emit(sink, events::UnsupportedSqlReferenced{.asset_name = asset.name});
      }
    }
  }
  // Looks ids up in `table_cuals`, which must be filled before this is called; otherwise every
  // reference is dropped. Order and repeats of the ids are kept.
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

namespace {

// Whether a failed query of `kind` says the site has no such root field: metrics and lenses are
// retired on current sites.
bool retired_kind(model::TableauAssetType type, std::string_view kind,
                  const std::exception_ptr& error) {
  // Only kinds marked as retirable can be excused; for the rest an undefined field stays an error.
  // The GraphQL errors are searched for through the chain of causes because run_graphql_query
  // wraps them in context. The field looked for is the connection's name, such as
  // "lensesConnection" for "lenses".
  if (!model::kind_row(type).may_be_retired) return false;
  const auto errors = find_in_chain<client::MetadataErrors>(error);
  return errors && client::names_undefined_field(*errors, std::string(kind) + "Connection");
}

}  // namespace

LineageAnswers read_lineage(const client::TableauRestClient& client) {
  LineageAnswers answers;
  try {
    auto& tables = answers.tables;
    for (const auto& item : run_graphql_query<client::IdField>(
             client, kUnsupportedSqlTablesQuery,
             [](const nlohmann::json& j) { return client::read_id_field(j); })) {
      tables.unsupported.insert(item.id);
    }
    for (auto& item : run_graphql_query<client::DatabaseResponse>(
             client, kDatabaseNamesQuery,
             [](const nlohmann::json& j) { return client::read_database(j); })) {
      tables.database_names.insert_or_assign(item.id, std::move(item.name));
    }
    // A server with a null host name or connection type is left out, and the tables of its
    // database then get no cual.
    for (auto& item : run_graphql_query<client::DatabaseServersResponse>(
             client, kDatabaseServersQuery,
             [](const nlohmann::json& j) { return client::read_database_server(j); },
             {"hostName", "connectionType"})) {
      tables.servers.insert_or_assign(
          item.id, DatabaseServer{std::move(item.host_name), std::move(item.connection_type)});
    }
    std::size_t unnamed = 0;
    std::string unnamed_example;
    for (auto& item : run_graphql_query<client::DatabaseTablesResponse>(
             client, kTableReferencesQuery,
             [](const nlohmann::json& j) { return client::read_database_table(j); })) {
      // Both values are needed later, the name for the parts and the database id for the join. The
      // table's id is kept as the example for the single event sent after the loop.
      if (item.full_name.empty() || item.database.id.empty()) {
        if (unnamed++ == 0) unnamed_example = item.id;
        continue;
      }
      tables.tables.insert_or_assign(
          item.id, TableReference{std::move(item.full_name), std::move(item.database.id)});
    }
    if (unnamed > 0) {
      events::emit(client.sink(),
                   events::UnnamedTablesSkipped{.count = unnamed, .example = unnamed_example});
    }
    // Set only after the last of the four queries, so a failure in any of them leaves it false and
    // the writing step ignores the partly filled collections.
    answers.tables_read = true;
  } catch (...) {
    // Returns before the asset queries, since their table ids could not be resolved without the
    // tables.
    answers.errors.push_back(std::current_exception());
    return answers;
  }
  for (std::size_t kind = 0; kind < kAssetKinds.size(); ++kind) {
    const std::string_view name = kAssetKinds[kind];
    try {
      // An asset with a null in one of these fields is left out entirely, so its record keeps its
      // earlier lineage instead of being overwritten with an incomplete one. Naming
      // downstreamTables does no harm for kinds not asked for it, as an absent field is not a
      // null.
      answers.assets[kind] = run_graphql_query<client::AssetReferencesResponse>(
          client, name, "", asset_reference_fields(name),
          [](const nlohmann::json& j) { return client::read_asset_references(j); },
          {"name", "upstreamTables", "downstreamTables"});
    } catch (...) {
      // A retired kind leaves its slot empty and adds no error, so the run still counts as
      // successful.
      if (retired_kind(kLineageKinds[kind], name, std::current_exception())) {
        events::emit(client.sink(), events::LineageKindRetired{.kind = std::string(name)});
        continue;
      }
      answers.errors.push_back(std::current_exception());
    }
  }
  return answers;
}

std::vector<std::exception_ptr> write_lineage_answers(model::Environment& environment,
                                                      LineageAnswers answers,
                                                      diagnostics::Sink& sink) {
  // Without the tables no cual can be made, so the environment is left untouched and only the
  // errors are returned.
  if (answers.tables_read) {
    auto& tables = answers.tables;
    // All cuals are made before any asset is resolved, because `results` looks them up. Each table
    // is converted once, so a name that cannot be read is reported once however many assets refer
    // to it.
    for (const auto& [id, table] : tables.tables) {
      if (auto cual = build_table_cual(table, tables, sink)) tables.table_cuals.emplace(id, *cual);
    }
    // Dereferences the kind's answers without a check; the loop below calls it only after testing
    // that they are present.
    auto results = [&](std::size_t kind) {
      std::vector<AssetLineage> out;
      out.reserve(answers.assets[kind]->size());
      for (const auto& asset : *answers.assets[kind]) {
        out.push_back(resolve_table_references(asset, tables, sink));
      }
      return out;
    };
    // A record takes what it reads as its `sources`, or (a flow) its `derived_from` and what it
    // writes as its `derived_to`.
    auto lineage = [](auto& record, const AssetLineage& result) {
      // The presence of `derived_to` in the record type picks the branch at compile time, so one
      // lambda serves flows and the other kinds.
      if constexpr (requires { record.derived_to; }) {
        record.derived_from = origins_of(result.upstream);
        record.derived_to = origins_of(result.downstream);
      } else {
        record.sources = origins_of(result.upstream);
      }
    };
    // In the order of the queries, for the kinds whose queries answered.
    for (std::size_t kind = 0; kind < kLineageKinds.size(); ++kind) {
      if (!answers.assets[kind]) continue;
      model::visit_kind(kLineageKinds[kind], [&](const auto& of_kind) {
        using Record = typename std::decay_t<decltype(of_kind)>::RecordType;
        // The visitor is compiled for the record types visit_kind may pass, so this test keeps the
        // write from being instantiated for records without lineage fields.
        if constexpr (
            requires(Record r) { r.sources; } || requires(Record r) { r.derived_to; }) {
          write_results(environment.*of_kind.records, results(kind), lineage);
        }
      });
    }
  }
  // A member of a parameter is not moved implicitly on return; without std::move the vector would
  // be copied.
  return std::move(answers.errors);
}

void write_lineage(model::Environment& environment, LineageAnswers answers,
                   diagnostics::Sink& sink) {
  // Writing comes before the throw, so a caller that catches the error has an environment already
  // updated with what the other queries gave. Errors after the first are not passed on.
  const auto errors = write_lineage_answers(environment, std::move(answers), sink);
  if (!errors.empty()) std::rethrow_exception(errors.front());
}

void update_lineage(model::Environment& environment, const client::TableauRestClient& client) {
  write_lineage(environment, read_lineage(client), client.sink());
}

}  // namespace corbel::tableau::read
