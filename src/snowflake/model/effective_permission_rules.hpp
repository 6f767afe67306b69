#pragma once
// What access to a Snowflake table, view, database or schema means for one user: the privileges
// granted on it to a role the user holds (through the role hierarchy), to PUBLIC, which every
// user and role holds, or to the user itself; everything denied on a table or view when the user
// is disabled or lacks access to its parent database and schema. The indexed evaluation of
// effective_permissions.hpp gives the same cells for every user and asset at once.

#include <string>
#include <vector>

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

// What one user holds on one table or view: everything denied when the user is disabled or lacks
// access to the parent database and schema, else the privileges granted on it. These are the
// rules; get_effective_permissions gives the same cells from an index.
EffectivePermissionSet object_permissions(const FetchedRows& fetched,
                                          const RoleGrantMap& role_grant_map,
                                          const SnowflakeUser& user, const SnowflakeObject& object);

// The privileges granted on the asset (matched by its names) to one of the user's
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

// Stores the set under the cual; where one is stored already, its permissions win and only
// the incoming privileges it lacks are added.
void add_asset_permissions(AssetPermissions& permissions, const core::model::cual::Cual& cual,
                           EffectivePermissionSet set);

// Whether the grant's privilege opens the schema it is on.
bool grants_schema_access(const StandardGrant& grant);

// The privilege allowed with the reason of its grant: "Privilege explicitly granted.", or the
// PUBLIC reason when PUBLIC alone gives it.
core::model::EffectivePermission allowed_by_grant(const std::string& privilege,
                                                  bool through_public = false);

}  // namespace corbel::snowflake::model
