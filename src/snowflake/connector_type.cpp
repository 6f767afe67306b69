#include "snowflake/connector_type.hpp"

#include <type_traits>

#include "snowflake/account/cual.hpp"
#include "snowflake/client/credentials.hpp"
#include "snowflake/connector.hpp"
#include "snowflake/model/capabilities.hpp"
#include "snowflake/setup/questions.hpp"
#include "snowflake/write/apply.hpp"
#include "snowflake/write/change_statements.hpp"

namespace corbel::snowflake {

namespace {

// Only the drop of a role names a credential (the connector's role becomes its owner first);
// every other statement comes from the changes alone.
std::optional<std::vector<std::string>> snowflake_plan_from_saved_state(
    const core::connectors::LocalConnectorDiffs& diffs) {
  if (write::drops_roles(diffs)) return std::nullopt;
  return write::shown_statements(
      write::generate_queries(diffs, {}, model::connector_capabilities().asset_privileges));
}

// The url credential when it is set, else the account (whose own endpoint is then used).
std::string snowflake_address_setting(const core::connectors::CredentialsMap& credentials) {
  const auto url = credentials.find("url");
  return url != credentials.end() && !url->second.empty() ? "url" : "account";
}

}  // namespace

core::connectors::ConnectorType connector_type() {
  std::vector<core::connectors::CredentialField> fields;
  fields::for_each_field(fields::table_of<client::SnowflakeCredentials>, [&](const auto& field) {
    fields.push_back(
        {.name = field.info.name,
         .required = field.info.required,
         .secret = std::is_same_v<std::decay_t<decltype(field.codec)>, client::Secret>});
  });
  return {
      .name = kConnectorTypeName,
      .construct = core::connectors::connector_constructor<Connector>(),
      .credential_fields = std::move(fields),
      .config_keys = {kIncludeConfigKey},
      .capabilities = model::connector_capabilities,
      .plan_from_saved_state = snowflake_plan_from_saved_state,
      .address_setting = snowflake_address_setting,
      .setup_questions = setup::ask_questions,
      .cual_accounts = core::connectors::CualAccounts{.scheme = account::kCualScheme,
                                                      .account_of_host = account::account_of_host,
                                                      .same_account = account::same_account}};
}

}  // namespace corbel::snowflake
