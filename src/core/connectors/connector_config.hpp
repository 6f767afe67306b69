#pragma once
// What a connector is built from: its entry of the project configuration and its entry of the
// credentials file.

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <type_traits>

#include "common/fields/fields.hpp"

namespace corbel::core::connectors {

// One connector entry: its `type` plus the connector's own keys, held as JSON-compatible values.
struct ConnectorConfig {
  std::string type;
  std::map<std::string, nlohmann::json> other;

  ConnectorConfig() = default;
  ConnectorConfig(std::string type_, std::map<std::string, nlohmann::json> other_)
      : type(std::move(type_)), other(std::move(other_)) {}
  bool operator==(const ConnectorConfig&) const = default;
};

// `type` is required; every other key is the connector's own, kept with its value.
constexpr auto record_fields(std::type_identity<ConnectorConfig>) {
  return fields::fields("struct ConnectorConfig", fields::field("type", &ConnectorConfig::type))
      .keeping_other_keys(&ConnectorConfig::other);
}

// One connector's credentials: key text to value text.
using CredentialsMap = std::map<std::string, std::string>;

}  // namespace corbel::core::connectors
