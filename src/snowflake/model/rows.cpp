#include "snowflake/model/rows.hpp"

#include <initializer_list>

namespace {

std::size_t combine(std::initializer_list<const std::string*> parts) {
  std::size_t seed = 0;
  for (const std::string* part : parts) {
    seed ^= std::hash<std::string>{}(*part) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
  }
  return seed;
}

}  // namespace

namespace corbel::snowflake::model {

GranteeKind grantee_kind(std::string_view granted_to) {
  if (granted_to == kGrantedToAccountRole || granted_to == kGrantedToAccountRoleCurrent) {
    return GranteeKind::AccountRole;
  }
  if (granted_to == kGrantedToUser) return GranteeKind::User;
  return GranteeKind::Other;
}

}  // namespace corbel::snowflake::model

std::size_t std::hash<corbel::snowflake::model::StandardGrant>::operator()(
    const corbel::snowflake::model::StandardGrant& g) const noexcept {
  return combine({&g.NAME, &g.TABLE_CATALOG, &g.TABLE_SCHEMA, &g.PRIVILEGE, &g.GRANTED_ON,
                  &g.GRANTEE_NAME, &g.GRANTED_TO});
}

std::size_t std::hash<corbel::snowflake::model::FutureGrant>::operator()(
    const corbel::snowflake::model::FutureGrant& g) const noexcept {
  return combine({&g.name, &g.privilege, &g.grant_on, &g.grantee_name, &g.grant_to});
}
