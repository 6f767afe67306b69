#pragma once
// Table lineage of a Tableau site: which Snowflake tables each workbook, metric, flow, published
// data source and lens reads (and, for flows, writes), from the Metadata API. Each table on a
// Snowflake server becomes a cual from the shared Snowflake cual writer, so it is the same
// graph node as the table the Snowflake connector lists, and goes into the environment's records
// as an `Other` origin: `sources` of workbooks, metrics, data sources and lenses, `derived_from`
// and `derived_to` of flows.
//
// The queries run one after another, each through the paged connection form of
// client/metadata_pages.hpp. A failure of one of the four table queries (custom SQL tables,
// databases, servers, tables) ends the run; a failure of one asset kind's query leaves that kind
// out and the others still run. Each error names its query by its root field ("Metadata API
// query databaseServers") over its cause on one line: the status error and what the server said,
// or the GraphQL errors of the answer (an answer with errors beside its data is not taken, as
// its data may be partial). A site that no longer has metrics or lenses (a GraphQL error that
// the root field is undefined) has that kind's lineage skipped, said once. An item of a query that
// holds null where the schema allows it, or that cannot be read, is left out with its lineage,
// said once for the query (events::NullLineageItemsSkipped, UnreadItemsSkipped). A table without a
// name or a database is skipped, all such tables counted in one event; a table whose name cannot
// be read is skipped, said for each; a reference to a table without a cual, or an answer for
// an asset the environment does not hold, is dropped silently. What is skipped is said to the
// client's sink while reading, and to the given sink while writing.

#include <array>
#include <cstddef>
#include <exception>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "common/diagnostics.hpp"
#include "core/model/cual.hpp"
#include "tableau/client/metadata_answers.hpp"
#include "tableau/client/rest_client.hpp"
#include "tableau/model/environment.hpp"
#include "tableau/model/kind_table.hpp"

namespace corbel::tableau::read {

// The fields whose null (which the Metadata API's schema allows: it gives null for content the
// signed-in user may not see) leaves an item of a list out.
using NullableFields = std::initializer_list<std::string_view>;

// The items left out of one list for a null field: how many, the first one's field and id.
struct NullTally {
  std::size_t count = 0;
  std::string field;
  std::string example;
};

// Takes the items that hold null in one of `nullable` out of `nodes` (an array; anything else is
// left for the list reader to refuse), counting them in `tally`; `dropped_ids`, when given,
// receives the "luid" (or "id") of each.
void drop_null_items(nlohmann::json& nodes, NullableFields nullable, NullTally& tally,
                     std::vector<std::string>* dropped_ids = nullptr);

// Says the items of the list `kind` left out for a null, once for the list
// (events::NullLineageItemsSkipped).
void report_null_items(const NullTally& tally, std::string_view kind, diagnostics::Sink& sink);

// One table query: the connection's root field, its filter and the fields of each node.
struct LineageQuery {
  std::string_view root;
  std::string_view arguments;
  std::string_view node_fields;
  // The query's text (client::connection_query).
  std::string text() const;
};
extern const LineageQuery kUnsupportedSqlTablesQuery;  // root field customSQLTables
extern const LineageQuery kDatabaseNamesQuery;         // databases
extern const LineageQuery kDatabaseServersQuery;       // databaseServers
extern const LineageQuery kTableReferencesQuery;       // databaseTables

// The query text of one asset kind's upstream (and, for flows and published data sources,
// downstream) tables.
std::string TEST_asset_references_query(std::string_view kind);

struct TableReference {
  std::string full_name;
  std::string database_id;
};
struct DatabaseServer {
  std::string host_name;
  std::string connection_type;
};

// The working collections of one run.
struct LineageTables {
  std::unordered_set<std::string> unsupported;                           // custom SQL table ids
  std::unordered_map<std::string, std::string> database_names;           // database id -> name
  std::unordered_map<std::string, DatabaseServer> servers;               // database id -> server
  std::unordered_map<std::string, TableReference> tables;                // table id -> reference
  std::unordered_map<std::string, core::model::cual::Cual> table_cuals;  // table id -> cual
};

// The cual of one table, or none (said to `sink` when its name cannot be read or its host
// cannot stand in a cual).
std::optional<core::model::cual::Cual> build_table_cual(const TableReference& table,
                                                        const LineageTables& tables,
                                                        diagnostics::Sink& sink);

struct AssetLineage {
  std::string luid;
  std::vector<core::model::cual::Cual> upstream;
  std::vector<core::model::cual::Cual> downstream;
};

// One asset's references as cuals; says to `sink` once for every unsupported custom SQL table.
AssetLineage resolve_table_references(const client::AssetReferencesResponse& asset,
                                      const LineageTables& tables, diagnostics::Sink& sink);

// The kinds whose references are asked for, in the order of their queries: every kind with a
// Metadata API name (kind_table.hpp).
inline constexpr std::array kLineageKinds = {
    model::TableauAssetType::Workbook, model::TableauAssetType::Metric,
    model::TableauAssetType::Flow, model::TableauAssetType::Datasource,
    model::TableauAssetType::Lens};
static_assert(
    [] {
      std::size_t named = 0;
      for (const auto& row : model::kKindRows) named += row.metadata_name.empty() ? 0 : 1;
      for (const auto type : kLineageKinds) {
        if (model::kind_row(type).metadata_name.empty()) return false;
      }
      return named == kLineageKinds.size();
    }(),
    "every kind with a Metadata API name has its place in the lineage queries");

// Their root fields in the Metadata API, in the same order.
inline constexpr std::array<std::string_view, kLineageKinds.size()> kAssetKinds = [] {
  std::array<std::string_view, kLineageKinds.size()> names{};
  for (std::size_t i = 0; i < names.size(); ++i) {
    names[i] = model::kind_row(kLineageKinds[i]).metadata_name;
  }
  return names;
}();

// What the queries of one run answered.
struct LineageAnswers {
  // The custom SQL tables, databases, servers and tables; `table_cuals` stays empty (the cuals
  // are made when the answers are written).
  LineageTables tables{};
  // Whether all four of those queries answered.
  bool tables_read = false;
  // The references of each asset kind of kAssetKinds, in that order; none for a kind whose query
  // failed, was skipped or was not sent.
  std::array<std::optional<std::vector<client::AssetReferencesResponse>>, kAssetKinds.size()>
      assets{};
  // The failed queries' errors, in the order sent.
  std::vector<std::exception_ptr> errors{};
};

// Sends the queries one after another and keeps their answers (the errors go into `errors`,
// never out). It reads no environment and writes none, so it can run while the environment is
// being filled in.
LineageAnswers read_lineage(const client::TableauRestClient& client);

// Writes what the answers hold into `environment` (tables that cannot be read are said to `sink`
// here) and gives the failed queries' errors: what the other queries gave is written.
std::vector<std::exception_ptr> write_lineage_answers(model::Environment& environment,
                                                      LineageAnswers answers,
                                                      diagnostics::Sink& sink);

// write_lineage_answers, then throws the first failed query's error, if any.
void write_lineage(model::Environment& environment, LineageAnswers answers,
                   diagnostics::Sink& sink);

// The whole step over `environment`: read_lineage, then write_lineage, saying to the client's
// sink.
void update_lineage(model::Environment& environment, const client::TableauRestClient& client);

}  // namespace corbel::tableau::read
