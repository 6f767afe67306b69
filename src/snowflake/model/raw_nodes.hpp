#pragma once
// The groups (one per role), users and assets of a fetch: the raw nodes of its connector data.

#include <vector>

#include "core/connectors/connector_data.hpp"
#include "snowflake/model/fetched_rows.hpp"
#include "snowflake/model/role_grant_map.hpp"

namespace corbel::snowflake::model {

// One group per role, in list order, member of the roles granted to it. Membership is recorded on
// the member's side only.
std::vector<core::connectors::RawGroup> get_groups(const FetchedRows& fetched,
                                                   const RoleGrantMap& role_grant_map);

// One user per row, in list order, with its non-empty identifiers and the roles granted to it.
std::vector<core::connectors::RawUser> get_users(const FetchedRows& fetched,
                                                 const RoleGrantMap& role_grant_map);

// Tables and views, then schemas, then databases, each in list order, linked to their parents
// through `child_of`.
std::vector<core::connectors::RawAsset> get_assets(const FetchedRows& fetched);

}  // namespace corbel::snowflake::model
