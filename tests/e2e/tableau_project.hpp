#pragma once
// Shared pieces of the end-to-end tests of a project with one Tableau connector "tab" against the
// loopback fake: the credentials that reach it, and the writes it received.

#include <string>
#include <vector>

#include "fakes/tableau_fake.hpp"

namespace corbel::test {

// The credentials file of the connector "tab": the fake's server, the site "sales" and a personal
// access token "ci" with `secret`.
inline std::string tableau_token_credentials(const TableauFake& fake, const std::string& secret) {
  return "tab:\n  server_name: \"" + fake.server_name() +
         "\"\n  site_name: sales\n  login_method: personal_access_token\n  token_name: ci\n"
         "  secret: " +
         secret + "\n";
}

// "METHOD route" of the writes the fake received: every request but the GETs, the sign-in and the
// Metadata API queries.
inline std::vector<std::string> tableau_writes(const TableauFake& fake) {
  std::vector<std::string> out;
  for (const auto& record : fake.requests()) {
    if (record.method != "GET" && record.route != "auth/signin" &&
        !record.route.starts_with("graphql:")) {
      out.push_back(record.method + " " + record.route);
    }
  }
  return out;
}

}  // namespace corbel::test
