#pragma once
// The Snowflake connector: the implementation of the connector interface for one account.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.hpp"
#include "core/connectors/apply_result.hpp"
#include "core/connectors/connector.hpp"
#include "core/connectors/connector_capabilities.hpp"
#include "core/connectors/connector_config.hpp"
#include "snowflake/coordinator.hpp"
#include "snowflake/include_filter.hpp"
#include "snowflake/prioritized_queries.hpp"
#include "snowflake/rest_client.hpp"
#include "snowflake/rows.hpp"
#include "snowflake/settings.hpp"
#include "snowflake/shared_rows.hpp"

namespace corbel::snowflake {

using core::connectors::ConnectorClient;

// Detail reads in flight during a fetch, statements in flight during an apply.
inline constexpr std::size_t kListingReads = 4;
inline constexpr std::size_t kDetailReadsInFlight = 20;
inline constexpr std::size_t kApplyStatementsInFlight = 5;

inline constexpr const char* kStandardGrantsStatement =
    "select * from snowflake.account_usage.grants_to_roles where deleted_on is null and "
    "granted_on in ('TABLE', 'DATABASE', 'SCHEMA', 'VIEW');";

// The counts of one apply.
struct ApplyOutcome {
  std::int32_t successful = 0;
  std::int32_t failed = 0;
  // "<n> successful queries\n<m> failed queries"
  std::string summary() const;
  bool all_succeeded() const { return failed == 0; }
  // The record the connector interface hands back: the summary and the failed count.
  core::connectors::ApplyResult result() const;
};

// The Snowflake connector: construction from the project configuration and the credentials, the
// connection test, the reads and phases of a fetch, plan and apply, behind the connector
// interface. Everything that names the account (the locator account, the host of the statements
// endpoint) belongs to the instance, so connectors of different accounts live side by side.
class Connector : public core::connectors::Connector {
 public:
  // Checks the credentials, builds the client (with retries) and reads the connector's own
  // configuration keys. The data directory is not used.
  static std::unique_ptr<Connector> new_connector(
      const core::connectors::ConnectorConfig& config,
      const core::connectors::CredentialsMap& credentials, std::optional<ConnectorClient> client,
      const std::optional<std::filesystem::path>& data_dir) {
    return create(config, credentials, client, data_dir, {});
  }
  // As new_connector, with injected sleeping, clock and retry jitter (tests, benchmarks).
  static std::unique_ptr<Connector> create(const core::connectors::ConnectorConfig& config,
                                           const core::connectors::CredentialsMap& credentials,
                                           std::optional<ConnectorClient> client,
                                           const std::optional<std::filesystem::path>& data_dir,
                                           ClientHooks hooks);

  // Runs "SELECT 1"; false (after an error event) when it fails.
  bool check() const override;
  // Both fetch phases, then the model build of the rows.
  core::connectors::ConnectorData get_data(progress::Reporter& reporter) const override;
  // What the connector reads and writes, and the privilege names of each object type.
  core::connectors::ConnectorCapabilities get_connector_capabilities() const override;
  // The change statements, in the order apply runs them.
  std::vector<std::string> plan_changes(
      const core::connectors::LocalConnectorDiffs& diffs) const override;
  // Runs the change statements; the result counts the statements that failed.
  core::connectors::ApplyResult apply_changes(
      const core::connectors::LocalConnectorDiffs& diffs,
      core::connectors::ApplyProgress& progress) const override;

  const SnowflakeRestClient& client() const { return client_; }
  // The values the model code works from: locator account, include set, role.
  const Settings& settings() const { return settings_; }
  const std::optional<IncludeSet>& include_set() const { return settings_.include; }
  ConnectorClient client_kind() const { return client_kind_; }
  bool is_included(std::string_view key) const { return settings_.is_included(key); }

  // Runs a statement to the end and decodes the answer's rows (all partitions) as T. The start of
  // the answer to the privilege-grants listing is shown to the user as a message on `reporter`.
  template <class T>
  std::vector<T> query_rows(const std::string& statement,
                            progress::Reporter& reporter = progress::silent()) const;

  // Listing reads: replace the target on success, leave it alone on failure.
  void get_users(std::vector<SnowflakeUser>& target) const;
  void get_roles(std::vector<SnowflakeRole>& target) const;
  void get_databases(std::vector<SnowflakeDatabase>& target) const;
  void get_schemas(std::vector<SnowflakeSchema>& target) const;
  // Detail reads: append one block to the shared list on success.
  void get_objects_in_schema(const SnowflakeSchema& schema,
                             const SharedRowsHandle<SnowflakeObject>& target) const;
  void get_standard_grants(const SharedRowsHandle<StandardGrant>& target,
                           progress::Reporter& reporter = progress::silent()) const;
  void get_grants_of_role(const SnowflakeRole& role,
                          const SharedRowsHandle<RoleGrant>& target) const;
  void get_future_grants_in_schema(const SnowflakeSchema& schema,
                                   const SharedRowsHandle<FutureGrant>& target) const;
  void get_future_grants_in_database(const SnowflakeDatabase& database,
                                     const SharedRowsHandle<FutureGrant>& target) const;

  // Both phases of a fetch: the four listings together, then every detail read with at most 20
  // in flight. A failed read is logged and left out; this never fails. The reads report to
  // `reporter`.
  SnowflakeCoordinator fetch_rows(progress::Reporter& reporter = progress::silent()) const;

  // Runs the three lists in turn, at most 5 statements of a list in flight; failures are logged
  // (the statement and the platform's answer) and counted. Once `progress` asks to stop, no
  // further statement starts and no further list runs.
  ApplyOutcome apply_queries(const PrioritizedQueries& queries,
                             core::connectors::ApplyProgress& progress) const;
  ApplyOutcome apply_queries(const PrioritizedQueries& queries) const;

 private:
  Connector(SnowflakeRestClient client, Settings settings, ConnectorClient client_kind)
      : client_(std::move(client)), settings_(std::move(settings)), client_kind_(client_kind) {}

  SnowflakeRestClient client_;
  Settings settings_;
  ConnectorClient client_kind_;
};

// The statements of the per-row reads.
std::string objects_in_schema_statement(const SnowflakeSchema& schema);
std::string grants_of_role_statement(const SnowflakeRole& role);
std::string future_grants_in_schema_statement(const SnowflakeSchema& schema);
std::string future_grants_in_database_statement(const SnowflakeDatabase& database);

}  // namespace corbel::snowflake
