// Failures reaching a platform get the connector and the setting to check; other failures pass
// unchanged.
#include "core/connectors/platform_errors.hpp"

#include <gtest/gtest.h>

#include "common/error.hpp"
#include "common/http/response.hpp"
#include "common/http/transport_error.hpp"
#include "support/error_messages.hpp"

namespace corbel::core::connectors {
namespace {

using http::TransportErrorKind;

// All three values appear in kPlatformContext below, so a change here needs the same change there.
const PlatformAddress kTableauAddress{.connector = "demo_tableau",
                                      .setting = "server_name",
                                      .credentials_path = "/home/u/.corbel/connectors.yaml"};
constexpr const char* kPlatformContext =
    "could not reach the platform of connector demo_tableau: check `server_name` of demo_tableau "
    "in /home/u/.corbel/connectors.yaml";
// Added to the end of the context message itself, not as another entry in the chain.
constexpr const char* kCaBundleHint =
    "; the server's certificate must be trusted by the system's CA store or by the CA bundle file "
    "that SSL_CERT_FILE names";

// Runs the body and keeps what it throws as a pointer that outlives the catch block. A body that
// returns normally gives null, which must not reach platform_chain_of: rethrowing a null pointer
// is undefined.
std::exception_ptr platform_failure_of(const std::function<void()>& body) {
  try {
    body();
  } catch (...) {
    return std::current_exception();
  }
  return nullptr;
}

// Lists the messages from the outermost error to the innermost cause. The helper takes a callable,
// hence the rethrow inside a lambda.
std::vector<std::string> platform_chain_of(const std::exception_ptr& error) {
  return test::error_messages([&] { std::rethrow_exception(error); });
}

TEST(PlatformContext, TransportFailuresAnywhereInTheChainGetTheContext) {
  struct Case {
    const char* label;
    std::function<void()> failure;
    std::vector<std::string> chain;
  } cases[] = {
      {"no connection",
       [] {
         throw http::TransportError(TransportErrorKind::Connect, "Couldn't connect to server");
       },
       {kPlatformContext, "Couldn't connect to server"}},
      {"a time-out under a context",
       [] {
         // The transport error is nested under another message here, so looking only at the
         // outermost error would miss it. The context goes in front and both older messages stay,
         // giving three entries.
         with_context("fetching users", [] {
           throw http::TransportError(TransportErrorKind::Timeout, "Timeout was reached");
         });
       },
       {kPlatformContext, "fetching users", "Timeout was reached"}},
      {"an untrusted certificate",
       [] {
         // Of the transport kinds tried here, only this one gets the certificate hint.
         throw http::TransportError(TransportErrorKind::Tls,
                                    "SSL certificate problem: self-signed certificate");
       },
       {std::string(kPlatformContext) + kCaBundleHint,
        "SSL certificate problem: self-signed certificate"}},
      {"an answer: not a failure to reach",
       [] { throw http::StatusError(401, "https://h/api/3.16/auth/signin"); },
       {"HTTP status client error (401 Unauthorized) for url (https://h/api/3.16/auth/signin)"}},
      {"any other error",
       [] { throw Error("tableau does not support nested groups"); },
       {"tableau does not support nested groups"}},
  };
  for (const auto& c : cases) {
    const auto error = platform_failure_of(c.failure);
    // A chain of one entry, as in the last two cases, shows that no context was added. The label
    // tells which case failed.
    EXPECT_EQ(platform_chain_of(with_platform_context(error, kTableauAddress)), c.chain) << c.label;
  }
}

}  // namespace
}  // namespace corbel::core::connectors
