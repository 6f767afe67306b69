#pragma once
// The Snowflake connector behind the common connector interface: a fetch reads the account and
// turns the rows into connector data; plan and apply use the change statements.

#include <memory>

#include "core/connectors/connector.hpp"
#include "snowflake/connector.hpp"

namespace corbel::snowflake {

class SnowflakePlatformConnector : public core::connectors::Connector {
 public:
  explicit SnowflakePlatformConnector(std::unique_ptr<SnowflakeConnector> inner)
      : inner_(std::move(inner)) {}

  static std::unique_ptr<SnowflakePlatformConnector> new_connector(
      const core::connectors::ConnectorConfig& config,
      const core::connectors::CredentialsMap& credentials,
      std::optional<core::connectors::ConnectorClient> client,
      const std::optional<std::filesystem::path>& data_dir);

  bool check() const override;
  core::connectors::ConnectorData get_data() const override;
  core::connectors::ConnectorCapabilities get_connector_capabilities() const override;
  std::vector<std::string> plan_changes(
      const core::connectors::LocalConnectorDiffs& diffs) const override;
  // The summary of the run; throws ApplyFailedError (carrying the summary) when statements failed.
  std::string apply_changes(const core::connectors::LocalConnectorDiffs& diffs) const override;

  const SnowflakeConnector& inner() const { return *inner_; }

 private:
  std::unique_ptr<SnowflakeConnector> inner_;
};

}  // namespace corbel::snowflake
