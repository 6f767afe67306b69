#pragma once
// Effective permissions of every user on every database, schema, table and view of a fetch,
// over the role hierarchy, with the deny rules of disabled users and of unreachable parents.
// Every user holds PUBLIC (and the roles granted to it) though no listing shows that grant, and
// privileges granted to the user itself count as its own.

#include <string>
#include <vector>

#include "core/connectors/connector_data.hpp"
#include "core/model/effective_permission.hpp"
#include "core/model/matrix.hpp"
#include "snowflake/model/fetched_rows.hpp"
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
inline constexpr const char* kPublicGrantReason =
    "Privilege granted to PUBLIC, which every user holds implicitly.";

// Whom a user's privileges come from: the roles granted to the user with everything they inherit,
// the roles held through PUBLIC alone (PUBLIC and what it inherits, less those), and the user
// itself, for privileges granted to the user.
struct UserGrantees {
  RoleSet roles;
  RoleSet public_roles;
  std::string user;
};

// The grantees of the user; `public_closure` is public_roles(map).
UserGrantees user_grantees(const RoleGrantMap& map, const SnowflakeUser& user,
                           const RoleSet& public_closure);
UserGrantees user_grantees(const RoleGrantMap& map, const SnowflakeUser& user);

// How a privilege grant reaches the user: not at all, through PUBLIC alone, or through a role
// granted to the user or as the user's own grant.
enum class GrantReach { None, Public, Explicit };
GrantReach grant_reach(const UserGrantees& grantees, const StandardGrant& grant);

// One entry per user, and under it one per table, view, database and schema (an empty set where
// the user holds nothing). Cannot fail; grants of kinds other than TABLE, VIEW, SCHEMA and
// DATABASE are left out.
core::connectors::LocalEffectivePermissions get_effective_permissions(
    const FetchedRows& fetched, const RoleGrantMap& role_grant_map);

// What one user holds on one table or view: everything denied when the user is disabled or lacks
// access to the parent database and schema, else the privileges granted on it. These are the
// rules; get_effective_permissions gives the same cells from an index.
EffectivePermissionSet object_permissions(const FetchedRows& fetched,
                                          const RoleGrantMap& role_grant_map,
                                          const SnowflakeUser& user, const SnowflakeObject& object);

// The privileges granted on the asset (matched by dotted full name) to one of the user's
// grantees, each allowed once: "Privilege explicitly granted." when a grant to a role of the user
// or to the user gives it, else the PUBLIC reason.
EffectivePermissionSet explicit_permissions(const SnowflakeAsset& asset,
                                            const UserGrantees& grantees,
                                            const std::vector<StandardGrant>& grants);

// Every privilege that the privilege table denies on the kind (TABLE: SELECT, INSERT, UPDATE,
// TRUNCATE, DELETE, REFERENCES, OWNERSHIP, REBUILD; any other: the VIEW row, SELECT, REFERENCES,
// OWNERSHIP) with the mode and reasons.
EffectivePermissionSet denied_permissions(ObjectKind kind, const PermissionMode& mode,
                                          const std::vector<std::string>& reasons);

// Whether the grant is on the object's schema and reaches the user.
bool is_grant_on_schema_to_grantees(const SnowflakeObject& object, const UserGrantees& grantees,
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
