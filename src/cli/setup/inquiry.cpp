#include "cli/setup/inquiry.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "cli/console_sink.hpp"
#include "cli/project/known_connectors.hpp"
#include "cli/render/banner.hpp"
#include "cli/setup/answer_checks.hpp"
#include "cli/setup/key_pair.hpp"
#include "cli/setup/links.hpp"
#include "cli/setup/prompts.hpp"
#include "cli/setup/terminal.hpp"
#include "common/console.hpp"
#include "common/error.hpp"
#include "common/http/response.hpp"
#include "common/http/transport_error.hpp"
#include "common/text/ascii.hpp"
#include "common/text/control_chars.hpp"
#include "common/text/unicode_case.hpp"
#include "core/project/paths.hpp"
#include "snowflake/connector.hpp"
#include "snowflake/model/names.hpp"
#include "tableau/client/rest_client.hpp"

namespace corbel::cli::setup {

namespace project = core::project;

namespace {

// The user as the statement that takes the public key names it: the user the key-pair token
// signs in as (the name upper-cased), as a quoted identifier, so that nothing in the name can
// change the statement; its control characters escaped for the terminal.
std::string shown_user_identifier(std::string_view user) {
  return text::escape_control(snowflake::model::quote_identifier(text::unicode_uppercase(user)));
}

constexpr std::array<int, 3> kCyan = {183, 255, 255};
constexpr int kOrange[3] = {244, 113, 36};

void say(const std::string& text) { std::cout << text << std::flush; }

[[noreturn]] void skip() { throw Error(std::string(kSkipped)); }

// A text answer, ending the questionnaire when it is the skip answer.
std::string unless_skipped(std::string answer) {
  if (answer == kSkipAnswer) skip();
  return answer;
}

// Ends the flow on the normal screen: the alternate screen is left before an error goes on.
template <class F>
auto on_alternate_screen(F&& body) -> decltype(body()) {
  console::enter_alternate_screen();
  try {
    auto result = body();
    console::leave_alternate_screen();
    return result;
  } catch (...) {
    console::leave_alternate_screen();
    throw;
  }
}

std::string account_help() {
  return "This field can be the account locator (like 'cea29483' or 'cea29483.us-east-1') or org "
         "account name, dash-separated (like 'MRLDK-ESA98348') See " +
         std::string(kSnowflakeAccountLink) + " for more.";
}

// The Snowflake statements endpoint the set-up stores as a connector's url credential, from the
// environment; none normally, so the account's own endpoint is used.
std::optional<std::string> snowflake_url_override() {
  const char* url = std::getenv("CORBEL_SNOWFLAKE_URL");
  if (url == nullptr || *url == '\0') return std::nullopt;
  return std::string(url);
}

// A key pair made by the Snowflake questions and the file holding its private key.
struct GeneratedKey {
  KeyPair pair;
  std::filesystem::path path;
};

// Generates a key pair and writes it at `wanted`, or beside it under a free name when a key file
// of that name exists (which is kept as it is, and named in what is printed).
GeneratedKey generate_key_files(const std::filesystem::path& wanted) {
  say("Generating keypair...\n");
  KeyPair pair = KeyPair::generate();
  say("Creating files...\n");
  std::filesystem::path path = pair.save_under_free_name(wanted);
  say("Keypair generated!\n");
  if (path != wanted) {
    std::error_code ignored;
    const std::filesystem::path taken =
        std::filesystem::exists(std::filesystem::symlink_status(wanted, ignored))
            ? wanted
            : public_key_path(wanted);
    say(taken.string() + " already exists and was left as it is; the new private key is in " +
        path.string() + " and its public key in " + public_key_path(path).string() + ".\n");
  }
  return {std::move(pair), std::move(path)};
}

}  // namespace

void set_prompt_style() {
  set_render_style(PromptStyle{
      .prefix = ">",
      .answered_prefix = "👍",
      .highlighted_prefix = "➡",
      .checked = "[x]",
      .unchecked = "[ ]",
      .prefix_colour = kCyan,
      .answer_colour = std::array<int, 3>{218, 88, 11},
      .help_colour = kCyan,
      .checked_colour = kCyan,
  });
}

std::string project_name_inquiry(bool overwrite, const std::optional<std::string>& project_name) {
  std::string name;
  if (project_name) {
    name = *project_name;
  } else {
    TextPrompt prompt("Project Name");
    prompt.with_placeholder("corbel")
        .with_default("corbel")
        .with_validator(NonEmptyValidator{})
        .with_validator(ProjectNameValidator{});
    if (!overwrite) prompt.with_validator(NewDirectoryValidator{});
    name = prompt.prompt();
  }
  if (auto refusal = project_name_refusal(name)) throw Error(*refusal);
  std::error_code ignored;
  if (!overwrite && std::filesystem::is_directory(name, ignored)) {
    throw Error("The directory " + name +
                " already exists. Choose a different project name or use the -o flag to "
                "overwrite the existing directory.");
  }
  return name;
}

const std::vector<std::string>& connector_type_options() {
  static const std::vector<std::string> options = [] {
    std::vector<std::string> names;
    for (const auto& known : known_connectors()) names.emplace_back(known.type.name);
    std::sort(names.begin(), names.end());
    return names;
  }();
  return options;
}

std::optional<std::string> check_connector_selection(const std::vector<std::string>& chosen,
                                                     bool is_add) {
  const auto has = [&](const char* type) {
    return std::find(chosen.begin(), chosen.end(), type) != chosen.end();
  };
  if (chosen.empty()) return "Please select one or more connectors.";
  if (has("dbt") && !has("snowflake") && !is_add) return "dbt depends on Snowflake";
  return std::nullopt;
}

std::vector<std::string> select_connectors(bool is_add) {
  return MultiSelectPrompt("Which connectors would you like to use?", connector_type_options())
      .with_help("↑↓ to move, space to select one, → to all, ← to none, type to filter")
      .with_check([is_add](const std::vector<std::string>& chosen) {
        return check_connector_selection(chosen, is_add);
      })
      .prompt();
}

namespace {

// Refuses the name of a connector the project has already: taking it would replace that
// connector's configuration and credentials.
class UnusedConnectorNameValidator : public AnswerValidator {
 public:
  explicit UnusedConnectorNameValidator(std::set<std::string> taken) : taken_(std::move(taken)) {}
  std::unique_ptr<AnswerValidator> clone_box() const override {
    return std::make_unique<UnusedConnectorNameValidator>(*this);
  }
  Verdict validate(std::string_view answer) const override {
    if (!taken_.contains(std::string(answer))) return Verdict::ok();
    return Verdict::refuse("The project has a connector called " + std::string(answer) +
                           " already. Choose a different name.");
  }

 private:
  std::set<std::string> taken_;
};

}  // namespace

std::string connector_name_inquiry(const std::string& type, std::set<std::string> taken) {
  return TextPrompt("Connector Name for " + type)
      .with_default(type)
      .with_validator(NonEmptyValidator{})
      .with_validator(UnusedConnectorNameValidator(std::move(taken)))
      .with_help(
          "The name Corbel will use to refer to this specific connection. We recommend a single "
          "descriptive word.")
      .prompt();
}

void connector_inquiry(std::vector<std::string> types, project::CorbelConfig& config,
                       CredentialsByConnector& credentials) {
  for (const auto& type : types) {
    say(console::underline(console::rgb(type, kOrange[0], kOrange[1], kOrange[2]) +
                           " connector configuration") +
        "\n");
    std::set<std::string> taken;
    for (const auto& entry : config.connectors) taken.insert(entry.first);
    const std::string name = connector_name_inquiry(type, std::move(taken));
    project::CredentialsMap answers;
    try {
      const KnownConnector* known = find_known_connector(type);
      if (known == nullptr || known->questions == nullptr) throw Error("Unrecognized input");
      answers = known->questions(name);
    } catch (const PromptError&) {
      throw;
    } catch (const std::exception& e) {
      if (is_skip(error_text(e))) continue;
      throw;
    }
    config.connectors[name] = project::ConnectorConfig(type, {});
    answers["type"] = type;
    credentials[name] = std::move(answers);
  }
}

project::CredentialsMap snowflake_inquiry(const std::string& connector_name) {
  const std::string hint = skip_hint("Snowflake");
  // The pair made for a blank key path; a later attempt reuses it, so that the ALTER USER the
  // user already ran still matches.
  std::optional<GeneratedKey> generated;
  // The answers of the last attempt, the defaults of the next one.
  std::optional<project::CredentialsMap> earlier;
  const auto earlier_or = [&](const char* key, std::string fallback) {
    return earlier ? earlier->at(key) : std::move(fallback);
  };
  for (;;) {
    TextPrompt account_prompt("Snowflake Account Identifier:");
    account_prompt.with_placeholder("org-account_name")
        .with_help(account_help() + hint)
        .with_validator(NonEmptyValidator{});
    if (earlier) account_prompt.with_default(earlier->at("account"));
    const std::string account = unless_skipped(account_prompt.prompt());
    const std::string user = unless_skipped(
        TextPrompt("Corbel admin username:")
            .with_default(earlier_or("user", "corbel"))
            .with_help("We will use this user to authenticate Corbel runs. To see all permissions "
                       "across your account, the Corbel user needs a role that can read the "
                       "accounts metadata. Read here for more information: " +
                       std::string(kPrerequisitesLink) + "." + hint)
            .prompt());
    const std::string role = unless_skipped(
        TextPrompt("Snowflake role to use:")
            .with_default(earlier_or("role", "SECURITYADMIN"))
            .with_help("We will use this role when Corbel runs. To see all permissions across "
                       "your account, the Corbel user needs a role that can read the accounts "
                       "metadata. Read here for more information: " +
                       std::string(kPrerequisitesLink) + "." + hint)
            .prompt());
    // The client refuses credentials without a warehouse, so an empty answer is asked again.
    TextPrompt warehouse_prompt("Warehouse to query with:");
    warehouse_prompt
        .with_help(
            "We will use this warehouse for any warehouse-required queries to manage permissions." +
            hint)
        .with_validator(NonEmptyValidator{});
    if (earlier && !earlier->at("warehouse").empty()) {
      warehouse_prompt.with_default(earlier->at("warehouse"));
    }
    const std::string warehouse = unless_skipped(warehouse_prompt.prompt());
    const std::string key_path = unless_skipped(
        TextPrompt("Input a path to a pkcs8 private key file (`.p8`) to use for authentication or "
                   "leave blank to create a new keypair.")
            .with_help(hint)
            .with_validator(PathValidator(std::nullopt, false, "File not found.",
                                          std::vector<std::string>{"/skip", ""}))
            .with_autocomplete(PathCompleter{})
            .prompt());

    std::optional<KeyPair> pair;
    if (key_path.empty()) {
      if (!generated) {
        generated = generate_key_files(project::ssh_dir() / (connector_name + ".p8"));
      } else {
        say("Using the keypair generated before: " + generated->path.string() + "\n");
      }
      pair = generated->pair;
    } else {
      say("Loading keypair...\n");
      pair = KeyPair::load(key_path);
    }

    say("Authorize Corbel access to your account by running the following SQL statement in "
        "Snowflake.\n");
    say("\n" +
        console::italic("ALTER USER " + shown_user_identifier(user) + " SET rsa_public_key='" +
                        pair->public_key_body() + "';") +
        "\n\n");
    if (!ConfirmPrompt("Enter 'y' once the ALTER USER is complete, or 'n' to skip Snowflake "
                       "setup. You can add connectors later by running 'corbel add'.")
             .prompt()) {
      skip();
    }

    project::CredentialsMap credentials = {
        {"account", account},
        {"user", user},
        {"role", role},
        {"warehouse", warehouse},
        {"private_key", pair->private_key_pem()},
        {"public_key_fp", pair->fingerprint()},
    };
    if (auto url = snowflake_url_override()) credentials["url"] = *url;

    // A failed check says why on the console; the user then answers again.
    ConsoleSink sink;
    const auto connector = snowflake::Connector::new_connector(
        project::ConnectorConfig("", {}), credentials, std::nullopt, std::nullopt, sink);
    if (connector->check()) {
      say("successful connection!\n");
      return credentials;
    }
    earlier = credentials;
  }
}

project::CredentialsMap tableau_inquiry() {
  const std::string hint = skip_hint("Tableau");
  int attempts_left = 3;
  // The answers of the last attempt (secrets aside), the defaults of the next one.
  std::map<std::string, std::string> earlier;
  const auto with_earlier = [&](TextPrompt& prompt, const char* key) -> TextPrompt& {
    if (const auto found = earlier.find(key); found != earlier.end()) {
      prompt.with_default(found->second);
    }
    return prompt;
  };
  for (;;) {
    TextPrompt server_prompt("Tableau url:");
    server_prompt.with_placeholder(std::string(kTableauServerExample))
        .with_help("This is the server that hosts your Tableau instance." + hint)
        .with_validator(NonEmptyValidator{});
    const std::string server =
        tableau_server_name(unless_skipped(with_earlier(server_prompt, "server").prompt()));
    earlier["server"] = server;
    TextPrompt site_prompt("Tableau site name:");
    site_prompt.with_placeholder("data_site")
        .with_help("This is the site name you want to manage permissions for." + hint)
        .with_validator(NonEmptyValidator{});
    const std::string site = unless_skipped(with_earlier(site_prompt, "site").prompt());
    earlier["site"] = site;
    const std::string method =
        SelectPrompt("How would you like to authenticate with Tableau?",
                     {"Username and Password", "Personal Access Token"})
            .with_help("If you use MFA, you must select Personal Access Token.")
            .prompt();
    tableau::client::LoginMethod login;
    if (method == "Username and Password") {
      TextPrompt username_prompt("Tableau username:");
      username_prompt.with_placeholder(std::string(kTableauUserExample))
          .with_help(
              "Your Tableau email username. Corbel needs credentials to an account with at least "
              "Site Administrator Explorer privileges." +
              hint)
          .with_validator(NonEmptyValidator{});
      const std::string username =
          unless_skipped(with_earlier(username_prompt, "username").prompt());
      earlier["username"] = username;
      // "/skip" is an ordinary password.
      const std::string password =
          TextPrompt("Tableau password:")
              .as_password(true)
              .with_help("Your password will only be saved locally. [Ctrl+R] to toggle visibility.")
              .with_validator(NonEmptyValidator{})
              .prompt();
      login = tableau::client::UsernameAndPassword{.username = username, .password = password};
    } else if (method == "Personal Access Token") {
      const std::string link =
          "Read about creating a personal access token here: " + std::string(kTableauTokenLink) +
          ".";
      TextPrompt token_prompt("Token Name:");
      token_prompt.with_placeholder("MY_TOKEN")
          .with_help(
              "Corbel needs credentials to an account with at least Site Administrator Explorer "
              "privileges. " +
              link + hint)
          .with_validator(NonEmptyValidator{});
      const std::string token_name =
          unless_skipped(with_earlier(token_prompt, "token_name").prompt());
      earlier["token_name"] = token_name;
      const std::string secret = unless_skipped(TextPrompt("Token Secret:")
                                                    .as_password(false)
                                                    .with_help(link + hint)
                                                    .with_validator(NonEmptyValidator{})
                                                    .prompt());
      login = tableau::client::PersonalAccessToken{.token_name = token_name, .secret = secret};
    } else {
      throw Error("Unrecognized input");
    }

    const auto credentials = tableau::client::make_credentials(login, server, site);
    try {
      (void)tableau::client::TableauRestClient::connect(credentials);
      return tableau::client::to_map(credentials);
    } catch (const std::exception& e) {
      // The sign-in's own error is not shown whole: it may quote what the server answered.
      say("The sign-in to https://" + text::escape_control(server) +
          " failed: " + sign_in_failure_reason(e) + "\n");
    }
    if (attempts_left > 0) {
      say(console::red("Could not connect to Tableau. Please enter your credentials again.") +
          "\n");
      --attempts_left;
      continue;
    }
    say(console::red("Could not connect to Tableau. Please reach out to us at " +
                     std::string(kSupportAddress)) +
        "\n");
    skip();
  }
}

std::string tableau_server_name(std::string_view answer) {
  const auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!answer.empty() && is_space(answer.front())) answer.remove_prefix(1);
  while (!answer.empty() && is_space(answer.back())) answer.remove_suffix(1);
  for (const std::string_view scheme : {"https://", "http://"}) {
    if (answer.size() >= scheme.size() &&
        text::equals_ignore_ascii_case(answer.substr(0, scheme.size()), scheme)) {
      answer.remove_prefix(scheme.size());
      break;
    }
  }
  return std::string(answer.substr(0, answer.find_first_of("/?#")));
}

namespace {

// The first error of `error`'s chain, outermost first, that is a `T`.
template <class T>
const T* first_in_chain(const std::exception& error) {
  if (const auto* found = dynamic_cast<const T*>(&error)) return found;
  try {
    std::rethrow_if_nested(error);
  } catch (const std::exception& cause) {
    return first_in_chain<T>(cause);
  } catch (...) {
  }
  return nullptr;
}

}  // namespace

std::string sign_in_failure_reason(const std::exception& error) {
  if (const auto* refused = first_in_chain<tableau::client::SignInStatusError>(error)) {
    std::string status = std::to_string(refused->status());
    if (const auto phrase = http::reason_phrase(refused->status()); !phrase.empty()) {
      status += " " + std::string(phrase);
    }
    return "the server answered " + status;
  }
  if (const auto* transport = first_in_chain<http::TransportError>(error)) {
    std::string reason = text::escape_control(transport->what());
    if (transport->kind() == http::TransportErrorKind::Tls) {
      reason +=
          " (the server's certificate must be trusted by the system's CA store or by the CA "
          "bundle file that SSL_CERT_FILE names)";
    }
    return reason;
  }
  if (first_in_chain<http::RedirectError>(error) != nullptr) {
    return "the server answered with a redirect, which is not followed";
  }
  return "the server's answer is not a sign-in answer";
}

project::CredentialsMap dbt_inquiry() {
  const std::string hint = skip_hint("dbt");
  say(console::yellow("Note: dbt only offers Snowflake support in this version") + "\n");
  const std::string dir = unless_skipped(
      TextPrompt("dbt project directory:")
          .with_placeholder("/path/to/dbt/project")
          .with_help("This will be the directory with " + console::italic("dbt_project.yml") + hint)
          .with_validator(NonEmptyValidator{})
          .with_validator(PathValidator(std::string("dbt_project.yml"), false,
                                        "Please enter a valid dbt project path (with "
                                        "dbt_project.yml)",
                                        std::vector<std::string>{"/skip"}))
          .with_validator(PathValidator(
              std::string("target/manifest.json"), false,
              "target/manifest.json not found. Please run 'dbt docs generate' in the directory "
              "to generate it and then try again.",
              std::vector<std::string>{"/skip"}))
          .with_autocomplete(PathCompleter{})
          .prompt());
  const std::string account =
      unless_skipped(TextPrompt("Account Identifier of Snowflake Account Used with dbt:")
                         .with_placeholder("org-account_name")
                         .with_help(account_help() + hint)
                         .with_validator(NonEmptyValidator{})
                         .prompt());
  const auto canonical = with_context("resolving the dbt project directory " + dir,
                                      [&] { return std::filesystem::canonical(dir); });
  return {{"project_dir", canonical.string()}, {"snowflake_account", account}};
}

ProjectSetup project_inquiry(bool overwrite, const std::optional<std::string>& project_name) {
  (void)Terminal::open();
  return on_alternate_screen([&] {
    render::print_banner();
    std::cout.flush();
    set_prompt_style();
    ProjectSetup setup{.config = project::CorbelConfig::new_config(), .credentials = {}};
    setup.config.project_id = project::new_project_id();
    setup.config.set_name(project_name_inquiry(overwrite, project_name));
    connector_inquiry(select_connectors(false), setup.config, setup.credentials);
    return setup;
  });
}

AddAnswers add_connectors_inquiry(diagnostics::Sink& sink) {
  (void)Terminal::open();
  const engine::AddConnectorsFiles files{
      .config = project::corbel_config_file(project::working_directory()),
      .credentials = project::credentials_file()};
  return on_alternate_screen([&] {
    set_prompt_style();
    ProjectSetup setup = engine::read_project_for_add(files, sink);
    connector_inquiry(select_connectors(true), setup.config, setup.credentials);
    return AddAnswers{.files = files, .setup = std::move(setup)};
  });
}

}  // namespace corbel::cli::setup
