#pragma once
// The Tableau connector: the implementation of the connector interface for one Tableau site.
//
// Construction reads the credentials and loads the saved environment from the data directory (or
// starts empty); it sends nothing. The connector signs in on the first request that needs it: the
// fetch, and a plan or apply that has changes for the site (their URLs hold the site's id), so a
// command that sends nothing works without the server. `get_data` refreshes the environment from
// the site and hands its file back staged, for the project's fetch to write once the whole fetch
// has completed; plan and apply work from the environment of the last completed fetch.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "common/error.hpp"
#include "common/http/request.hpp"
#include "core/connectors/apply_result.hpp"
#include "core/connectors/connector.hpp"
#include "core/connectors/connector_capabilities.hpp"
#include "core/connectors/connector_config.hpp"
#include "tableau/read/coordinator.hpp"

namespace corbel::tableau {

using core::connectors::ConnectorClient;

// Write requests of one batch in flight during an apply.
inline constexpr std::size_t kApplyRequestsInFlight = 50;

// The messages that replace two sign-in failures.
inline constexpr const char* kInvalidTokenMessage =
    "The personal access token you provided for Tableau is invalid. Valid tokens expire after 15 "
    "days without use. Please update the token in ~/.corbel/connectors.yaml";
inline constexpr const char* kSignInFailedMessage =
    "Tableau was unable to sign in. Please check the credentials in ~/.corbel/connectors.yaml.";

// Three ordered lists of built write requests; list 1 is handled completely before list 2, list 2
// before list 3.
struct RequestBatches {
  std::vector<http::Request> first{};
  std::vector<http::Request> second{};
  std::vector<http::Request> third{};
  // Appends the other's lists to these, list by list, keeping the order within each.
  void extend(RequestBatches other);
  bool operator==(const RequestBatches&) const = default;
};

// One pending write: sends its request when run and throws when it fails. A write whose request
// was sent (or whose sending failed) throws FailedRequest.
using FutureRequest = std::function<void()>;

// The error of a write whose request went out: its message is the failure's own, and it names the
// request by its request line ("POST /api/3.16/sites/s1/groups").
class FailedRequest : public Error {
 public:
  FailedRequest(std::string request_line, const std::string& message)
      : Error(message), request_line_(std::move(request_line)) {}
  const std::string& request_line() const { return request_line_; }

 private:
  std::string request_line_;
};

// Three ordered lists of pending writes, in the same order as RequestBatches.
struct FutureBatches {
  std::vector<FutureRequest> first{};
  std::vector<FutureRequest> second{};
  std::vector<FutureRequest> third{};
  void extend(FutureBatches other);
};

// The counts of one apply.
struct ApplyOutcome {
  std::uint32_t successful = 0;
  std::uint32_t failed = 0;
  // "<n> successful requests\n<m> failed requests"
  std::string summary() const;
  core::connectors::ApplyResult result() const;
};

// Runs the three lists one after another, at most 50 writes of a list at once. When a list has
// finished, its results are gone through in the order the writes finished: a success is counted,
// a failure is logged (error level: "failed request: <request line> -- error: <message>" for a
// request that went out, else its message) and counted; no failure stops the run. Once
// `progress` asks to stop, no further write starts and no further list runs.
ApplyOutcome run_future_batches(FutureBatches batches, core::connectors::ApplyProgress& progress);
ApplyOutcome run_future_batches(FutureBatches batches);

// The plan lines of the three lists, list 1 first, one text per request, each naming its request
// by its whole URL.
std::vector<std::string> plan_lines(const RequestBatches& batches);

// The message of a failed construction: the two known sign-in failures replaced by their
// messages (the invalid token first), any other error unchanged.
std::exception_ptr replace_sign_in_error(const std::exception_ptr& error);

class TableauConnector : public core::connectors::Connector {
 public:
  static std::unique_ptr<TableauConnector> new_connector(
      const core::connectors::ConnectorConfig& config,
      const core::connectors::CredentialsMap& credentials, std::optional<ConnectorClient> client,
      const std::optional<std::filesystem::path>& data_dir);

  // The environment as the constructor loads it: from the data directory's file, or empty when
  // there is no data directory or no file. A file that cannot be read or parsed also gives an
  // empty environment, after a warning naming the file and the reason.
  static model::Environment initial_environment(
      const std::optional<std::filesystem::path>& data_dir);

  // Tableau offers no connection test through the interface (project set-up signs in instead),
  // so this answers true.
  bool check() const override;
  // Refreshes the environment, then gives the connector's records with `tableau_env.json` of the
  // data directory (when there is one) among its staged files; nothing is written. Throws when
  // the fetch fails (a stage with failed requests).
  core::connectors::ConnectorData get_data(progress::Reporter& reporter) const override;
  core::connectors::ConnectorCapabilities get_connector_capabilities() const override;
  // Logs "Unable to generate plan for Tableau: <error>" (the error's whole chain) and gives no
  // lines when the request generator fails. Changes to plan need the sign-in: its failure throws.
  std::vector<std::string> plan_changes(
      const core::connectors::LocalConnectorDiffs& diffs) const override;
  // Throws the request generator's error, sending nothing; otherwise runs the batches.
  core::connectors::ApplyResult apply_changes(
      const core::connectors::LocalConnectorDiffs& diffs,
      core::connectors::ApplyProgress& progress) const override;

  const std::map<std::string, nlohmann::json>& config() const { return config_; }
  const read::TableauCoordinator& coordinator() const { return *coordinator_; }

  // The request generators behind plan and apply.
  RequestBatches generate_request_plan(const core::connectors::LocalConnectorDiffs& diffs) const;
  FutureBatches generate_request_futures(const core::connectors::LocalConnectorDiffs& diffs) const;

 private:
  TableauConnector(std::map<std::string, nlohmann::json> config,
                   std::unique_ptr<read::TableauCoordinator> coordinator)
      : config_(std::move(config)), coordinator_(std::move(coordinator)) {}

  // Signs in unless signed in already; its error is the sign-in's, with the two known failures
  // replaced by their messages.
  void sign_in_once() const;

  std::map<std::string, nlohmann::json> config_;
  mutable std::mutex sign_in_mutex_;
  // The fetch replaces the environment inside; the interface's operations are const.
  std::unique_ptr<read::TableauCoordinator> coordinator_;
};

// The capabilities of every Tableau connector.
core::connectors::ConnectorCapabilities tableau_capabilities();

}  // namespace corbel::tableau
