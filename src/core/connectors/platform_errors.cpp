/*
 * Adds advice on what to check to errors caused by a failed transport. A wrapper connector
 * forwards to the one it owns and passes failures of fetch, plan and apply to
 * with_platform_context, which searches the chain of nested exceptions. A transport failure found
 * there gets a new outer error naming the connector, its address setting and the credentials file;
 * other errors pass unchanged.
 */
#include "core/connectors/platform_errors.hpp"

#include <fmt/format.h>

#include <utility>

#include "common/error.hpp"
#include "common/http/transport_error.hpp"

namespace corbel::core::connectors {

namespace {

// The first transport failure in the chain of `error`, outermost first.
std::optional<http::TransportErrorKind> transport_failure_in(const std::exception& error) {
  if (const auto* transport = dynamic_cast<const http::TransportError*>(&error)) {
    return transport->kind();
  }
  try {
    // Does nothing when no cause is nested, so control falls through to the empty result;
    // otherwise the search recurses one level deeper.
    std::rethrow_if_nested(error);
  } catch (const std::exception& cause) {
    return transport_failure_in(cause);
  } catch (...) {
  }
  return std::nullopt;
}

// Forwards every operation, giving each failure its platform context.
class PlatformErrorConnector final : public Connector {
 public:
  PlatformErrorConnector(std::unique_ptr<Connector> inner, PlatformAddress address)
      : inner_(std::move(inner)), address_(std::move(address)) {}

  // Called without told(), so an exception from the check leaves in its original form.
  bool check() const override { return inner_->check(); }
  ConnectorData get_data() const override {
    return told([&] { return inner_->get_data(); });
  }
  ConnectorCapabilities get_connector_capabilities() const override {
    return inner_->get_connector_capabilities();
  }
  std::vector<std::string> plan_changes(const LocalConnectorDiffs& diffs) const override {
    return told([&] { return inner_->plan_changes(diffs); });
  }
  const Connector& inner() const { return *inner_; }

  ApplyResult apply_changes(const LocalConnectorDiffs& diffs,
                            ApplyProgress& progress) const override {
    return told([&] { return inner_->apply_changes(diffs, progress); });
  }

 private:
  template <class F>
  auto told(F&& body) const -> decltype(body()) {
    // Covers only exceptions; a failure reported inside a returned result passes through as it is.
    try {
      return body();
    } catch (...) {
      std::rethrow_exception(with_platform_context(std::current_exception(), address_));
    }
  }

  std::unique_ptr<Connector> inner_;
  PlatformAddress address_;
};

}  // namespace

std::optional<std::string> address_setting(const ConnectorType& type,
                                           const CredentialsMap& credentials) {
  if (type.address_setting == nullptr) return std::nullopt;
  return type.address_setting(credentials);
}

std::exception_ptr with_platform_context(const std::exception_ptr& error,
                                         const PlatformAddress& address) {
  std::optional<http::TransportErrorKind> kind;
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    kind = transport_failure_in(e);
  } catch (...) {
  }
  // Returning the same pointer keeps the error's type, so callers can still catch it by that type.
  if (!kind) return error;
  std::string context = fmt::format(
      "could not reach the platform of connector {}: check `{}` of {} in {}", address.connector,
      address.setting, address.connector, address.credentials_path.string());
  if (*kind == http::TransportErrorKind::Tls) {
    context +=
        "; the server's certificate must be trusted by the system's CA store or by the CA bundle "
        "file that SSL_CERT_FILE names";
  }
  // throw_with_nested stores the exception being handled, so the original must be rethrown and
  // caught first. The inner try then captures the new error, with the original nested inside, as a
  // pointer to return.
  try {
    std::rethrow_exception(error);
  } catch (...) {
    try {
      std::throw_with_nested(Error(context));
    } catch (...) {
      return std::current_exception();
    }
  }
}

std::unique_ptr<Connector> with_platform_errors(std::unique_ptr<Connector> connector,
                                                PlatformAddress address) {
  return std::make_unique<PlatformErrorConnector>(std::move(connector), std::move(address));
}

// Removes one wrapper layer at most; a connector that is not wrapped comes back itself.
const Connector& TEST_platform_connector(const Connector& connector) {
  if (const auto* told = dynamic_cast<const PlatformErrorConnector*>(&connector)) {
    return told->inner();
  }
  return connector;
}

}  // namespace corbel::core::connectors
