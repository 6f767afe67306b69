#pragma once
// Table lineage of a Tableau site: which Snowflake tables each workbook, metric, flow, published
// data source and lens reads (and, for flows, writes), from the Metadata API. Each table on a
// Snowflake server becomes a locator from the shared Snowflake locator writer, so it is the same
// graph node as the table the Snowflake connector lists, and goes into the environment's records
// as an `Other` origin: `sources` of workbooks, metrics, data sources and lenses, `derived_from`
// and `derived_to` of flows.
//
// The queries run one after another; the first that fails ends the run with its error, and what
// was written by then stays. That error names the query by its root field ("Metadata API query
// databaseServers") over its cause on one line: the status error and what the server said, or the
// GraphQL errors of an answer without data. A table whose name cannot be read is skipped with a
// warning; a reference to a table without a locator, or an answer for an asset the environment does
// not hold, is dropped silently.

#include <array>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/model/cual.hpp"
#include "tableau/client/metadata_answers.hpp"
#include "tableau/client/rest_client.hpp"
#include "tableau/model/environment.hpp"

namespace corbel::tableau::read {

// The query texts, sent exactly so.
extern const std::string_view kUnsupportedSqlTablesQuery;  // root field customSQLTables
extern const std::string_view kDatabaseNamesQuery;         // databases
extern const std::string_view kDatabaseServersQuery;       // databaseServers
extern const std::string_view kTableReferencesQuery;       // databaseTables

// The query of one asset kind's upstream (and, for flows and published data sources,
// downstream) tables.
std::string asset_references_query(std::string_view kind);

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
  std::unordered_map<std::string, core::model::cual::Cual> table_cuals;  // table id -> locator
};

// The locator of one table, or none (with a warning when its name cannot be read).
std::optional<core::model::cual::Cual> build_table_cual(const TableReference& table,
                                                        const LineageTables& tables);

struct AssetLineage {
  std::string luid;
  std::vector<core::model::cual::Cual> upstream;
  std::vector<core::model::cual::Cual> downstream;
};

// One asset's references as locators; warns once for every unsupported custom SQL table.
AssetLineage resolve_table_references(const client::AssetReferencesResponse& asset,
                                      const LineageTables& tables);

// The asset kinds whose references are asked for, in the order of their queries.
inline constexpr std::array<std::string_view, 5> kAssetKinds = {"workbooks", "metrics", "flows",
                                                                "publishedDatasources", "lenses"};

// What the queries of one run answered, up to the first that failed.
struct LineageAnswers {
  // The custom SQL tables, databases, servers and tables; `table_cuals` stays empty (the locators
  // are made when the answers are written).
  LineageTables tables{};
  // Whether all four of those queries answered.
  bool tables_read = false;
  // The references of each asset kind of kAssetKinds that answered, in that order.
  std::vector<std::vector<client::AssetReferencesResponse>> assets{};
  // The first failed query's error, or none.
  std::exception_ptr error{};
};

// Sends the queries one after another and keeps their answers, stopping at the first that fails
// (its error goes into `error`, never out). It reads no environment and writes none, so it can run
// while the environment is being filled in.
LineageAnswers read_lineage(const client::TableauRestClient& client);

// Writes what the answers hold into `environment` (tables that cannot be read are warned about
// here), then throws the failed query's error, if any: what the earlier queries gave stays.
void write_lineage(model::Environment& environment, LineageAnswers answers);

// The whole step over `environment`: read_lineage, then write_lineage.
void update_lineage(model::Environment& environment, const client::TableauRestClient& client);

}  // namespace corbel::tableau::read
