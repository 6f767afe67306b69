#pragma once
// The loopback HTTPS fake of the Tableau APIs as the Tableau benchmarks use it: trusted through
// SSL_CERT_FILE, accepting one personal access token, with the credentials that sign in to its
// site. Logging is kept to warnings so that the connector's lines do not mix with the figures.
// Header only: the benchmarks that include it link the fakes themselves.

#include <cstdlib>

#include "common/logging.hpp"
#include "fakes/tableau_fake.hpp"
#include "tableau/client/credentials.hpp"

namespace corbel::bench {

struct TableauBenchFake {
  TableauBenchFake() {
    logging::setup_logging(logging::LevelFilter::Warn);
    ::setenv("SSL_CERT_FILE", fake.ca_bundle_path().c_str(), 1);
    fake.accept_token("bench", "bench-secret");
    credentials = tableau::client::make_credentials(
        tableau::client::PersonalAccessToken{.token_name = "bench", .secret = "bench-secret"},
        fake.server_name(), "sales");
  }

  test::TableauFake fake;
  tableau::client::TableauCredentials credentials;
};

}  // namespace corbel::bench
