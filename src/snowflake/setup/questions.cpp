#include "snowflake/setup/questions.hpp"

#include <cstdlib>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "common/text/control_chars.hpp"
#include "common/text/unicode_case.hpp"
#include "snowflake/account/account_help.hpp"
#include "snowflake/connector.hpp"
#include "snowflake/model/names.hpp"
#include "snowflake/setup/key_pair.hpp"

namespace corbel::snowflake::setup {

namespace connectors = core::connectors;

namespace {

// The user as the statement that takes the public key names it: the user the key-pair token
// signs in as (the name upper-cased), as a quoted identifier, so that nothing in the name can
// change the statement; its control characters escaped for the terminal.
std::string shown_user_identifier(std::string_view user) {
  return text::escape_control(model::quote_identifier(text::unicode_uppercase(user)));
}

// The Snowflake statements endpoint the set-up stores as a connector's url credential, from the
// environment; none normally, so the account's own endpoint is used.
std::optional<std::string> snowflake_url_override() {
  const char* url = std::getenv("CORBEL_SNOWFLAKE_URL");
  if (url == nullptr || *url == '\0') return std::nullopt;
  return std::string(url);
}

// A key pair made by the questions and the file holding its private key.
struct GeneratedKey {
  KeyPair pair;
  std::filesystem::path path;
};

// Generates a key pair and writes it at `wanted`, or beside it under a free name when a key file
// of that name exists (which is kept as it is, and named in what is printed).
GeneratedKey generate_key_files(const std::filesystem::path& wanted,
                                connectors::SetupPrompts& prompts) {
  prompts.say("Generating keypair...\n");
  KeyPair pair = KeyPair::generate();
  prompts.say("Creating files...\n");
  std::filesystem::path path = pair.save_under_free_name(wanted);
  prompts.say("Keypair generated!\n");
  if (path != wanted) {
    std::error_code ignored;
    const std::filesystem::path taken =
        std::filesystem::exists(std::filesystem::symlink_status(wanted, ignored))
            ? wanted
            : public_key_path(wanted);
    prompts.say(taken.string() +
                " already exists and was left as it is; the new private key is in " +
                path.string() + " and its public key in " + public_key_path(path).string() + ".\n");
  }
  return {std::move(pair), std::move(path)};
}

}  // namespace

connectors::CredentialsMap ask_questions(const connectors::SetupContext& setup) {
  using connectors::unless_skipped;
  auto& prompts = setup.prompts;
  const connectors::SetupText hint = connectors::skip_hint("Snowflake");
  // The end of the help of the user and role questions.
  const connectors::SetupText metadata_role_help =
      "To see all permissions across your account, the Corbel user needs a role that can read the "
      "accounts metadata. Read here for more information: " +
      std::string(connectors::kPrerequisitesLink) + "." + hint;
  // The pair made for a blank key path; a later attempt reuses it, so that the ALTER USER the
  // user already ran still matches.
  std::optional<GeneratedKey> generated;
  // The answers of the last attempt, the defaults of the next one.
  std::optional<connectors::CredentialsMap> earlier;
  const auto earlier_or = [&](const char* key, std::string fallback) {
    return earlier ? earlier->at(key) : std::move(fallback);
  };
  for (;;) {
    const std::string account = unless_skipped(prompts.ask({
        .message = "Snowflake Account Identifier:",
        .placeholder = "org-account_name",
        .default_answer = earlier ? std::optional(earlier->at("account")) : std::nullopt,
        .help = snowflake::account::account_help() + hint,
        .required = true,
    }));
    const std::string user = unless_skipped(prompts.ask({
        .message = "Corbel admin username:",
        .default_answer = earlier_or("user", "corbel"),
        .help = "We will use this user to authenticate Corbel runs. " + metadata_role_help,
    }));
    const std::string role = unless_skipped(prompts.ask({
        .message = "Snowflake role to use:",
        .default_answer = earlier_or("role", "SECURITYADMIN"),
        .help = "We will use this role when Corbel runs. " + metadata_role_help,
    }));
    // The client refuses credentials without a warehouse, so an empty answer is asked again.
    const std::string warehouse = unless_skipped(prompts.ask({
        .message = "Warehouse to query with:",
        .default_answer = earlier && !earlier->at("warehouse").empty()
                              ? std::optional(earlier->at("warehouse"))
                              : std::nullopt,
        .help = "We will use this warehouse for any warehouse-required queries to manage "
                "permissions." +
                hint,
        .required = true,
    }));
    const std::string key_path = unless_skipped(prompts.ask({
        .message = "Input a path to a pkcs8 private key file (`.p8`) to use for authentication or "
                   "leave blank to create a new keypair.",
        .help = hint,
        .path_checks = {{.child = std::nullopt,
                         .is_dir = false,
                         .message = "File not found.",
                         .accepted =
                             std::vector<std::string>{std::string(connectors::kSkipAnswer), ""}}},
        .complete_paths = true,
    }));

    std::optional<KeyPair> pair;
    if (key_path.empty()) {
      if (!generated) {
        generated = generate_key_files(setup.key_dir / (setup.connector_name + ".p8"), prompts);
      } else {
        prompts.say("Using the keypair generated before: " + generated->path.string() + "\n");
      }
      pair = generated->pair;
    } else {
      prompts.say("Loading keypair...\n");
      pair = KeyPair::load(key_path);
    }

    prompts.say(
        "Authorize Corbel access to your account by running the following SQL statement in "
        "Snowflake.\n");
    prompts.say("\n" +
                connectors::literal("ALTER USER " + shown_user_identifier(user) +
                                    " SET rsa_public_key='" + pair->public_key_body() + "';") +
                "\n\n");
    if (!prompts.confirm("Enter 'y' once the ALTER USER is complete, or 'n' to skip Snowflake "
                         "setup. You can add connectors later by running 'corbel add'.")) {
      connectors::skip();
    }

    connectors::CredentialsMap credentials = {
        {"account", account},
        {"user", user},
        {"role", role},
        {"warehouse", warehouse},
        {"private_key", pair->private_key_pem()},
        {"public_key_fp", pair->fingerprint()},
    };
    if (auto url = snowflake_url_override()) credentials["url"] = *url;

    // A failed check says why to the sink; the user then answers again.
    const auto connector = Connector::new_connector(
        connectors::ConnectorConfig("", {}), credentials, std::nullopt, std::nullopt, setup.sink);
    if (connector->check()) {
      prompts.say("successful connection!\n");
      return credentials;
    }
    earlier = credentials;
  }
}

}  // namespace corbel::snowflake::setup
