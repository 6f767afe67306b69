/*
 * Puts the common connector interface over one owned Snowflake connector and translates between
 * the two: rows fetched from the account become connector data, and local diffs become change
 * statements. Planning flattens the generated statements into a list of strings, while applying
 * hands the same generated structure to the inner connector to run. Checks and capabilities pass
 * straight through.
 */
#include "snowflake/platform_connector.hpp"

#include "snowflake/model/change_statements.hpp"
#include "snowflake/model/connector_data_assembly.hpp"

namespace corbel::snowflake {

std::unique_ptr<SnowflakePlatformConnector> SnowflakePlatformConnector::new_connector(
    const core::connectors::ConnectorConfig& config,
    const core::connectors::CredentialsMap& credentials,
    std::optional<core::connectors::ConnectorClient> client,
    const std::optional<std::filesystem::path>& data_dir) {
  return std::make_unique<SnowflakePlatformConnector>(
      SnowflakeConnector::new_connector(config, credentials, client, data_dir));
}

bool SnowflakePlatformConnector::check() const { return inner_->check(); }

core::connectors::ConnectorData SnowflakePlatformConnector::get_data() const {
  return model::build_connector_data(inner_->fetch_rows());
}

core::connectors::ConnectorCapabilities SnowflakePlatformConnector::get_connector_capabilities()
    const {
  return inner_->get_connector_capabilities();
}

std::vector<std::string> SnowflakePlatformConnector::plan_changes(
    const core::connectors::LocalConnectorDiffs& diffs) const {
  return model::generate_queries(*inner_, diffs).flatten();
}

std::string SnowflakePlatformConnector::apply_changes(
    const core::connectors::LocalConnectorDiffs& diffs) const {
  // The statements are generated from the diffs again, not taken from an earlier plan_changes
  // call.
  return finish_apply(inner_->apply_queries(model::generate_queries(*inner_, diffs)));
}

}  // namespace corbel::snowflake
