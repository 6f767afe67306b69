#pragma once
// The working state of one fetch: the rows every read gathered.

#include <cstddef>
#include <vector>

#include "snowflake/rows.hpp"

namespace corbel::snowflake {

class SnowflakeConnector;

struct SnowflakeCoordinator {
  explicit SnowflakeCoordinator(const SnowflakeConnector& connector_) : connector(&connector_) {}

  std::vector<SnowflakeDatabase> databases;
  std::vector<SnowflakeSchema> schemas;
  std::vector<SnowflakeObject> objects;
  std::vector<SnowflakeUser> users;
  std::vector<SnowflakeRole> roles;
  std::vector<StandardGrant> standard_grants;
  std::vector<FutureGrant> future_grants;
  std::vector<RoleGrant> role_grants;
  // Reads that failed (each logged) and whose rows are therefore missing.
  std::size_t failed_reads = 0;
  // The connector it fetches for.
  const SnowflakeConnector* connector;
};

}  // namespace corbel::snowflake
