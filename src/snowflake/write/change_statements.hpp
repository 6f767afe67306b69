#pragma once
// The SQL statements of plan and apply: role creation and removal, role grants to roles and
// users, privilege grants and future-privilege grants, sorted into four priority lists (see
// prioritized_queries.hpp).
//
// Role, user and grantee names are written as double-quoted identifiers with inner double quotes
// doubled; object names are the cual's segments, each a double-quoted identifier. Privilege
// names and the target type of a future grant reach a statement only when the connector's
// privilege table knows them; others are left out, and what is left out is said to the sink
// (events::PrivilegeSkipped, PublicMembershipSkipped, CualChangesSkipped,
// DefaultPolicyTargetTypeUnknown).

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/diagnostics.hpp"
#include "core/connectors/local_connector_diffs.hpp"
#include "snowflake/model/names.hpp"
#include "snowflake/settings.hpp"
#include "snowflake/write/prioritized_queries.hpp"

namespace corbel::snowflake::write {

// Asset type -> privileges that can be granted on it (the connector's capabilities).
using PrivilegeTable = std::unordered_map<std::string, std::unordered_set<std::string>>;
using PrivilegeNames = std::unordered_set<std::string>;

// Appends each list of `other` to the same list of `queries`, in order.
void extend(PrioritizedQueries& queries, const PrioritizedQueries& other);

// All statements for the connector's changes; the settings give its role (the new owner of a
// role about to be dropped), the privilege table is the connector type's. Nothing is granted to,
// revoked from or granted on a role that the same changes drop: dropping it takes its grants and
// memberships with it.
PrioritizedQueries generate_queries(const Settings& settings,
                                    const core::connectors::LocalConnectorDiffs& diffs,
                                    diagnostics::Sink& sink = diagnostics::silent());
PrioritizedQueries generate_queries(const core::connectors::LocalConnectorDiffs& diffs,
                                    std::string_view connector_role,
                                    const PrivilegeTable& privileges,
                                    diagnostics::Sink& sink = diagnostics::silent());

// Whether the changes drop a role: the only statements that name the connector's own role.
bool drops_roles(const core::connectors::LocalConnectorDiffs& diffs);

// Role grants to and revokes from users; list 2 only. Memberships of PUBLIC, which every user
// and role holds, are never sent (here nor for roles).
PrioritizedQueries generate_user_queries(const std::vector<core::connectors::LocalUserDiff>& users,
                                         diagnostics::Sink& sink = diagnostics::silent());

// Privilege grants and revokes on assets; list 2 only.
PrioritizedQueries generate_policy_queries(
    const std::vector<core::connectors::LocalPolicyDiff>& policies,
    const PrivilegeTable& privileges, diagnostics::Sink& sink = diagnostics::silent());

// Future-privilege grants and revokes in databases and schemas; list 2 only.
PrioritizedQueries generate_default_policy_queries(
    const std::vector<core::connectors::LocalDefaultPolicyDiff>& default_policies,
    const PrivilegeTable& privileges, diagnostics::Sink& sink = diagnostics::silent());

// One grantee's policy change on one target. `keyword` is "USER" or "ROLE"; `known` holds the
// privileges the target's type accepts.
std::vector<std::string> render_grant_queries(const core::connectors::PolicyDiffDetails& change,
                                              const model::GrantTarget& target,
                                              std::string_view keyword, std::string_view grantee,
                                              const PrivilegeNames& known,
                                              diagnostics::Sink& sink = diagnostics::silent());

// One grantee's default-policy change under one root; `target_type` must be a known asset type.
std::vector<std::string> render_future_grant_queries(
    const core::connectors::DefaultPolicyDiffDetails& change, const model::GrantTarget& root,
    std::string_view target_type, std::string_view keyword, std::string_view grantee,
    const PrivilegeNames& known, diagnostics::Sink& sink = diagnostics::silent());

// The statement target of one of the connector's cuals: its kind and its path segments as
// double-quoted identifiers joined by "." (a double quote the segment does not already write
// twice is doubled). None, after events::CualChangesSkipped, for a cual whose type is not
// TABLE, VIEW, SCHEMA or DATABASE.
std::optional<model::GrantTarget> statement_target(const core::model::cual::Cual& cual,
                                                   diagnostics::Sink& sink = diagnostics::silent());

}  // namespace corbel::snowflake::write
