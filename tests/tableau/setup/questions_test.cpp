// What the Tableau questions make of a pasted URL, how a failed sign-in is told, and what they
// answer against the loopback fake.
#include "tableau/setup/questions.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>

#include "common/error.hpp"
#include "common/http/response.hpp"
#include "common/http/transport_error.hpp"
#include "support/scripted_setup_prompts.hpp"
#include "tableau/client/rest_client.hpp"
#include "tableau/connector_type.hpp"
#include "tableau/tableau_fake_site.hpp"

namespace corbel::tableau::setup {
namespace {

// The scheme goes whatever its letter case, as do surrounding spaces, trailing slashes, the query
// and the fragment. A port stays, and so does the case of the host.
TEST(TableauServerName, AURLAsPastedGivesItsServer) {
  struct Case {
    const char* answer;
    const char* server;
  } cases[] = {
      {"tableau.example.com", "tableau.example.com"},
      {"https://tableau.example.com/", "tableau.example.com"},
      {"https://tableau.example.com", "tableau.example.com"},
      {"HTTPS://Tableau.Example.com//", "Tableau.Example.com"},
      {"http://10.0.0.5:8443/", "10.0.0.5:8443"},
      {"  https://10ax.online.tableau.com/#/site/sales/home  ", "10ax.online.tableau.com"},
      {"https://tableau.example.com?x=1", "tableau.example.com"},
      {"127.0.0.1:4431", "127.0.0.1:4431"},
  };
  for (const auto& c : cases) EXPECT_EQ(tableau_server_name(c.answer), c.server) << c.answer;
}

TEST(SignInFailureReason, TellsTheStatusOrTheTransportFailureButNeverTheAnswer) {
  // `reason` is compared as a whole, so any piece of the server's answer leaking into the text
  // would fail the case.
  struct Case {
    const char* label;
    std::function<void()> failure;
    std::string reason;
  } cases[] = {
      {"refused",
       [] {
         // The exception text carries the URL and the response body; only the status code and its
         // name may come out.
         throw tableau::client::SignInStatusError(
             401,
             "HTTP status client error (401 Unauthorized) for url (https://h/): "
             "{\"error\":{\"summary\":\"Signin Error\"}}");
       },
       "the server answered 401 Unauthorized"},
      {"unreachable",
       [] {
         throw http::TransportError(http::TransportErrorKind::Connect,
                                    "error sending request for url (https://h/): refused");
       },
       "error sending request for url (https://h/): refused"},
      {"untrusted",
       [] {
         // Only the Tls kind gets the advice on certificates appended; the Connect case above
         // passes its message through unchanged.
         throw http::TransportError(http::TransportErrorKind::Tls,
                                    "SSL certificate problem: self-signed certificate");
       },
       "SSL certificate problem: self-signed certificate (the server's certificate must be "
       "trusted by the system's CA store or by the CA bundle file that SSL_CERT_FILE names)"},
      {"no token in the answer",
       [] {
         // An error that is neither a status nor a transport failure gets a fixed sentence,
         // because its own text may quote the answer, here the "{}" at the end.
         with_context("signing in", [] {
           throw Error("unable to parse json - no such path exists: Object.credentials\n{}");
         });
       },
       "the server's answer is not a sign-in answer"},
  };
  for (const auto& c : cases) {
    try {
      c.failure();
      // Reached only if the case did not throw; without it such a case would pass unchecked.
      ADD_FAILURE() << c.label;
    } catch (const std::exception& e) {
      // Caught by reference, so the concrete exception type survives for the function to tell the
      // cases apart.
      EXPECT_EQ(sign_in_failure_reason(e), c.reason) << c.label;
    }
  }
}

class TableauQuestions : public fixtures::WithTableauFake {
 protected:
  core::connectors::CredentialsMap ask(test::ScriptedSetupPrompts& prompts) {
    return ask_questions({.connector_name = "tab",
                          .prompts = prompts,
                          .sink = diagnostics::silent(),
                          .key_dir = "/nonexistent/keys"});
  }
};

TEST_F(TableauQuestions, AnswerWithTheLoginThatSignedInUnderTheTypesKeys) {
  // The script follows the order of the questions: server, site, kind of login, token name,
  // secret. The server is pasted with a scheme and a fragment, yet the result must equal the
  // fixture's own map.
  test::ScriptedSetupPrompts prompts({"https://" + fake_.server_name() + "/#/site/sales", "sales",
                                      "Personal Access Token", fixtures::kTokenName,
                                      fixtures::kTokenSecret});
  const auto credentials = ask(prompts);
  EXPECT_EQ(credentials, credentials_map());
  // Each key returned must be a credential field that the connector type declares.
  for (const auto& [key, value] : credentials) {
    const auto& fields = connector_type().credential_fields;
    EXPECT_TRUE(std::any_of(fields.begin(), fields.end(), [&](const auto& field) {
      return field.name == key;
    })) << key;
  }
  // Choices are recorded apart from typed questions, so the five answers make one choice and four
  // entries in `asked`.
  ASSERT_EQ(prompts.chosen_from.size(), 1u);
  EXPECT_EQ(prompts.chosen_from[0].options,
            (std::vector<std::string>{"Username and Password", "Personal Access Token"}));
  ASSERT_EQ(prompts.asked.size(), 4u);
  EXPECT_EQ(prompts.asked[3].message, "Token Secret:");
  EXPECT_EQ(prompts.asked[3].echo, core::connectors::AnswerEcho::Hidden);
}

// A refused sign-in asks again with the earlier answers as defaults (never a secret's), three
// times, then skips the connector.
TEST_F(TableauQuestions, ARefusedSignInIsAskedAgainThreeTimesThenSkipped) {
  std::deque<std::string> script;
  // The first attempt plus three repeats use 4 x 5 = 20 answers, four of them login choices.
  for (int attempt = 0; attempt < 4; ++attempt) {
    for (std::string answer :
         {fake_.server_name(), std::string("sales"), std::string("Username and Password"),
          std::string("svc"), std::string("wrong-password")}) {
      script.push_back(answer);
    }
  }
  test::ScriptedSetupPrompts prompts(script);
  try {
    (void)ask(prompts);
    ADD_FAILURE() << "a refused sign-in gave credentials";
  } catch (const Error& e) {
    // Giving up is signalled by an error whose text marks it as a skip, not by empty credentials.
    EXPECT_TRUE(core::connectors::is_skip(e.what())) << e.what();
  }
  // Four typed questions in each of four attempts. The assertion also guards the fixed indexes
  // used below.
  ASSERT_EQ(prompts.asked.size(), 16u);
  for (std::size_t i = 0; i < prompts.asked.size(); ++i) {
    const auto& question = prompts.asked[i];
    const bool first_attempt = i < 4;
    if (question.message == "Tableau password:") {
      // The password never gets a default, not even on a repeat, so the rejected secret is not
      // offered back.
      EXPECT_EQ(question.default_answer, std::nullopt) << i;
      EXPECT_EQ(question.echo, core::connectors::AnswerEcho::HiddenWithToggle);
    } else {
      EXPECT_EQ(question.default_answer.has_value(), !first_attempt) << question.message << i;
    }
  }
  // Index 4 opens the second attempt, and index 6 is its username, after server and site.
  EXPECT_EQ(prompts.asked[4].default_answer, fake_.server_name());
  EXPECT_EQ(prompts.asked[6].message, "Tableau username:");
  EXPECT_EQ(prompts.asked[6].default_answer, "svc");
  const auto count = [&](const std::string& text) {
    std::size_t n = 0;
    for (auto at = prompts.said.find(text); at != std::string::npos;
         at = prompts.said.find(text, at + 1)) {
      ++n;
    }
    return n;
  };
  // Every attempt reports its refusal, but the last one is followed by the support message instead
  // of another request to re-enter, hence 4, 3 and 1.
  EXPECT_EQ(count("failed: the server answered 401 Unauthorized"), 4u) << prompts.said;
  EXPECT_EQ(count("Please enter your credentials again."), 3u);
  EXPECT_EQ(count("Please reach out to us at support@corbel.dev"), 1u);
  // The refusals are said as errors, for the terminal to style.
  std::size_t errors = 0;
  // Checks the styled spans as well as the plain text: each error span must open with the
  // connection failure, and there is one for each attempt.
  for (const auto& span : prompts.said_text.spans()) {
    if (span.kind == core::connectors::TextKind::Error) {
      EXPECT_TRUE(span.text.starts_with("Could not connect to Tableau.")) << span.text;
      ++errors;
    }
  }
  EXPECT_EQ(errors, 4u);
}

}  // namespace
}  // namespace corbel::tableau::setup
