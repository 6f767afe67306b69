#pragma once
// Shared set-up of the Tableau tests that talk to the loopback fake: the fake itself with an
// accepted token, SSL_CERT_FILE pointing at its certificate for the test's lifetime, and
// credentials that reach it.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/diagnostics.hpp"
#include "fakes/tableau_fake.hpp"
#include "support/scoped_environment.hpp"
#include "tableau/client/credentials.hpp"
#include "tableau/client/rest_client.hpp"

namespace corbel::tableau::fixtures {

inline constexpr const char* kTokenName = "ci-token";
inline constexpr const char* kTokenSecret = "pat-secret-Zx81";
inline constexpr const char* kUsername = "svc";
inline constexpr const char* kPassword = "pw-secret-Qm42";

class WithTableauFake : public ::testing::Test {
 protected:
  WithTableauFake() : bundle_("SSL_CERT_FILE", fake_.ca_bundle_path().string()) {
    fake_.accept_token(kTokenName, kTokenSecret);
    fake_.accept_password(kUsername, kPassword);
  }

  client::TableauCredentials token_credentials() const {
    return make_credentials(
        client::PersonalAccessToken{.token_name = kTokenName, .secret = kTokenSecret},
        fake_.server_name(), "sales");
  }
  client::TableauCredentials password_credentials() const {
    return make_credentials(
        client::UsernameAndPassword{.username = kUsername, .password = kPassword},
        fake_.server_name(), "sales");
  }
  core::connectors::CredentialsMap credentials_map() const { return to_map(token_credentials()); }

  // Signed in with the connector's options, except that retry waits are not slept but recorded
  // in retry_waits_, so that a test of a transient failure takes no time. What the client and
  // the reads through it say goes to `sink`.
  client::TableauRestClient signed_in(diagnostics::Sink& sink = diagnostics::silent()) const {
    return client::TableauRestClient::connect(token_credentials(), quick_retry_options(), sink);
  }
  http::ClientOptions quick_retry_options() const {
    http::ClientOptions options = client::tableau_client_options();
    auto waits = retry_waits_;
    options.retry->sleeper = [waits](std::chrono::milliseconds wait) {
      std::lock_guard lock(waits->mutex);
      waits->waits.push_back(wait);
    };
    return options;
  }

  struct RetryWaits {
    std::mutex mutex;
    std::vector<std::chrono::milliseconds> waits;
  };
  std::shared_ptr<RetryWaits> retry_waits_ = std::make_shared<RetryWaits>();

  test::TableauFake fake_;
  test::ScopedEnv bundle_;
};

}  // namespace corbel::tableau::fixtures
