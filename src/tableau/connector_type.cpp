#include "tableau/connector_type.hpp"

#include "tableau/connector.hpp"
#include "tableau/setup/questions.hpp"

namespace corbel::tableau {

namespace {

// The URLs of the plan hold the site's id, which a sign-in gives: only a plan without changes
// is made without the credentials.
std::optional<std::vector<std::string>> tableau_plan_from_saved_state(
    const core::connectors::LocalConnectorDiffs& diffs) {
  if (diffs.empty()) return std::vector<std::string>{};
  return std::nullopt;
}

}  // namespace

core::connectors::ConnectorType connector_type() {
  // The keys of the login methods depend on "login_method", so only the first three are
  // required of every entry.
  return {.name = kConnectorTypeName,
          .construct = core::connectors::connector_constructor<Connector>(),
          .credential_fields = {{.name = "server_name", .required = true, .secret = false},
                                {.name = "site_name", .required = true, .secret = false},
                                {.name = "login_method", .required = true, .secret = false},
                                {.name = "username", .required = false, .secret = false},
                                {.name = "password", .required = false, .secret = true},
                                {.name = "token_name", .required = false, .secret = false},
                                {.name = "secret", .required = false, .secret = true}},
          .config_keys = {},
          .capabilities = tableau_capabilities,
          .plan_from_saved_state = tableau_plan_from_saved_state,
          .address_setting = [](const core::connectors::CredentialsMap&) -> std::string {
            return "server_name";
          },
          .setup_questions = setup::ask_questions};
}

}  // namespace corbel::tableau
