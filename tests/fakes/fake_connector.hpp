#pragma once
// An in-memory connector for tests: it returns the connector data it was given, reports the
// capabilities it was given, and records every diff handed to plan and apply. Header-only, so
// that only the tests that use it need the connector libraries.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/error.hpp"
#include "core/connectors/connector.hpp"

namespace corbel::test {

class FakeConnector : public core::connectors::Connector {
 public:
  using ConnectorCapabilities = core::connectors::ConnectorCapabilities;
  using ConnectorClient = core::connectors::ConnectorClient;
  using ConnectorConfig = core::connectors::ConnectorConfig;
  using ConnectorData = core::connectors::ConnectorData;
  using CredentialsMap = core::connectors::CredentialsMap;
  using LocalConnectorDiffs = core::connectors::LocalConnectorDiffs;
  using ApplyResult = core::connectors::ApplyResult;

  // What the constructor was given, for tests of the project loader.
  struct Construction {
    ConnectorConfig config;
    CredentialsMap credentials;
    std::optional<ConnectorClient> client;
    std::optional<std::filesystem::path> data_dir;
    // The sink it was built with.
    const diagnostics::Sink* sink = nullptr;
  };

  explicit FakeConnector(ConnectorData data = {},
                         ConnectorCapabilities capabilities = nested_groups_capabilities())
      : data(std::move(data)), capabilities(std::move(capabilities)) {}

  // The constructor by type. An entry whose configuration holds the text key "fail_with" fails
  // with that text, the way a connector reports a missing credential.
  static std::unique_ptr<FakeConnector> new_connector(
      const ConnectorConfig& config, const CredentialsMap& credentials,
      std::optional<ConnectorClient> client, const std::optional<std::filesystem::path>& data_dir,
      diagnostics::Sink& sink = diagnostics::silent()) {
    if (auto it = config.other.find("fail_with");
        it != config.other.end() && it->second.is_string()) {
      throw Error(it->second.get<std::string>());
    }
    auto connector = std::make_unique<FakeConnector>();
    connector->construction = Construction{config, credentials, client, data_dir, &sink};
    return connector;
  }

  // Capabilities of a connector that writes nested groups and knows SELECT on tables.
  static ConnectorCapabilities nested_groups_capabilities() {
    using core::connectors::ReadCapability;
    using core::connectors::WriteCapability;
    ConnectorCapabilities c;
    c.read = {ReadCapability::users(), ReadCapability::groups(), ReadCapability::assets(),
              ReadCapability::policies(true)};
    c.write = {WriteCapability::groups(true), WriteCapability::policies(true)};
    c.asset_privileges["TABLE"] = {"SELECT"};
    return c;
  }

  bool check() const override {
    ++check_calls;
    return check_result;
  }

  ConnectorData get_data() const override {
    ++get_data_calls;
    return data;
  }

  ConnectorCapabilities get_connector_capabilities() const override {
    ++capabilities_calls;
    return capabilities;
  }

  // One line per local diff record: "group <name>", "user <name>", "default policy <root>" and
  // "policy <asset>", in the order groups, users, default policies, policies.
  std::vector<std::string> plan_changes(const LocalConnectorDiffs& diffs) const override {
    planned.push_back(diffs);
    return plan_lines(diffs);
  }

  // Records the diffs; throws when `apply_error` is set, else "applied <n> changes".
  ApplyResult apply_changes(const LocalConnectorDiffs& diffs,
                            core::connectors::ApplyProgress& /*progress*/) const override {
    applied.push_back(diffs);
    if (apply_error) throw Error(*apply_error);
    return {.summary = "applied " + std::to_string(plan_lines(diffs).size()) + " changes"};
  }

  static std::vector<std::string> plan_lines(const LocalConnectorDiffs& diffs) {
    std::vector<std::string> lines;
    for (const auto& g : diffs.groups) lines.push_back("group " + g.group);
    for (const auto& u : diffs.users) lines.push_back("user " + u.user);
    for (const auto& d : diffs.default_policies) {
      lines.push_back("default policy " + d.root_asset.to_string());
    }
    for (const auto& p : diffs.policies) lines.push_back("policy " + p.asset.to_string());
    return lines;
  }

  ConnectorData data;
  ConnectorCapabilities capabilities;
  bool check_result = true;
  std::optional<std::string> apply_error;
  std::optional<Construction> construction;

  mutable int check_calls = 0;
  mutable int get_data_calls = 0;
  mutable int capabilities_calls = 0;
  mutable std::vector<LocalConnectorDiffs> planned;
  mutable std::vector<LocalConnectorDiffs> applied;
};

static_assert(core::connectors::NewConnector<FakeConnector>);

}  // namespace corbel::test
