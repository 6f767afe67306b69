/*
 * Asks for a Tableau server, a site and a login, tries to sign in with them and returns the
 * credentials as a map once that succeeds. A failed sign-in is explained in one line and the
 * questions start again, with the earlier answers that are not secret as defaults. The server
 * answer is reduced to a bare host name before it is stored or used. When the retries are used up,
 * the setup is skipped.
 */
#include "tableau/setup/questions.hpp"

#include <map>
#include <optional>
#include <string>

#include "common/error.hpp"
#include "common/http/response.hpp"
#include "common/http/transport_error.hpp"
#include "common/text/ascii.hpp"
#include "common/text/control_chars.hpp"
#include "tableau/client/rest_client.hpp"

namespace corbel::tableau::setup {

namespace connectors = core::connectors;

namespace {

// Placeholders of the questions.
constexpr std::string_view kServerExample = "prod-useast-a.online.tableau.com";
constexpr std::string_view kUserExample = "user@example.com";
// Tableau's page on personal access tokens; shown only, never requested.
constexpr std::string_view kTokenLink =
    "https://help.tableau.com/current/server/en-us/security_personal_access_tokens.htm";

// The first error of `error`'s chain, outermost first, that is a `T`.
template <class T>
const T* first_in_chain(const std::exception& error) {
  // Tests the error itself and then what it wraps, one level per call. rethrow_if_nested does
  // nothing for an error that wraps no other, and the search then ends with null; a nested object
  // that is not a std::exception ends it the same way.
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

connectors::CredentialsMap ask_questions(const connectors::SetupContext& setup) {
  using connectors::unless_skipped;
  auto& prompts = setup.prompts;
  const connectors::SetupText hint = connectors::skip_hint("Tableau");
  // Counts retries, not sign-ins: failures at 3, 2 and 1 ask again, and the failure at 0 gives up,
  // which makes four sign-ins in all.
  int attempts_left = 3;
  // The answers of the last attempt (secrets aside), the defaults of the next one.
  std::map<std::string, std::string> earlier;
  // Gives no default in the first round, or for a question of the login method that was not chosen
  // before.
  const auto earlier_answer = [&](const char* key) -> std::optional<std::string> {
    if (const auto found = earlier.find(key); found != earlier.end()) return found->second;
    return std::nullopt;
  };
  for (;;) {
    const std::string server = tableau_server_name(unless_skipped(prompts.ask({
        .message = "Tableau url:",
        .placeholder = std::string(kServerExample),
        .default_answer = earlier_answer("server"),
        .help = "This is the server that hosts your Tableau instance." + hint,
        .required = true,
    })));
    // Stored after the clean-up, so the next round offers the bare host name and not the full
    // address that was pasted.
    earlier["server"] = server;
    const std::string site = unless_skipped(prompts.ask({
        .message = "Tableau site name:",
        .placeholder = "data_site",
        .default_answer = earlier_answer("site"),
        .help = "This is the site name you want to manage permissions for." + hint,
        .required = true,
    }));
    earlier["site"] = site;
    const std::string method = prompts.choose({
        .message = "How would you like to authenticate with Tableau?",
        .options = {"Username and Password", "Personal Access Token"},
        .help = "If you use MFA, you must select Personal Access Token.",
    });
    client::LoginMethod login;
    // The choice comes back as the option's text, so these comparisons must match the options
    // above letter for letter; a mismatch ends in "Unrecognized input".
    if (method == "Username and Password") {
      const std::string username = unless_skipped(prompts.ask({
          .message = "Tableau username:",
          .placeholder = std::string(kUserExample),
          .default_answer = earlier_answer("username"),
          .help = "Your Tableau email username. Corbel needs credentials to an account with at "
                  "least Site Administrator Explorer privileges." +
                  hint,
          .required = true,
      }));
      earlier["username"] = username;
      // "/skip" is an ordinary password.
      const std::string password = prompts.ask({
          .message = "Tableau password:",
          .help = "Your password will only be saved locally. [Ctrl+R] to toggle visibility.",
          .required = true,
          .echo = connectors::AnswerEcho::HiddenWithToggle,
      });
      login = client::UsernameAndPassword{.username = username, .password = password};
    } else if (method == "Personal Access Token") {
      const std::string link =
          "Read about creating a personal access token here: " + std::string(kTokenLink) + ".";
      const std::string token_name = unless_skipped(prompts.ask({
          .message = "Token Name:",
          .placeholder = "MY_TOKEN",
          .default_answer = earlier_answer("token_name"),
          .help = "Corbel needs credentials to an account with at least Site Administrator "
                  "Explorer privileges. " +
                  link + hint,
          .required = true,
      }));
      earlier["token_name"] = token_name;
      const std::string secret = unless_skipped(prompts.ask({
          .message = "Token Secret:",
          .help = link + hint,
          .required = true,
          .echo = connectors::AnswerEcho::Hidden,
      }));
      login = client::PersonalAccessToken{.token_name = token_name, .secret = secret};
    } else {
      throw Error("Unrecognized input");
    }

    // Outside the try: an error in building the credentials leaves this function and does not use
    // up a retry.
    const auto credentials = client::make_credentials(login, server, site);
    // The client is discarded; connecting serves only to prove that the credentials work, since a
    // refusal throws.
    try {
      (void)client::TableauRestClient::connect(credentials);
      return client::to_map(credentials);
    } catch (const std::exception& e) {
      // The sign-in's own error is not shown whole: it may quote what the server answered.
      prompts.say("The sign-in to https://" + text::escape_control(server) +
                  " failed: " + sign_in_failure_reason(e) + "\n");
    }
    if (attempts_left > 0) {
      prompts.say(connectors::error_text(
                      "Could not connect to Tableau. Please enter your credentials again.") +
                  "\n");
      --attempts_left;
      continue;
    }
    prompts.say(connectors::error_text("Could not connect to Tableau. Please reach out to us at " +
                                       std::string(connectors::kSupportAddress)) +
                "\n");
    connectors::skip();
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
  // Without such a character find_first_of returns npos, and substr then keeps the whole text.
  return std::string(answer.substr(0, answer.find_first_of("/?#")));
}

// Turns a sign-in error into a short reason that can be shown. The kinds are tried in a fixed
// order, so an error chain with both a status and a transport error is described by the status.
std::string sign_in_failure_reason(const std::exception& error) {
  if (const auto* refused = first_in_chain<client::SignInStatusError>(error)) {
    std::string status = std::to_string(refused->status());
    // A status with no known phrase is shown as its number alone.
    if (const auto phrase = http::reason_phrase(refused->status()); !phrase.empty()) {
      status += " " + std::string(phrase);
    }
    return "the server answered " + status;
  }
  if (const auto* transport = first_in_chain<http::TransportError>(error)) {
    // Control characters are escaped because this text is printed at the prompt.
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
  // What is left is an error of another kind, such as an answer that could not be parsed; its own
  // text is not shown.
  return "the server's answer is not a sign-in answer";
}

}  // namespace corbel::tableau::setup
