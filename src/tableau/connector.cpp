/*
 * Joins the saved environment, the REST client and the request builders into one connector.
 * Construction gives the coordinator a loader callback and a client; operations that need the site
 * then pass through sign_in_once before they use that client. A fetch updates the coordinator's
 * environment and turns it into records, while plan and apply hand the environment and the diffs
 * to two parallel builders, one ending in text lines and the other in batches that are run. The
 * capability table is a free function that needs no connector.
 */
#include "tableau/connector.hpp"

#include <fmt/format.h>

#include <mutex>
#include <string>
#include <unordered_set>

#include "common/error.hpp"
#include "tableau/client/credentials.hpp"
#include "tableau/client/sign_in_messages.hpp"
#include "tableau/model/capability_tables.hpp"
#include "tableau/model/connector_data.hpp"
#include "tableau/model/events.hpp"
#include "tableau/read/environment_store.hpp"
#include "tableau/write/plan_text.hpp"
#include "tableau/write/write_requests.hpp"

namespace corbel::tableau {

model::Environment Connector::initial_environment(
    const std::optional<std::filesystem::path>& data_dir, diagnostics::Sink& sink) {
  if (!data_dir) return model::Environment{};
  const auto path = read::environment_path(*data_dir);
  // This check stands outside the try below, so it uses the overload that reports through an error
  // code instead of throwing.
  std::error_code ignored;
  // The first fetch of a project has no file yet: nothing to report.
  if (!std::filesystem::exists(path, ignored)) return model::Environment{};
  try {
    return read::load_environment(*data_dir);
  } catch (const std::exception& e) {
    events::emit(sink,
                 events::SavedEnvironmentIgnored{.path = path.string(), .error = error_text(e)});
    return model::Environment{};
  }
}

std::unique_ptr<Connector> Connector::new_connector(
    const core::connectors::ConnectorConfig& config,
    const core::connectors::CredentialsMap& credentials, std::optional<ConnectorClient> /*client*/,
    const std::optional<std::filesystem::path>& data_dir, diagnostics::Sink& sink) {
  client::TableauCredentials creds = client::credentials_from_map(credentials);
  std::map<std::string, nlohmann::json> own = config.other;
  // The callback copies `data_dir` but refers to `sink`, as the connector itself does, so the sink
  // must outlive the connector.
  auto coordinator = std::make_unique<read::TableauCoordinator>(
      [data_dir, &sink] { return initial_environment(data_dir, sink); }, data_dir,
      client::TableauRestClient(std::move(creds), client::tableau_client_options(), sink));
  // std::make_unique cannot reach the private constructor, hence the plain `new`, owned at once by
  // the returned pointer.
  return std::unique_ptr<Connector>(new Connector(std::move(own), std::move(coordinator), sink));
}

bool Connector::check() const { return true; }

void Connector::sign_in_once() const {
  // The lock is held through the coordinator's whole call, so operations on several threads sign
  // in one at a time: a second caller waits for the first to finish before it asks whether a
  // sign-in is still needed.
  std::lock_guard lock(sign_in_mutex_);
  try {
    coordinator_->sign_in_once();
  } catch (...) {
    std::rethrow_exception(client::replace_sign_in_error(std::current_exception()));
  }
}

core::connectors::ConnectorData Connector::get_data() const {
  // The order matters: the update needs a signed-in client, and the records must be built from the
  // environment as the update leaves it.
  sign_in_once();
  coordinator_->update();
  auto data = build_connector_data(coordinator_->client().cual_prefix(),
                                   coordinator_->environment(), sink_);
  if (auto file = coordinator_->staged_environment()) data.staged_files.push_back(std::move(*file));
  return data;
}

core::connectors::ConnectorCapabilities Connector::get_connector_capabilities() const {
  return tableau_capabilities();
}

write::RequestBatches Connector::generate_request_plan(
    const core::connectors::LocalConnectorDiffs& diffs) const {
  // This generator is public and can be called without plan_changes, so it makes its own check.
  // After plan_changes has signed in, the repeated call has nothing left to do.
  if (!diffs.empty()) sign_in_once();
  return write::build_plan_requests(coordinator_->client(), coordinator_->environment(), diffs);
}

write::FutureBatches Connector::generate_request_futures(
    const core::connectors::LocalConnectorDiffs& diffs) const {
  if (!diffs.empty()) sign_in_once();
  return write::build_apply_requests(coordinator_->client(), coordinator_->environment(), diffs);
}

std::vector<std::string> Connector::plan_changes(
    const core::connectors::LocalConnectorDiffs& diffs) const {
  // The plan's URLs hold the site's id: a failed sign-in ends the plan rather than leaving the
  // site's changes out of it.
  if (!diffs.empty()) sign_in_once();
  // A plan without some of the site's changes would be approved as if it were whole: the error
  // ends the plan, with its causes.
  return write::plan_lines(with_context("Unable to generate plan for Tableau",
                                        [&] { return generate_request_plan(diffs); }));
}

core::connectors::ApplyResult Connector::apply_changes(
    const core::connectors::LocalConnectorDiffs& diffs,
    core::connectors::ApplyProgress& progress) const {
  // The argument is evaluated first: a failed sign-in or a failed build throws before
  // run_future_batches is entered.
  return write::run_future_batches(generate_request_futures(diffs), progress, sink_);
}

core::connectors::ConnectorCapabilities tableau_capabilities() {
  using core::connectors::ReadCapability;
  using core::connectors::WriteCapability;
  core::connectors::ConnectorCapabilities capabilities;
  capabilities.read = {ReadCapability::users(), ReadCapability::groups(), ReadCapability::assets(),
                       ReadCapability::policies(true)};
  capabilities.write = {WriteCapability::groups(false), WriteCapability::policies(true)};
  // The privilege texts of each kind: "Allow" or "Deny" followed by a capability name.
  for (const auto type : model::kAllAssetTypes) {
    const auto names = privilege_names(type);
    capabilities.asset_privileges.emplace(
        std::string(text_form(type)), std::unordered_set<std::string>(names.begin(), names.end()));
  }
  const std::string inherited(model::kInheritedProjectLeader);
  const std::string why =
      "Tableau marks nested projects with " + inherited +
      " where a parent project's leader reaches them, and no request may set it; grant "
      "`AllowProjectLeader` on the parent project instead";
  // Both modes are refused with one shared explanation. The keys are formed like the other
  // privilege texts, with the mode directly before the capability name, as in
  // `AllowProjectLeader`.
  for (const char* mode : {"Allow", "Deny"}) {
    capabilities.refused_privileges.emplace(mode + inherited, why);
  }
  return capabilities;
}

}  // namespace corbel::tableau
