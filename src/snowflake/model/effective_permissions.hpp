#pragma once
// Effective permissions of every user on every database, schema, table and view of a fetch,
// over the role hierarchy, with the deny rules of disabled users and of unreachable parents.

#include <string>
#include <vector>

#include "core/connectors/connector_data.hpp"
#include "core/model/effective_permission.hpp"
#include "core/model/matrix.hpp"
#include "snowflake/model/coordinator.hpp"
#include "snowflake/model/names.hpp"
#include "snowflake/model/role_grant_map.hpp"

namespace corbel::snowflake::model {

using core::model::EffectivePermissionSet;
using core::model::PermissionMode;
using AssetPermissions = core::model::EffectivePermissionRow<core::model::cual::Cual>;

inline constexpr const char* kExplicitlyGrantedReason = "Privilege explicitly granted.";
inline constexpr const char* kUserDisabledReason = "User is disabled";
inline constexpr const char* kNoParentUsageReason =
    "User does not have usage on the parent db and schema.";

// One entry per user, and under it one per table, view, database and schema (an empty set where
// the user holds nothing). Cannot fail; grants of kinds other than TABLE, VIEW, SCHEMA and
// DATABASE are left out.
core::connectors::LocalEffectivePermissions get_effective_permissions(
    const SnowflakeCoordinator& coordinator, const RoleGrantMap& role_grant_map);

// What one user holds on one table or view: everything denied when the user is disabled or lacks
// access to the parent database and schema, else the privileges granted on it.
EffectivePermissionSet object_permissions(const SnowflakeCoordinator& coordinator,
                                          const RoleGrantMap& role_grant_map,
                                          const SnowflakeUser& user, const SnowflakeObject& object);

// The privileges granted on the asset (matched by dotted full name) to one of the roles, each
// allowed once, the first grant in list order giving it.
EffectivePermissionSet explicit_permissions(const SnowflakeAsset& asset, const RoleSet& roles,
                                            const std::vector<StandardGrant>& grants);

// Every privilege of the kind (TABLE: SELECT, INSERT, UPDATE, TRUNCATE, DELETE, REFERENCES,
// OWNERSHIP; any other: SELECT, REFERENCES, OWNERSHIP) with the mode and reasons.
EffectivePermissionSet denied_permissions(ObjectKind kind, const PermissionMode& mode,
                                          const std::vector<std::string>& reasons);

// Whether the grant is on the object's schema and to one of the roles.
bool is_grant_on_schema_to_roles(const SnowflakeObject& object, const RoleSet& roles,
                                 const StandardGrant& grant);

// Stores the set under the locator; where one is stored already, its permissions win and only
// the incoming privileges it lacks are added.
void add_asset_permissions(AssetPermissions& permissions, const core::model::cual::Cual& cual,
                           EffectivePermissionSet set);

// Stores the user's map; where the user has one already, each entry is added with
// add_asset_permissions.
void add_user_permissions(core::connectors::LocalEffectivePermissions& output,
                          const std::string& user, AssetPermissions permissions);

}  // namespace corbel::snowflake::model
