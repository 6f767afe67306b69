#include "dbt/connector_type.hpp"

#include "dbt/connector.hpp"
#include "dbt/setup/questions.hpp"

namespace corbel::dbt {

core::connectors::ConnectorType connector_type() {
  return {.name = kConnectorTypeName,
          .construct = core::connectors::connector_constructor<Connector>(),
          .credential_fields = {{.name = kProjectDirKey, .required = true, .secret = false},
                                {.name = kSnowflakeAccountKey, .required = true, .secret = false}},
          .config_keys = {},
          .capabilities = dbt_capabilities,
          // The connector owns nothing a diff could change.
          .plan_from_saved_state = [](const core::connectors::LocalConnectorDiffs&)
              -> std::optional<std::vector<std::string>> { return std::vector<std::string>{}; },
          // It reaches no server: its manifest is a local file.
          .address_setting = nullptr,
          .setup_questions = setup::ask_questions,
          // Its relations are Snowflake's tables.
          .chosen_with = core::connectors::ChosenWith{.type = "snowflake",
                                                      .refusal = "dbt depends on Snowflake"}};
}

}  // namespace corbel::dbt
