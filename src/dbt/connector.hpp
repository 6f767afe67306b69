#pragma once
// The dbt connector: reads a dbt project's manifest and contributes lineage between the
// Snowflake tables and views the project builds and reads. It owns no users, groups, assets,
// tags or policies of its own, and changes nothing on any platform.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/connectors/connector.hpp"
#include "dbt/model/relation_cual.hpp"
#include "dbt/read/manifest.hpp"

namespace corbel::dbt {

inline constexpr std::string_view kConnectorTypeName = "dbt";
inline constexpr std::string_view kProjectDirKey = "project_dir";
inline constexpr std::string_view kSnowflakeAccountKey = "snowflake_account";

class Connector : public core::connectors::Connector {
 public:
  // Reads "project_dir" and "snowflake_account" from the credentials, takes the cual host of
  // that account as its own and makes an empty manifest object; the manifest itself is read by
  // `get_data`. The configuration, client kind and data directory are not used.
  static std::unique_ptr<Connector> new_connector(
      const core::connectors::ConnectorConfig& config,
      const core::connectors::CredentialsMap& credentials,
      std::optional<core::connectors::ConnectorClient> client,
      const std::optional<std::filesystem::path>& data_dir,
      diagnostics::Sink& sink = diagnostics::silent());

  Connector(std::unique_ptr<read::DbtProjectManifest> manifest, model::RelationCual cual_value,
            diagnostics::Sink& sink)
      : manifest_(std::move(manifest)), cual_(std::move(cual_value)), sink_(sink) {}

  // check: true when "target/manifest.json" under the project directory is a readable file
  // holding one JSON value of any shape.
  // get_data reads the manifest again and returns one reference per model, seed, snapshot and
  // source.
  // get_connector_capabilities: reads lineage only; writes nothing.
  // plan_changes: nothing to plan, the connector owns nothing a diff could change.
  // apply_changes throws Error("not yet implemented").
  CORBEL_CONNECTOR_OPERATIONS

 private:
  std::unique_ptr<read::DbtProjectManifest> manifest_;
  // The relation names of this connector's manifest as cuals of its Snowflake account.
  model::RelationCual cual_;
  // Where the connector says what it does.
  diagnostics::Sink& sink_;
};

// The capabilities of every dbt connector: it reads lineage only.
core::connectors::ConnectorCapabilities dbt_capabilities();

}  // namespace corbel::dbt
