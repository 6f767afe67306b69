#pragma once
// The reads of a fetch: each statement that reads the account's state, the decoding of its
// answer into typed rows, and both phases of a fetch over one connector's client and settings.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "common/diagnostics.hpp"
#include "common/error.hpp"
#include "core/connectors/connector.hpp"
#include "snowflake/client/rest_client.hpp"
#include "snowflake/model/fetched_rows.hpp"
#include "snowflake/model/rows.hpp"
#include "snowflake/read/shared_rows.hpp"
#include "snowflake/read/skipped_rows.hpp"
#include "snowflake/settings.hpp"

namespace corbel::snowflake::read {

// Listing reads that run together, detail reads in flight during a fetch.
inline constexpr std::size_t kListingReads = 4;
inline constexpr std::size_t kDetailReadsInFlight = 20;

// The most rows one answer to SHOW SCHEMAS or SHOW OBJECTS holds; a listing that fills a page is
// read on with LIMIT ... FROM '<the last name>' until a page holds fewer.
inline constexpr std::size_t kShowPageRows = 10000;
// Partitions of one statement's result that are read; a result in more fails its statement, as
// a listing that would not fit in memory anyway.
inline constexpr std::size_t kMaxPartitions = 1000;

inline constexpr const char* kStandardGrantsStatement =
    "select * from snowflake.account_usage.grants_to_roles where deleted_on is null and "
    "granted_on in ('TABLE', 'DATABASE', 'SCHEMA', 'VIEW');";

// A statement refused because an object it names does not exist (see
// client::says_object_missing): for a detail read, an object dropped since it was listed.
class ObjectGone : public Error {
 public:
  using Error::Error;
};

// The reads of one connector. It refers to the connector's client and settings, so it lives no
// longer than the connector it was made for.
class Reader {
 public:
  // What the reads say goes to `sink` (events::Event), which may be called from the fetch's
  // worker threads.
  Reader(const client::SnowflakeRestClient& client, const Settings& settings,
         core::connectors::ConnectorClient client_kind, diagnostics::Sink& sink)
      : client_(client), settings_(settings), client_kind_(client_kind), sink_(sink) {}

  // Runs a statement to the end and decodes the answer's rows (all partitions) as T. The start of
  // the answer to the privilege-grants listing is logged at debug level. A statement refused for
  // naming an object that does not exist fails with ObjectGone, logged at debug level only (the
  // fetch decides what it means); any other failure is said as events::StatementRunFailed.
  template <class T>
  std::vector<T> query_rows(const std::string& statement) const;

  // Listing reads: replace the target on success, leave it alone on failure.
  void get_users(std::vector<model::SnowflakeUser>& target) const;
  void get_roles(std::vector<model::SnowflakeRole>& target) const;
  void get_databases(std::vector<model::SnowflakeDatabase>& target) const;
  void get_schemas(std::vector<model::SnowflakeSchema>& target) const;
  // Detail reads: append one block to the shared list on success.
  // Objects of a kind other than TABLE and VIEW are left out and counted in `skipped` by kind;
  // without `skipped`, one events::ObjectsOfKindSkipped per kind is said at once.
  void get_objects_in_schema(const model::SnowflakeSchema& schema,
                             const SharedRowsHandle<model::SnowflakeObject>& target,
                             const SkippedRowsHandle& skipped = nullptr) const;
  // Only grants to account roles (GRANTED_TO "ROLE" or "ACCOUNT ROLE") and to users ("USER")
  // are kept; the others are counted in one events::OtherGranteeGrantsSkipped per grantee kind,
  // which says whether none of the view's rows was kept.
  void get_standard_grants(const SharedRowsHandle<model::StandardGrant>& target) const;
  void get_grants_of_role(const model::SnowflakeRole& role,
                          const SharedRowsHandle<model::RoleGrant>& target) const;
  void get_future_grants_in_schema(const model::SnowflakeSchema& schema,
                                   const SharedRowsHandle<model::FutureGrant>& target) const;
  void get_future_grants_in_database(const model::SnowflakeDatabase& database,
                                     const SharedRowsHandle<model::FutureGrant>& target) const;

  // Both phases of a fetch: the four listings together, then every detail read with at most 20
  // in flight. A failed read is said (events::ReadFailed) and left out; this never fails. A
  // schema, role or database whose detail read is refused as missing (dropped since the listing)
  // is left out of the rows with what refers to it, with one events::ObjectsVanished per kind (see
  // VanishedObjects); it is no failed read.
  model::FetchedRows fetch_rows() const;

 private:
  // Rows of a SHOW listing, page after page: `first` and then `next(<last name>)` until a page
  // holds fewer than kShowPageRows rows.
  template <class T, class Next>
  std::vector<T> query_pages(const std::string& first, Next next) const;

  const client::SnowflakeRestClient& client_;
  const Settings& settings_;
  core::connectors::ConnectorClient client_kind_;
  diagnostics::Sink& sink_;
};

// Reads partition `partition` (1 and up) of the result of the statement with handle `handle`.
using PartitionReader =
    std::function<std::string(const std::string& handle, std::size_t partition)>;

// The rows, as T, of a statement's answer `body` and of the further partitions it lists, read
// with `read_partition` (at most kMaxPartitions). What Reader::query_rows does once the statement
// has answered. An answer that cannot be decoded is said to `sink` (events::AnswerUndecodable)
// before its error is thrown; a row that cannot be read (not a list of texts or nulls, or not
// one of T) is left out, the answer's such rows, of all its partitions, said once
// (events::UnreadRowsSkipped).
template <class T>
std::vector<T> rows_of_answer(const std::string& body, const std::string& statement,
                              const PartitionReader& read_partition,
                              diagnostics::Sink& sink = diagnostics::silent());

// The statements of the per-row reads. The paged forms read on after the row named `after`.
std::string objects_in_schema_statement(const model::SnowflakeSchema& schema);
std::string objects_in_schema_statement(const model::SnowflakeSchema& schema,
                                        std::string_view after);
std::string schemas_in_database_statement(const model::SnowflakeDatabase& database,
                                          const std::string* after);
std::string grants_of_role_statement(const model::SnowflakeRole& role);
std::string future_grants_in_schema_statement(const model::SnowflakeSchema& schema);
std::string future_grants_in_database_statement(const model::SnowflakeDatabase& database);

}  // namespace corbel::snowflake::read
