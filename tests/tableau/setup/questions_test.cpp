// What the Tableau questions make of a pasted URL, and how a failed sign-in is told.
#include "tableau/setup/questions.hpp"

#include <gtest/gtest.h>

#include "common/error.hpp"
#include "common/http/response.hpp"
#include "common/http/transport_error.hpp"
#include "tableau/client/rest_client.hpp"

namespace corbel::tableau::setup {
namespace {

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
  struct Case {
    const char* label;
    std::function<void()> failure;
    std::string reason;
  } cases[] = {
      {"refused",
       [] {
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
         throw http::TransportError(http::TransportErrorKind::Tls,
                                    "SSL certificate problem: self-signed certificate");
       },
       "SSL certificate problem: self-signed certificate (the server's certificate must be "
       "trusted by the system's CA store or by the CA bundle file that SSL_CERT_FILE names)"},
      {"no token in the answer",
       [] {
         with_context("signing in", [] {
           throw Error("unable to parse json - no such path exists: Object.credentials\n{}");
         });
       },
       "the server's answer is not a sign-in answer"},
  };
  for (const auto& c : cases) {
    try {
      c.failure();
      ADD_FAILURE() << c.label;
    } catch (const std::exception& e) {
      EXPECT_EQ(sign_in_failure_reason(e), c.reason) << c.label;
    }
  }
}

}  // namespace
}  // namespace corbel::tableau::setup
