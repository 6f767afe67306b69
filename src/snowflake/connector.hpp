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
#include "snowflake/client/rest_client.hpp"
#include "snowflake/model/include_filter.hpp"
#include "snowflake/read/reader.hpp"
#include "snowflake/settings.hpp"

namespace corbel::snowflake {

using core::connectors::ConnectorClient;

// The Snowflake connector: construction from the project configuration and the credentials, the
// connection test, fetch (its reads come from `reader`), plan and apply, behind the connector
// interface. Everything that names the account (the cual account, the host of the statements
// endpoint) belongs to the instance, so connectors of different accounts live side by side.
class Connector : public core::connectors::Connector {
 public:
  // Checks the credentials, builds the client (with retries) and reads the connector's own
  // configuration keys. The data directory is not used.
  static std::unique_ptr<Connector> new_connector(
      const core::connectors::ConnectorConfig& config,
      const core::connectors::CredentialsMap& credentials, std::optional<ConnectorClient> client,
      const std::optional<std::filesystem::path>& data_dir,
      diagnostics::Sink& sink = diagnostics::silent()) {
    return create(config, credentials, client, data_dir, {}, sink);
  }
  // As new_connector, with injected sleeping, clock and retry jitter (tests, benchmarks).
  static std::unique_ptr<Connector> create(const core::connectors::ConnectorConfig& config,
                                           const core::connectors::CredentialsMap& credentials,
                                           std::optional<ConnectorClient> client,
                                           const std::optional<std::filesystem::path>& data_dir,
                                           client::ClientHooks hooks,
                                           diagnostics::Sink& sink = diagnostics::silent());

  // check runs "SELECT 1"; false (after events::ConnectionCheckFailed) when it fails.
  // get_data runs both fetch phases, then the model build of the rows.
  // get_connector_capabilities: what the connector reads and writes, and the privilege names of
  // each object type.
  // plan_changes gives the change statements, in the order apply runs them.
  // apply_changes runs the change statements; the result counts the statements that failed.
  CORBEL_CONNECTOR_OPERATIONS

  const client::SnowflakeRestClient& client() const { return client_; }
  // The values the model code works from: cual account, include set, role.
  const Settings& settings() const { return settings_; }
  const std::optional<model::IncludeSet>& include_set() const { return settings_.include; }
  ConnectorClient client_kind() const { return client_kind_; }
  bool is_included(const std::vector<std::string>& names) const {
    return settings_.is_included(names);
  }

  // The reads of a fetch over this connector's client and settings.
  read::Reader reader() const { return read::Reader(client_, settings_, client_kind_, sink_); }

 private:
  Connector(client::SnowflakeRestClient client, Settings settings, ConnectorClient client_kind,
            diagnostics::Sink& sink)
      : client_(std::move(client)),
        settings_(std::move(settings)),
        client_kind_(client_kind),
        sink_(sink) {}

  client::SnowflakeRestClient client_;
  Settings settings_;
  ConnectorClient client_kind_;
  diagnostics::Sink& sink_;
};

}  // namespace corbel::snowflake
