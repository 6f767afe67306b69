#pragma once
// Effective permissions of every user on every database, schema, table and view of a fetch, by
// the rules of effective_permission_rules.hpp, from an index of the grants: each row is shared
// (one layout of the fetch's assets, a default cell per kind, the cells that differ), equal rows
// are one block, and a schema the user cannot reach costs no look at its objects.

#include <string>

#include "core/connectors/connector_data.hpp"
#include "snowflake/model/effective_permission_rules.hpp"
#include "snowflake/model/fetched_rows.hpp"
#include "snowflake/model/role_grant_map.hpp"

namespace corbel::snowflake::model {

// One entry per user, and under it one per table, view, database and schema (an empty set where
// the user holds nothing). Cannot fail; grants of kinds other than TABLE, VIEW, SCHEMA and
// DATABASE are left out.
core::connectors::LocalEffectivePermissions get_effective_permissions(
    const FetchedRows& fetched, const RoleGrantMap& role_grant_map);

// Stores the user's map; where the user has one already, each entry is added with
// add_asset_permissions.
void add_user_permissions(core::connectors::LocalEffectivePermissions& output,
                          const std::string& user, AssetPermissions permissions);

}  // namespace corbel::snowflake::model
