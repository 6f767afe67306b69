#pragma once
// The Tableau connector: the implementation of the connector interface for one Tableau site.
//
// Construction reads the credentials and loads the saved environment from the data directory (or
// starts empty); it sends nothing. The connector signs in on the first request that needs it: the
// fetch, and a plan or apply that has changes for the site (their URLs hold the site's id), so a
// command that sends nothing works without the server. `get_data` refreshes the environment from
// the site and hands its file back staged, for the project's fetch to write once the whole fetch
// has completed; plan and apply work from the environment of the last completed fetch.

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/connectors/apply_result.hpp"
#include "core/connectors/connector.hpp"
#include "core/connectors/connector_capabilities.hpp"
#include "core/connectors/connector_config.hpp"
#include "tableau/read/coordinator.hpp"
#include "tableau/write/batches.hpp"

namespace corbel::tableau {

using core::connectors::ConnectorClient;

class Connector : public core::connectors::Connector {
 public:
  static std::unique_ptr<Connector> new_connector(
      const core::connectors::ConnectorConfig& config,
      const core::connectors::CredentialsMap& credentials, std::optional<ConnectorClient> client,
      const std::optional<std::filesystem::path>& data_dir,
      diagnostics::Sink& sink = diagnostics::silent());

  // The environment as the constructor loads it: from the data directory's file, or empty when
  // there is no data directory or no file. A file that cannot be read or parsed also gives an
  // empty environment, after saying so to `sink` (events::SavedEnvironmentIgnored).
  static model::Environment initial_environment(
      const std::optional<std::filesystem::path>& data_dir,
      diagnostics::Sink& sink = diagnostics::silent());

  // check: Tableau offers no connection test through the interface (project set-up signs in
  // instead), so this answers true.
  // get_data refreshes the environment, then gives the connector's records with
  // `tableau_env.json` of the data directory (when there is one) among its staged files; nothing
  // is written. Throws when the fetch fails (a stage with failed requests).
  // plan_changes throws "Unable to generate plan for Tableau" over the request generator's error
  // when it fails: a plan without some of the site's changes would pass for the whole plan.
  // Changes to plan need the sign-in: its failure throws.
  // apply_changes throws the request generator's error, sending nothing; otherwise runs the
  // batches.
  CORBEL_CONNECTOR_OPERATIONS

  const std::map<std::string, nlohmann::json>& config() const { return config_; }
  const read::TableauCoordinator& coordinator() const { return *coordinator_; }

  // The request generators behind plan and apply.
  write::RequestBatches generate_request_plan(
      const core::connectors::LocalConnectorDiffs& diffs) const;
  write::FutureBatches generate_request_futures(
      const core::connectors::LocalConnectorDiffs& diffs) const;

 private:
  Connector(std::map<std::string, nlohmann::json> config,
            std::unique_ptr<read::TableauCoordinator> coordinator, diagnostics::Sink& sink)
      : config_(std::move(config)), coordinator_(std::move(coordinator)), sink_(sink) {}

  // Signs in unless signed in already; its error is the sign-in's, with the two known failures
  // replaced by their messages.
  void sign_in_once() const;

  std::map<std::string, nlohmann::json> config_;
  mutable std::mutex sign_in_mutex_;
  // The fetch replaces the environment inside; the interface's operations are const.
  std::unique_ptr<read::TableauCoordinator> coordinator_;
  // Where the connector says what it does.
  diagnostics::Sink& sink_;
};

// The capabilities of every Tableau connector.
core::connectors::ConnectorCapabilities tableau_capabilities();

}  // namespace corbel::tableau
