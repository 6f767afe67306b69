#include "snowflake/connector.hpp"

#include <nlohmann/json.hpp>

#include "common/error.hpp"
#include "common/logging.hpp"
#include "snowflake/names.hpp"

namespace corbel::snowflake {

namespace {

constexpr std::string_view kTarget = "corbel_snowflake";

// The connector's own configuration keys: only `include`, null or a list of texts.
std::optional<IncludeSet> read_include(const core::connectors::ConnectorConfig& config) {
  nlohmann::json own = nlohmann::json::object();
  for (const auto& [key, value] : config.other) own[key] = value;
  std::optional<std::vector<std::string>> include;
  for (const auto& [key, value] : own.items()) {
    if (key != "include") throw Error("unknown field `" + key + "`, expected `include`");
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
  return expand_include(*include);
}

}  // namespace

std::unique_ptr<SnowflakeConnector> SnowflakeConnector::create(
    const core::connectors::ConnectorConfig& config,
    const core::connectors::CredentialsMap& credentials, std::optional<ConnectorClient> client,
    const std::optional<std::filesystem::path>& /*data_dir*/, ClientHooks hooks) {
  static const char* const kRequired[] = {"account",   "role",        "user",
                                          "warehouse", "private_key", "public_key_fp"};
  std::set<std::string> missing(std::begin(kRequired), std::end(kRequired));
  SnowflakeCredentials creds;
  for (const auto& [key, value] : credentials) {
    if (key == "account") creds.account = value;
    if (key == "role") creds.role = value;
    if (key == "user") creds.user = value;
    if (key == "warehouse") creds.warehouse = value;
    if (key == "private_key") creds.private_key = value;
    if (key == "public_key_fp") creds.public_key_fp = value;
    if (key == "url") creds.url = value;
    missing.erase(key);
  }
  set_cual_account(creds.account);
  if (!missing.empty()) {
    std::string message = "Snowflake config missing required fields: {\n";
    for (const char* name : kRequired) {
      if (missing.count(name)) message += "    \"" + std::string(name) + "\",\n";
    }
    message += "}";
    throw Error(message);
  }
  SnowflakeRestClient rest(std::move(creds), true, std::move(hooks));
  auto include = with_context("Failed to parse Snowflake connector configuration",
                              [&] { return read_include(config); });
  return std::unique_ptr<SnowflakeConnector>(new SnowflakeConnector(
      std::move(rest), std::move(include), client.value_or(ConnectorClient::Default)));
}

bool SnowflakeConnector::check() const {
  try {
    client_.execute_no_result({.statement = "SELECT 1", .authenticate = true});
    return true;
  } catch (...) {
    logging::error(kTarget, "{}", multi_line_error(std::current_exception()));
    return false;
  }
}

}  // namespace corbel::snowflake
