/*
 * Works out what one user holds on one asset by scanning the grant rows. The user's grantees are
 * gathered first; a grant then counts when it reaches one of them and its asset key equals the
 * asset's. For a table or view, object_permissions puts the disabled check and the parent check in
 * front and answers with denials if either fails. An asset that passes but has no matching grant
 * gets an empty set, not denials.
 */
#include "snowflake/model/effective_permission_rules.hpp"

#include "snowflake/model/asset_keys.hpp"
#include "snowflake/model/privilege_table.hpp"

namespace corbel::snowflake::model {

using core::model::EffectivePermission;

namespace {

// How a privilege grant reaches the user.
GrantReach grant_reach(const UserGrantees& grantees, const StandardGrant& grant) {
  // The grantee kind picks which names are compared, so a role that shares its name with the user
  // does not pass its grants on.
  switch (grantee_kind(grant.GRANTED_TO)) {
    case GranteeKind::AccountRole:
      if (grantees.roles.contains(grant.GRANTEE_NAME)) return GrantReach::Explicit;
      if (grantees.public_roles.contains(grant.GRANTEE_NAME)) return GrantReach::Public;
      return GrantReach::None;
    case GranteeKind::User:
      return grant.GRANTEE_NAME == grantees.user ? GrantReach::Explicit : GrantReach::None;
    case GranteeKind::Other:
      break;
  }
  return GrantReach::None;
}

// Whether the grant is on the object's schema and reaches the user.
bool is_grant_on_schema_to_grantees(const SnowflakeObject& object, const UserGrantees& grantees,
                                    const StandardGrant& grant) {
  // A schema key holds two names, so a grant on the database or on a table inside the schema never
  // equals it.
  const auto key = grant_asset_key(grant);
  return key && *key == asset_key({object.database_name, object.schema_name}) &&
         grant_reach(grantees, grant) != GrantReach::None;
}

}  // namespace

bool grants_schema_access(const StandardGrant& grant) { return opens_schema(grant.PRIVILEGE); }

// Stores exactly one reason, and explicit_permissions reads it back with front() to tell a PUBLIC
// grant from an explicit one.
EffectivePermission allowed_by_grant(const std::string& privilege, bool through_public) {
  return EffectivePermission(privilege, PermissionMode::allow(),
                             {through_public ? kPublicGrantReason : kExplicitlyGrantedReason});
}

UserGrantees user_grantees(const RoleGrantMap& map, const SnowflakeUser& user,
                           const RoleSet& public_closure) {
  // Keeps the two role sets disjoint: own roles {A, B} and a public closure {PUBLIC, B} leave only
  // PUBLIC in public_roles, so grants to B count as explicit.
  UserGrantees out{.roles = user_roles(map, user), .public_roles = {}, .user = user.name};
  for (const auto& role : public_closure) {
    if (!out.roles.contains(role)) out.public_roles.insert(role);
  }
  return out;
}

// Works out the PUBLIC closure again on every call; a loop over many users can compute it once and
// pass it to the other overload.
UserGrantees user_grantees(const RoleGrantMap& map, const SnowflakeUser& user) {
  return user_grantees(map, user, public_roles(map));
}

EffectivePermissionSet denied_permissions(ObjectKind kind, const PermissionMode& mode,
                                          const std::vector<std::string>& reasons) {
  EffectivePermissionSet set;
  const auto& privileges = denied_privileges(kind);
  set.reserve(privileges.size());
  for (const auto& privilege : privileges)
    set.insert(EffectivePermission(privilege, mode, reasons));
  return set;
}

EffectivePermissionSet explicit_permissions(const SnowflakeAsset& asset,
                                            const UserGrantees& grantees,
                                            const std::vector<StandardGrant>& grants) {
  const std::string key = asset_key(asset);
  EffectivePermissionSet set;
  for (const auto& grant : grants) {
    const GrantReach reach = grant_reach(grantees, grant);
    if (reach == GrantReach::None) continue;
    const auto granted_on = grant_asset_key(grant);
    if (!granted_on || *granted_on != key) continue;
    // The result does not depend on row order: an explicit grant replaces a PUBLIC one found
    // earlier, and a PUBLIC grant after an explicit one changes nothing.
    const auto* held = set.find(grant.PRIVILEGE);
    if (held == nullptr) {
      set.insert(allowed_by_grant(grant.PRIVILEGE, reach == GrantReach::Public));
    } else if (reach == GrantReach::Explicit && held->reasons.front() == kPublicGrantReason) {
      // A grant to the user or to one of its own roles explains the privilege, not PUBLIC.
      set.replace(allowed_by_grant(grant.PRIVILEGE));
    }
  }
  return set;
}

EffectivePermissionSet object_permissions(const FetchedRows& fetched,
                                          const RoleGrantMap& role_grant_map,
                                          const SnowflakeUser& user,
                                          const SnowflakeObject& object) {
  // Comes before any grant is read, so even privileges granted to the user directly do not count
  // once the user is disabled.
  if (user.disabled) {
    return denied_permissions(object.kind, PermissionMode::deny(), {kUserDisabledReason});
  }
  const UserGrantees grantees = user_grantees(role_grant_map, user);
  const std::string database = asset_key({object.database_name});
  bool database_access = false;
  bool schema_access = false;
  for (const auto& grant : fetched.standard_grants) {
    // A grant of any privilege on the database is enough here, while the schema needs one that
    // grants_schema_access accepts.
    if (!database_access && grant_reach(grantees, grant) != GrantReach::None) {
      const auto key = grant_asset_key(grant);
      database_access = key && *key == database;
    }
    // The two flags may come from different grants and grantees, such as the database through
    // PUBLIC and the schema through an own role.
    if (!schema_access && grants_schema_access(grant)) {
      schema_access = is_grant_on_schema_to_grantees(object, grantees, grant);
    }
  }
  if (database_access && schema_access) {
    return explicit_permissions(SnowflakeAsset{object}, grantees, fetched.standard_grants);
  }
  // A grant on the object itself does not make up for a missing parent: SELECT on a table without
  // schema access still ends here, denied.
  return denied_permissions(object.kind, PermissionMode::deny(), {kNoParentUsageReason});
}

void add_asset_permissions(AssetPermissions& permissions, const core::model::cual::Cual& cual,
                           EffectivePermissionSet set) {
  // The order of calls matters: with SELECT stored and SELECT and INSERT coming in, the stored
  // SELECT keeps its mode and reasons and only INSERT is added.
  auto [it, added] = permissions.try_emplace(cual, std::move(set));
  if (added) return;
  // `set` was not moved from when nothing was inserted.
  for (const auto& permission : set) it->second.insert(permission);
}

}  // namespace corbel::snowflake::model
