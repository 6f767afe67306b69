#pragma once
// The interface every connector implements. The project handle keeps one connector per configured
// entry and reaches the platform only through these operations; it knows which implementation
// stands behind an entry only when it builds it.

#include <concepts>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/diagnostics.hpp"
#include "core/connectors/apply_result.hpp"
#include "core/connectors/connector_capabilities.hpp"
#include "core/connectors/connector_config.hpp"
#include "core/connectors/connector_data.hpp"
#include "core/connectors/local_connector_diffs.hpp"
#include "core/model/namespaces.hpp"

namespace corbel::core::connectors {

using model::ConnectorNamespace;

// The client kind given to a connector's constructor. The project loader passes `Default`; the
// interactive set-up passes none, which a connector takes as `Default`. `Anonymous` makes the
// Snowflake connector send its reads without the access token.
enum class ConnectorClient : std::uint8_t { Anonymous = 0, Default = 1 };

// The operations, in their fixed order. A connector lives from project load to the end of the
// command; none of the operations changes its configuration, and the callers use one connector at
// a time (a connector may run its own requests concurrently inside an operation). What it says,
// from its construction on, goes to the sink it was built with, which may be called from the
// connector's own threads.
class Connector {
 public:
  virtual ~Connector() = default;

  // True when the platform answered a trivial request; every failure is false.
  virtual bool check() const = 0;
  // Everything the connector finds on its platform. Returns only when the whole record is
  // assembled; each connector treats its failed reads itself.
  virtual ConnectorData get_data() const = 0;
  // Fixed per connector type; built afresh on every call.
  virtual ConnectorCapabilities get_connector_capabilities() const = 0;
  // One planned statement or request per entry, in the order `apply_changes` would run them; an
  // empty list means nothing to do. Throws when the changes cannot be planned, rather than leaving
  // some out.
  virtual std::vector<std::string> plan_changes(const LocalConnectorDiffs& diffs) const = 0;
  // Runs the changes and returns the summary with the count of failed changes. Single failed
  // statements or requests are counted, never thrown; an error is thrown only when the changes
  // cannot be run at all. The connector keeps `progress` current as it goes and, once a stop is
  // requested there, sends nothing more and returns when the changes already sent have ended.
  virtual ApplyResult apply_changes(const LocalConnectorDiffs& diffs,
                                    ApplyProgress& progress) const = 0;

 protected:
  Connector() = default;
  Connector(const Connector&) = default;
  Connector& operator=(const Connector&) = default;
};

// Declares, inside a connector class, its overrides of the five operations above.
#define CORBEL_CONNECTOR_OPERATIONS                                                              \
  bool check() const override;                                                                   \
  ::corbel::core::connectors::ConnectorData get_data() const override;                           \
  ::corbel::core::connectors::ConnectorCapabilities get_connector_capabilities() const override; \
  std::vector<std::string> plan_changes(                                                         \
      const ::corbel::core::connectors::LocalConnectorDiffs& diffs) const override;              \
  ::corbel::core::connectors::ApplyResult apply_changes(                                         \
      const ::corbel::core::connectors::LocalConnectorDiffs& diffs,                              \
      ::corbel::core::connectors::ApplyProgress& progress) const override;

// The construction shared by all connector types, called by type rather than through an object:
//   static std::unique_ptr<T> T::new_connector(const ConnectorConfig& config,
//                                              const CredentialsMap& credentials,
//                                              std::optional<ConnectorClient> client,
//                                              const std::optional<std::filesystem::path>&
//                                              data_dir,
//                                              diagnostics::Sink& sink);
// `config` is the connector's entry of the project configuration, `credentials` its entry of the
// credentials file, `data_dir` a directory that belongs to this connector alone (the loader passes
// ".data/<connector name>" under the project), `sink` where the connector says what it does (it
// outlives the connector). A failure throws corbel::Error naming what is missing.
template <class T>
concept NewConnector = std::derived_from<T, Connector> &&
    requires(const ConnectorConfig& config, const CredentialsMap& credentials,
             std::optional<ConnectorClient> client,
             const std::optional<std::filesystem::path>& data_dir, diagnostics::Sink& sink) {
  {
    T::new_connector(config, credentials, client, data_dir, sink)
    } -> std::convertible_to<std::unique_ptr<T>>;
};

// A type-erased constructor, so that a factory can keep one per connector type.
using ConnectorConstructor = std::unique_ptr<Connector> (*)(
    const ConnectorConfig& config, const CredentialsMap& credentials,
    std::optional<ConnectorClient> client, const std::optional<std::filesystem::path>& data_dir,
    diagnostics::Sink& sink);

template <NewConnector T>
std::unique_ptr<Connector> construct_connector(const ConnectorConfig& config,
                                               const CredentialsMap& credentials,
                                               std::optional<ConnectorClient> client,
                                               const std::optional<std::filesystem::path>& data_dir,
                                               diagnostics::Sink& sink) {
  return T::new_connector(config, credentials, client, data_dir, sink);
}

// The constructor of connector type `T` as a plain function pointer.
template <NewConnector T>
constexpr ConnectorConstructor connector_constructor() {
  return &construct_connector<T>;
}

}  // namespace corbel::core::connectors
