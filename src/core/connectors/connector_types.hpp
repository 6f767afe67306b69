#pragma once
// The connector-type table: for every connector type, its name, its constructor, the keys of its
// credentials and of its own configuration, the credential naming its platform's address, and
// the set-up questions of `new` and `add`. The factory builds connectors from it and refuses a
// type the table does not hold; the guided set-up offers its types and asks each one's questions,
// which answer with the type's credential keys.
//
// Core knows no platform, so the table is assembled above the platforms from the entry each
// platform exports (for example `snowflake::connector_type()`):
//
//   const ConnectorTypeTable table = {snowflake::connector_type(), ...};
//   if (const ConnectorType* type = find_connector_type(table, entry.type)) ...

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/connectors/connector.hpp"
#include "core/connectors/setup_questions.hpp"

namespace corbel::core::connectors {

// One key of a connector's entry in the credentials file.
struct CredentialField {
  std::string_view name;
  // A missing required key fails the connector's construction.
  bool required = true;
  // The value is a secret (a key or a password): never shown, asked for without echo.
  bool secret = false;
  bool operator==(const CredentialField&) const = default;
};

// A type that the set-up of a new project offers only together with another.
struct ChosenWith {
  // The type that must be chosen too.
  std::string_view type;
  // The refusal of a choice without it.
  std::string_view refusal;
};

// How the cuals of a type's objects name the account that holds them, for the references that
// connectors without cuals of their own make to those objects.
struct CualAccounts {
  // The cuals' scheme with its "://" ("snowflake://"): the host follows it.
  std::string_view scheme;
  // The account a cual host names, as messages show it.
  std::string_view (*account_of_host)(std::string_view host) = nullptr;
  // Whether two cual hosts name one account.
  bool (*same_account)(std::string_view host_a, std::string_view host_b) = nullptr;
};

struct ConnectorType {
  // The `type` value of a connector entry in the project configuration.
  std::string_view name;
  // Builds a connector of this type (every entry of the factory's table has one).
  ConnectorConstructor construct = nullptr;
  // The keys the constructor reads from the connector's credentials, in the order they are asked.
  std::vector<CredentialField> credential_fields = {};
  // The keys of the connector's own configuration (besides `type`) the constructor accepts.
  std::vector<std::string_view> config_keys = {};
  // What every connector of this type answers to get_connector_capabilities, known without
  // building one (null: build the connector to ask it).
  ConnectorCapabilities (*capabilities)() = nullptr;
  // The plan of `diffs` as the type's connector would make it, when it takes neither a
  // credential nor a request to the platform: the commands that work from the last fetch alone
  // use it so that they need no credentials. None when the plan takes either (null: always); the
  // connector is then built from its credentials to plan.
  std::optional<std::vector<std::string>> (*plan_from_saved_state)(
      const LocalConnectorDiffs& diffs) = nullptr;
  // The credential that points a connector at its platform, for the errors of a platform that
  // cannot be reached (null: the type reaches no server).
  std::string (*address_setting)(const CredentialsMap& credentials) = nullptr;
  // Asks the set-up questions of a new connector of this type and gives the credentials answered
  // (without "type"); throws the skip error when the user skips the connector (null: the set-up
  // cannot make one).
  CredentialsMap (*setup_questions)(const SetupContext& setup) = nullptr;
  // Set when a new project may hold this type only beside another.
  std::optional<ChosenWith> chosen_with = std::nullopt;
  // Set when the type's cuals name an account that other connectors' references may name in
  // another form.
  std::optional<CualAccounts> cual_accounts = std::nullopt;
};

using ConnectorTypeTable = std::vector<ConnectorType>;

// The entry named `name` (compared exactly, case included); null when the table has none.
const ConnectorType* find_connector_type(const ConnectorTypeTable& table, std::string_view name);

}  // namespace corbel::core::connectors
