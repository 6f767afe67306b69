#pragma once
// A generated Snowflake account for the tests that compare the indexed effective permissions
// with the per-asset rules.

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "snowflake/model/model_test_support.hpp"

namespace corbel::snowflake::model {

inline StandardGrant grant_of(std::string on, std::string db, std::string schema, std::string name,
                              std::string privilege, std::string grantee) {
  return {std::move(name),      std::move(db), std::move(schema),
          std::move(privilege), std::move(on), std::move(grantee)};
}

// A generated account: three databases of three schemas of four tables and views, nested roles,
// 300 users (some disabled) and 300 grants to roles, PUBLIC, users and a database role.
inline FetchedRows generated_account(unsigned seed) {
  std::mt19937 random(seed);
  auto pick = [&](int n) { return static_cast<int>(random() % n); };
  const std::vector<std::string> privileges = {"USAGE",  "OWNERSHIP", "SELECT",
                                               "INSERT", "MONITOR",   "DELETE"};
  FetchedRows fetched(fixtures::make_settings());
  for (int d = 0; d < 3; ++d) {
    const std::string db = "D" + std::to_string(d);
    fetched.databases.push_back({db});
    for (int s = 0; s < 3; ++s) {
      const std::string schema = "S" + std::to_string(s);
      fetched.schemas.push_back({schema, db});
      for (int t = 0; t < 4; ++t) {
        fetched.objects.push_back(
            {"T" + std::to_string(t), schema, db, t % 2 ? ObjectKind::View : ObjectKind::Table});
      }
    }
  }
  for (int r = 1; r < 8; ++r) {
    fetched.role_grants.push_back({"R" + std::to_string(pick(8)), "ROLE", "R" + std::to_string(r)});
  }
  // Enough users for the rows to be built in several runs.
  for (int u = 0; u < 300; ++u) {
    fetched.users.push_back(fixtures::user("U" + std::to_string(u), u % 50 == 5));
    fetched.role_grants.push_back(
        {"R" + std::to_string(pick(8)), "USER", fetched.users.back().name});
  }
  for (int g = 0; g < 300; ++g) {
    const std::string db = "D" + std::to_string(pick(3));
    const std::string schema = "S" + std::to_string(pick(3));
    // Grantees: the roles, PUBLIC, users, and a database role that no user holds.
    const int who = pick(12);
    const std::string role = who < 8    ? "R" + std::to_string(who)
                             : who < 10 ? std::string("PUBLIC")
                                        : "U" + std::to_string(pick(300));
    const char* granted_to = who < 10   ? (pick(2) ? "ROLE" : "ACCOUNT ROLE")
                             : who < 11 ? "USER"
                                        : "DATABASE_ROLE";
    const std::string privilege = privileges[pick(privileges.size())];
    StandardGrant grant;
    switch (pick(3)) {
      case 0:
        grant = grant_of("DATABASE", db, "", db, privilege, role);
        break;
      case 1:
        grant = grant_of("SCHEMA", db, "", schema, privilege, role);
        break;
      default:
        grant = grant_of(pick(2) ? "TABLE" : "VIEW", db, schema, "T" + std::to_string(pick(4)),
                         privilege, role);
    }
    grant.GRANTED_TO = granted_to;
    fetched.standard_grants.push_back(std::move(grant));
  }
  // Roles granted to PUBLIC are held by every user.
  fetched.role_grants.push_back({"R6", "ROLE", "PUBLIC"});
  return fetched;
}

}  // namespace corbel::snowflake::model
