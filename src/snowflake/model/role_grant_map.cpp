#include "snowflake/model/role_grant_map.hpp"

#include <vector>

#include "common/logging.hpp"
#include "snowflake/log_targets.hpp"

namespace corbel::snowflake::model {

namespace {

const std::set<std::string>* granted_to(const RoleGrantMap& map, const RoleGrantee& grantee) {
  const auto it = map.find(grantee);
  return it == map.end() ? nullptr : &it->second;
}

// Adds every role reachable from `start` (its own grants included) to `out`, depth first with an
// explicit stack: deep nesting cannot overflow the call stack and a cycle is entered only once.
void collect_reachable(const RoleGrantMap& map, const std::set<std::string>& start, RoleSet& out) {
  std::vector<const std::string*> pending;
  for (const auto& role : start) {
    if (out.insert(role).second) pending.push_back(&role);
  }
  while (!pending.empty()) {
    const std::string* role = pending.back();
    pending.pop_back();
    const auto* next = granted_to(map, RoleGrantee::role(*role));
    if (!next) continue;
    for (const auto& granted : *next) {
      if (out.insert(granted).second) pending.push_back(&granted);
    }
  }
}

}  // namespace

RoleGrantMap build_role_grant_map(const FetchedRows& fetched) {
  RoleGrantMap map;
  for (const auto& grant : fetched.role_grants) {
    RoleGrantee key;
    const GranteeKind kind = grantee_kind(grant.granted_to);
    if (kind == GranteeKind::AccountRole) {
      key = RoleGrantee::role(grant.grantee_name);
    } else if (kind == GranteeKind::User) {
      key = RoleGrantee::user(grant.grantee_name);
    } else {
      logging::debug(log_targets::kSnowflake, "skipping unexpected role type: {}",
                     grant.granted_to);
      continue;
    }
    map[std::move(key)].insert(grant.role);
  }
  return map;
}

std::set<std::string> role_grants_of(const RoleGrantMap& map, const RoleGrantee& grantee) {
  const auto* roles = granted_to(map, grantee);
  return roles ? *roles : std::set<std::string>{};
}

RoleSet inherited_roles(const RoleGrantMap& map, const std::string& role) {
  RoleSet out;
  const auto* direct = granted_to(map, RoleGrantee::role(role));
  if (!direct) return out;
  collect_reachable(map, *direct, out);
  // Through a cycle a role reaches itself; it is still not one of its own inherited roles.
  out.erase(role);
  return out;
}

RoleSet user_roles(const RoleGrantMap& map, const SnowflakeUser& user) {
  RoleSet out;
  const auto* direct = granted_to(map, RoleGrantee::user(user.name));
  if (direct) collect_reachable(map, *direct, out);
  return out;
}

RoleSet public_roles(const RoleGrantMap& map) {
  RoleSet out;
  collect_reachable(map, std::set<std::string>{std::string(kPublicRole)}, out);
  return out;
}

}  // namespace corbel::snowflake::model
