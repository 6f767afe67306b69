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

// alice (Viewer) in the group Finance (g1), bob (Creator) owning the workbook Rev (w1) of the
// project Finance (p1): the site the Tableau end-to-end tests start from, before their own
// permissions, views and tokens.
inline void finance_site(TableauFake& fake) {
  auto site = fake.site();
  site->users = {tableau_user_item("u1", "alice", "Viewer"),
                 tableau_user_item("u2", "bob", "Creator")};
  site->groups = {tableau_group_item("g1", "Finance")};
  site->group_members = {{"g1", {"u1"}}};
  site->projects = {tableau_project_item("p1", "Finance")};
  auto workbook = tableau_workbook_item("w1", "Rev", "p1");
  workbook["owner"]["luid"] = "u2";
  site->workbooks = {workbook};
}

}  // namespace corbel::test
