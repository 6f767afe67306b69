#include "snowflake/connector_type.hpp"

#include "snowflake/client/credentials.hpp"
#include "snowflake/connector.hpp"

namespace corbel::snowflake {

core::connectors::ConnectorType connector_type() {
  std::vector<core::connectors::CredentialField> fields;
  fields.reserve(client::kRequiredCredentialKeys.size() + 1);
  for (const std::string_view key : client::kRequiredCredentialKeys) {
    fields.push_back({.name = key, .required = true, .secret = key == "private_key"});
  }
  fields.push_back({.name = client::kUrlCredentialKey, .required = false, .secret = false});
  return {.name = kConnectorTypeName,
          .construct = core::connectors::connector_constructor<Connector>(),
          .credential_fields = std::move(fields),
          .config_keys = {kIncludeConfigKey}};
}

}  // namespace corbel::snowflake
