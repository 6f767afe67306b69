/*
 * Turns a dbt project's manifest into lineage. The factory takes two credentials and pairs a
 * manifest object with the cual maker of the Snowflake account; a fetch then loads the manifest,
 * takes its nodes and converts them one by one with the help of both. The write side does nothing:
 * planning yields an empty list and applying throws.
 */
#include "dbt/connector.hpp"

#include <nlohmann/json.hpp>
#include <system_error>

#include "common/error.hpp"
#include "common/fs.hpp"
#include "dbt/model/relation_cual.hpp"
#include "dbt/read/asset_references.hpp"

namespace corbel::dbt {

namespace connectors = core::connectors;

std::unique_ptr<Connector> Connector::new_connector(const connectors::ConnectorConfig&,
                                                    const connectors::CredentialsMap& credentials,
                                                    std::optional<connectors::ConnectorClient>,
                                                    const std::optional<std::filesystem::path>&,
                                                    diagnostics::Sink& sink) {
  // Both keys are looked up before anything is built; a key that is present with an empty value
  // passes this test.
  auto project_dir = credentials.find(std::string(kProjectDirKey));
  if (project_dir == credentials.end()) {
    throw Error("missing project_dir key in connectors.yaml");
  }
  auto account = credentials.find(std::string(kSnowflakeAccountKey));
  if (account == credentials.end()) {
    throw Error("missing `snowflake_account` dbt configuration (connectors.yaml)");
  }
  model::RelationCual cual_value(account->second);
  auto manifest = with_context("creating dbt manifest object", [&] {
    return std::make_unique<read::DbtManifest>(project_dir->second);
  });
  // The connector keeps a reference to `sink`, not a copy, so the sink must outlive it.
  return std::make_unique<Connector>(std::move(manifest), std::move(cual_value), sink);
}

namespace {

std::filesystem::path project_manifest_path(const read::DbtProjectManifest& manifest) {
  return std::filesystem::path(manifest.get_project_dir()) / "target/manifest.json";
}

}  // namespace

bool Connector::check() const {
  const auto path = project_manifest_path(*manifest_);
  // With the error code, a missing or unreachable path gives false here instead of an exception.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return false;
  try {
    // `accept` reports malformed JSON by returning false, so the catch below serves a file that
    // fails to be read.
    return nlohmann::json::accept(fs::read_file(path));
  } catch (const std::exception&) {
    return false;
  }
}

connectors::ConnectorData Connector::get_data() const {
  // The nodes come from what `init` loaded, so this call has to stay first.
  manifest_->init(std::nullopt, sink_);
  const read::DbtNodeMap nodes = manifest_->get_nodes();
  connectors::ConnectorData data;
  data.asset_references.reserve(nodes.size());
  with_context(
      "making lineage from the dbt manifest " + project_manifest_path(*manifest_).string(), [&] {
        for (const auto& [name, node] : nodes) {
          data.asset_references.push_back(read::to_raw_asset_reference(cual_, node, *manifest_));
        }
      });
  return data;
}

connectors::ConnectorCapabilities dbt_capabilities() {
  return {.read = {connectors::ReadCapability::groups()}, .write = {}, .asset_privileges = {}};
}

connectors::ConnectorCapabilities Connector::get_connector_capabilities() const {
  return dbt_capabilities();
}

std::vector<std::string> Connector::plan_changes(const connectors::LocalConnectorDiffs&) const {
  return {};
}

connectors::ApplyResult Connector::apply_changes(const connectors::LocalConnectorDiffs&,
                                                 connectors::ApplyProgress&) const {
  // Throws even for empty diffs, so a caller with nothing to apply must not come here.
  throw Error("not yet implemented");
}

}  // namespace corbel::dbt
