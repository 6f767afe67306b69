#include "support/snowflake_account.hpp"

#include <algorithm>
#include <cstddef>
#include <string>

#include "support/account_scale.hpp"

namespace corbel::bench {

namespace {

std::string object_name(std::size_t object) {
  return (object % 2 ? "VIEW_" : "TABLE_") + std::to_string(object);
}

const char* object_kind(std::size_t object) { return object % 2 ? "VIEW" : "TABLE"; }

}  // namespace

test::FakeAccount snowflake_account(double scale) {
  constexpr std::size_t kDatabases = 5;
  constexpr std::size_t kObjectsPerSchema = 100;
  const std::size_t schemas_per_database = scaled_count(10, scale);
  const std::size_t roles = scaled_count(300, scale);
  const std::size_t users = scaled_count(2'000, scale);

  test::FakeAccount account;
  for (std::size_t d = 0; d < kDatabases; ++d) {
    const std::string db = "DB_" + std::to_string(d);
    account.databases.push_back(db);
    for (std::size_t s = 0; s < schemas_per_database; ++s) {
      const std::string schema = "SCHEMA_" + std::to_string(s);
      account.schemas.push_back({db, schema});
      for (std::size_t o = 0; o < kObjectsPerSchema; ++o) {
        account.objects.push_back({db, schema, object_name(o), object_kind(o)});
      }
    }
  }
  for (std::size_t r = 0; r < roles; ++r) account.roles.push_back("ROLE_" + std::to_string(r));
  for (std::size_t u = 0; u < users; ++u) {
    const std::string name = "USER_" + std::to_string(u);
    account.users.push_back({.name = name,
                             .first_name = "First" + std::to_string(u),
                             .last_name = "Last" + std::to_string(u),
                             .email = "user" + std::to_string(u) + "@example.com",
                             .login_name = name,
                             .display_name = name,
                             .disabled = u % 97 == 0});
    // Two roles each, and every seventh user a third.
    account.role_grants.push_back({"ROLE_" + std::to_string(u % roles), "USER", name});
    account.role_grants.push_back({"ROLE_" + std::to_string((u * 7 + 13) % roles), "USER", name});
    if (u % 7 == 0) {
      account.role_grants.push_back({"ROLE_" + std::to_string((u * 31 + 5) % roles), "USER", name});
    }
  }
  // Every tenth role is granted to another role.
  for (std::size_t r = 0; r < roles; r += 10) {
    account.role_grants.push_back(
        {"ROLE_" + std::to_string((r + 1) % roles), "ROLE", "ROLE_" + std::to_string(r)});
  }
  // Each role: USAGE on two schemas and their databases, SELECT or INSERT on 15 objects of each.
  const std::size_t schema_count = account.schemas.size();
  for (std::size_t r = 0; r < roles; ++r) {
    const std::string role = "ROLE_" + std::to_string(r);
    for (std::size_t k = 0; k < 2; ++k) {
      const auto schema = account.schemas[(r * 2 + k * 37) % schema_count];
      account.grants.push_back({"USAGE", "DATABASE", "", "", schema.database, role});
      account.grants.push_back({"USAGE", "SCHEMA", schema.database, "", schema.name, role});
      for (std::size_t o = 0; o < 15; ++o) {
        const std::size_t object = (r * 3 + o * 7) % kObjectsPerSchema;
        account.grants.push_back({o % 5 == 0 ? "INSERT" : "SELECT", object_kind(object),
                                  schema.database, schema.name, object_name(object), role});
      }
    }
  }
  return account;
}

}  // namespace corbel::bench
