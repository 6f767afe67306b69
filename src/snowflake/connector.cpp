#include "snowflake/connector.hpp"

#include <nlohmann/json.hpp>
#include <string_view>
#include <vector>

#include "common/error.hpp"
#include "common/fields/text_map_reader.hpp"
#include "snowflake/connector_type.hpp"
#include "snowflake/events.hpp"
#include "snowflake/model/capabilities.hpp"
#include "snowflake/model/connector_data_assembly.hpp"
#include "snowflake/model/names.hpp"
#include "snowflake/write/apply.hpp"
#include "snowflake/write/change_statements.hpp"

namespace corbel::snowflake {

namespace {

// The connector's own configuration keys: only `include`, null or a list of texts.
std::optional<model::IncludeSet> read_include(const core::connectors::ConnectorConfig& config) {
  nlohmann::json own = nlohmann::json::object();
  for (const auto& [key, value] : config.other) own[key] = value;
  std::optional<std::vector<std::string>> include;
  for (const auto& [key, value] : own.items()) {
    if (key != kIncludeConfigKey) {
      throw Error("unknown field `" + key + "`, expected `" + std::string(kIncludeConfigKey) + "`");
    }
    if (value.is_null()) continue;
    if (!value.is_array()) {
      throw Error("invalid type: " + std::string(value.type_name()) +
                  ", expected a sequence for field `include`");
    }
    std::vector<std::string> entries;
    for (const auto& element : value) {
      if (!element.is_string()) {
        throw Error("invalid type: " + std::string(element.type_name()) +
                    ", expected a string in field `include`");
      }
      entries.push_back(element.get<std::string>());
    }
    include = std::move(entries);
  }
  if (!include) return std::nullopt;
  return model::expand_include(*include);
}

}  // namespace

std::unique_ptr<Connector> Connector::create(
    const core::connectors::ConnectorConfig& config,
    const core::connectors::CredentialsMap& credentials, std::optional<ConnectorClient> client,
    const std::optional<std::filesystem::path>& /*data_dir*/, client::ClientHooks hooks,
    diagnostics::Sink& sink) {
  std::vector<std::string_view> missing;
  auto creds = fields::read_text_map<client::SnowflakeCredentials>(credentials, missing);
  if (!missing.empty()) {
    std::string message = "Snowflake config missing required fields: {\n";
    for (const std::string_view name : missing) message += "    \"" + std::string(name) + "\",\n";
    message += "}";
    throw Error(message);
  }
  Settings settings{.cual_account = model::cual_account(creds.account), .role = creds.role};
  client::SnowflakeRestClient rest(std::move(creds), true, std::move(hooks), sink);
  settings.include = with_context("Failed to parse Snowflake connector configuration",
                                  [&] { return read_include(config); });
  return std::unique_ptr<Connector>(new Connector(std::move(rest), std::move(settings),
                                                  client.value_or(ConnectorClient::Default), sink));
}

bool Connector::check() const {
  try {
    client_.execute_no_result({.statement = "SELECT 1", .authenticate = true});
    return true;
  } catch (...) {
    events::emit(
        sink_, events::ConnectionCheckFailed{.error = multi_line_error(std::current_exception())});
    return false;
  }
}

core::connectors::ConnectorData Connector::get_data() const {
  return model::build_connector_data(reader().fetch_rows(), sink_);
}

core::connectors::ConnectorCapabilities Connector::get_connector_capabilities() const {
  return model::connector_capabilities();
}

std::vector<std::string> Connector::plan_changes(
    const core::connectors::LocalConnectorDiffs& diffs) const {
  return write::shown_statements(write::generate_queries(settings_, diffs, sink_));
}

core::connectors::ApplyResult Connector::apply_changes(
    const core::connectors::LocalConnectorDiffs& diffs,
    core::connectors::ApplyProgress& progress) const {
  return write::apply_queries(client_, write::generate_queries(settings_, diffs, sink_), progress,
                              sink_);
}

}  // namespace corbel::snowflake
