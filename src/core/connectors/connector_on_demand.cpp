/*
 * Puts off building a connector until an operation needs it. Capabilities and plans are first
 * sought from the connector type; whatever that cannot answer goes through built(), which creates
 * the connector once and keeps it for later calls.
 */
#include "core/connectors/connector_on_demand.hpp"

#include <mutex>
#include <utility>

namespace corbel::core::connectors {

namespace {

class OnDemandConnector : public Connector {
 public:
  OnDemandConnector(const ConnectorType& type, ConnectorBuild build)
      : type_(type), build_(std::move(build)) {}

  bool check() const override { return built().check(); }

  ConnectorData get_data() const override { return built().get_data(); }

  ConnectorCapabilities get_connector_capabilities() const override {
    if (type_.capabilities != nullptr) return type_.capabilities();
    return built().get_connector_capabilities();
  }

  std::vector<std::string> plan_changes(const LocalConnectorDiffs& diffs) const override {
    if (type_.plan_from_saved_state != nullptr) {
      // An empty optional means the type could not plan alone, whereas an empty plan is a valid
      // answer and is returned.
      if (auto plan = type_.plan_from_saved_state(diffs)) return std::move(*plan);
    }
    return built().plan_changes(diffs);
  }

  ApplyResult apply_changes(const LocalConnectorDiffs& diffs,
                            ApplyProgress& progress) const override {
    return built().apply_changes(diffs, progress);
  }

 private:
  // The connector built from its credentials; a build that failed is tried again on the next
  // call, with the same error for the same files.
  const Connector& built() const {
    // Held during the build, so simultaneous first calls build once. The returned reference
    // outlives the lock because connector_ is never replaced once set.
    std::lock_guard lock(mutex_);
    if (!connector_) connector_ = build_();
    return *connector_;
  }

  // Held by reference: the table entry must outlive this connector.
  const ConnectorType& type_;
  ConnectorBuild build_;
  mutable std::mutex mutex_;
  mutable std::unique_ptr<Connector> connector_;
};

}  // namespace

std::unique_ptr<Connector> connector_on_demand(const ConnectorType& type, ConnectorBuild build) {
  return std::make_unique<OnDemandConnector>(type, std::move(build));
}

}  // namespace corbel::core::connectors
