#pragma once
// The working state of one fetch: the rows every read gathered, with the settings of the
// connector they were read for.

#include <cstddef>
#include <exception>
#include <utility>
#include <vector>

#include "snowflake/model/rows.hpp"
#include "snowflake/settings.hpp"

namespace corbel::snowflake::model {

struct FetchedRows {
  explicit FetchedRows(Settings settings_) : settings(std::move(settings_)) {}

  std::vector<SnowflakeDatabase> databases;
  std::vector<SnowflakeSchema> schemas;
  std::vector<SnowflakeObject> objects;
  std::vector<SnowflakeUser> users;
  std::vector<SnowflakeRole> roles;
  std::vector<StandardGrant> standard_grants;
  std::vector<FutureGrant> future_grants;
  std::vector<RoleGrant> role_grants;
  // Reads that failed (each said as events::ReadFailed) and whose rows are therefore missing.
  std::size_t failed_reads = 0;
  // The first failed read that could not reach the account at all (no connection, a broken TLS
  // handshake): the fetch ends with it, so that its error can say which setting to check.
  std::exception_ptr unreachable;
  // The settings of the connector it fetches for: cual account, include set, role.
  Settings settings;
};

}  // namespace corbel::snowflake::model
