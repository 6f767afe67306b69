#include "tableau/connector.hpp"

#include <fmt/format.h>

#include <mutex>
#include <unordered_set>

#include "common/concurrency.hpp"
#include "common/error.hpp"
#include "common/logging.hpp"
#include "tableau/client/credentials.hpp"
#include "tableau/model/capability_tables.hpp"
#include "tableau/model/connector_data.hpp"
#include "tableau/read/environment_store.hpp"
#include "tableau/write/plan_text.hpp"
#include "tableau/write/write_requests.hpp"

namespace corbel::tableau {
namespace {

constexpr std::string_view kTarget = "corbel_tableau";

template <class T>
void append(std::vector<T>& to, std::vector<T>& from) {
  to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

// The error's message as printed: the whole chain, outermost first.
std::string printed_message(const std::exception_ptr& error) {
  return fmt::to_string(fmt::join(error_chain(error), ": "));
}

// The log line of a failed write: what it sent, when it sent something, and why it failed.
std::string failure_text(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const FailedRequest& failed) {
    return "failed request: " + failed.request_line() + " -- error: " + printed_message(error);
  } catch (...) {
    return printed_message(error);
  }
}

}  // namespace

void RequestBatches::extend(RequestBatches other) {
  append(first, other.first);
  append(second, other.second);
  append(third, other.third);
}

void FutureBatches::extend(FutureBatches other) {
  append(first, other.first);
  append(second, other.second);
  append(third, other.third);
}

std::string ApplyOutcome::summary() const {
  return fmt::format("{} successful requests\n{} failed requests", successful, failed);
}

core::connectors::ApplyResult ApplyOutcome::result() const {
  return {.summary = summary(), .failed = failed};
}

ApplyOutcome run_future_batches(FutureBatches batches) {
  core::connectors::ApplyProgress progress;
  return run_future_batches(std::move(batches), progress);
}

ApplyOutcome run_future_batches(FutureBatches batches, core::connectors::ApplyProgress& progress) {
  const auto lists = {&batches.first, &batches.second, &batches.third};
  for (const auto* list : lists) progress.add_planned(list->size());
  ApplyOutcome outcome;
  for (auto* list : lists) {
    // A later list relies on the earlier ones having run to their end.
    if (progress.stop_requested()) break;
    // The outcomes in the order the writes finish; a write that a stop kept from starting has
    // none.
    std::mutex mutex;
    std::vector<std::exception_ptr> finished;
    finished.reserve(list->size());
    concurrency::for_each_bounded(kApplyRequestsInFlight, *list, [&](const FutureRequest& write) {
      // Named by the request it sends, once it has built it.
      const auto change = progress.start_named("a request not built yet");
      if (!change) return;
      std::exception_ptr error;
      try {
        const write::SentRequestObserver sent(
            [&](const std::string& line) { progress.rename(*change, line); });
        write();
        progress.succeeded(*change);
      } catch (...) {
        error = std::current_exception();
        progress.failed(*change);
      }
      std::lock_guard lock(mutex);
      finished.push_back(error);
    });
    for (const auto& error : finished) {
      if (!error) {
        ++outcome.successful;
        continue;
      }
      logging::error(kTarget, "{}", failure_text(error));
      ++outcome.failed;
    }
  }
  return outcome;
}

std::vector<std::string> plan_lines(const RequestBatches& batches) {
  std::vector<std::string> lines;
  for (const auto* list : {&batches.first, &batches.second, &batches.third}) {
    for (const auto& request : *list)
      lines.push_back(request_plan_text(request, write::PlanUrl::Full));
  }
  return lines;
}

std::exception_ptr replace_sign_in_error(const std::exception_ptr& error) {
  const std::string text = printed_message(error);
  if (text.find("The personal access token you provided is invalid.") != std::string::npos) {
    return std::make_exception_ptr(Error(kInvalidTokenMessage));
  }
  if (text.find("Signin Error") != std::string::npos) {
    return std::make_exception_ptr(Error(kSignInFailedMessage));
  }
  return error;
}

model::Environment TableauConnector::initial_environment(
    const std::optional<std::filesystem::path>& data_dir) {
  if (!data_dir) return model::Environment{};
  const auto path = read::environment_path(*data_dir);
  std::error_code ignored;
  // The first fetch of a project has no file yet: nothing to report.
  if (!std::filesystem::exists(path, ignored)) return model::Environment{};
  try {
    return read::load_environment(*data_dir);
  } catch (const std::exception& e) {
    logging::warn(kTarget,
                  "ignoring the saved Tableau environment {}: {}; starting from an empty one",
                  path.string(), error_text(e));
    return model::Environment{};
  }
}

std::unique_ptr<TableauConnector> TableauConnector::new_connector(
    const core::connectors::ConnectorConfig& config,
    const core::connectors::CredentialsMap& credentials, std::optional<ConnectorClient> /*client*/,
    const std::optional<std::filesystem::path>& data_dir) {
  client::TableauCredentials creds = client::credentials_from_map(credentials);
  std::map<std::string, nlohmann::json> own = config.other;
  model::Environment environment = initial_environment(data_dir);
  auto coordinator = std::make_unique<read::TableauCoordinator>(
      std::move(environment), data_dir, client::TableauRestClient(std::move(creds)));
  return std::unique_ptr<TableauConnector>(
      new TableauConnector(std::move(own), std::move(coordinator)));
}

bool TableauConnector::check() const { return true; }

void TableauConnector::sign_in_once() const {
  std::lock_guard lock(sign_in_mutex_);
  try {
    coordinator_->sign_in_once();
  } catch (...) {
    std::rethrow_exception(replace_sign_in_error(std::current_exception()));
  }
}

core::connectors::ConnectorData TableauConnector::get_data(progress::Reporter&) const {
  sign_in_once();
  coordinator_->update();
  auto data =
      build_connector_data(coordinator_->client().locator_prefix(), coordinator_->environment());
  if (auto file = coordinator_->staged_environment()) data.staged_files.push_back(std::move(*file));
  return data;
}

core::connectors::ConnectorCapabilities TableauConnector::get_connector_capabilities() const {
  return tableau_capabilities();
}

RequestBatches TableauConnector::generate_request_plan(
    const core::connectors::LocalConnectorDiffs& diffs) const {
  if (!diffs.empty()) sign_in_once();
  return write::build_plan_requests(coordinator_->client(), coordinator_->environment(), diffs);
}

FutureBatches TableauConnector::generate_request_futures(
    const core::connectors::LocalConnectorDiffs& diffs) const {
  if (!diffs.empty()) sign_in_once();
  return write::build_apply_requests(coordinator_->client(), coordinator_->environment(), diffs);
}

std::vector<std::string> TableauConnector::plan_changes(
    const core::connectors::LocalConnectorDiffs& diffs) const {
  // The plan's URLs hold the site's id: a failed sign-in ends the plan rather than leaving the
  // site's changes out of it.
  if (!diffs.empty()) sign_in_once();
  RequestBatches batches;
  try {
    batches = generate_request_plan(diffs);
  } catch (const std::exception& e) {
    // The whole chain: the outermost message alone ("problem generating plan for <asset>") would
    // hide what is wrong.
    logging::error(kTarget, "Unable to generate plan for Tableau: {}", error_text(e));
    return {};
  }
  return plan_lines(batches);
}

core::connectors::ApplyResult TableauConnector::apply_changes(
    const core::connectors::LocalConnectorDiffs& diffs,
    core::connectors::ApplyProgress& progress) const {
  return run_future_batches(generate_request_futures(diffs), progress).result();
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
  return capabilities;
}

}  // namespace corbel::tableau
