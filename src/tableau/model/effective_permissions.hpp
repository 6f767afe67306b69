#pragma once
// What every user of the site can really do on every asset: the explicit permissions of the
// asset, made to the user or to a group that includes the user; the owner's and the project
// leaders' full rights; the administrators' full rights; and the capabilities each site role
// takes away. For each user and asset the cell holds one entry per capability, with its mode and
// the reasons in the order the rules gave them.
//
// The rules come in three stages, a later one overriding an earlier one where the modes differ
// (EffectivePermission::merge):
//   1. explicit: the grants of the asset that name the user, directly or through a group that
//      includes the user. For each capability a rule on the user decides over every group rule;
//      among the rules of one level any Deny decides over any Allow (and Allow over any other
//      mode text); the order of the grants plays no part. The reasons are those of the deciding
//      rules, each once, in text order ("Permission set explicitly on user <email>." /
//      "... on group <name>.");
//   2. owner, then project leaders of the asset's project chain, top-level project first: every
//      capability of the kind Allow ("user is the owner of this content", "user has the project
//      leader role on <project>"); a user leads a project whose "ProjectLeader" capability the
//      explicit rules of that project decide as Allow for the user (a Deny makes no leader);
//   3. ServerAdministrator and SiteAdministratorCreator: every capability Allow ("user has site
//      role <role>"); every user: Deny for each capability the site role takes away ("User has
//      site role <role>, which doesn't allow this capability.").
// Every user of the environment gets a cell, possibly empty, for every asset of the kind.
//
// Records that are missing are not errors: an owner not among the users gives no owner and no
// leader entries (debug line); a project missing from a chain ends the chain there, and an asset
// whose project is missing gets no leader entries (debug line); a group grantee that the
// environment does not hold has no members; a project chain that loops stops where it would
// repeat. An asset whose locator cannot be made is left out, said to the sink.

#include <optional>
#include <string>
#include <vector>

#include "common/diagnostics.hpp"
#include "core/connectors/connector_data.hpp"
#include "tableau/model/asset_type.hpp"
#include "tableau/model/environment.hpp"
#include "tableau/model/locator_prefix.hpp"

namespace corbel::tableau::model {

using core::connectors::LocalEffectivePermissions;

inline constexpr const char* kOwnerReason = "user is the owner of this content";
inline constexpr const char* kProjectLeaderCapability = "ProjectLeader";

// "Permission set explicitly on user <email>." or "... on group <name>.".
std::string explicit_reason(const Grantee& grantee);
// "user has the project leader role on <project name>".
std::string project_leader_reason(const std::string& project_name);
// "user has site role <role>".
std::string administrator_reason(SiteRole role);
// "User has site role <role>, which doesn't allow this capability.".
std::string site_role_reason(SiteRole role);

// The cell of one user on one asset, evaluated by the rules above from that pair's records alone:
// what get_effective_permissions holds for the pair, or none where it holds no cell (an id that
// the environment's users lack and that no rule names). Throws Error when the environment holds
// no asset of that kind and id. For checks and single questions; the matrix functions below are
// the ones to call for many cells.
std::optional<core::model::EffectivePermissionSet> effective_permission_rules(
    const Environment& environment, TableauAssetType type, const std::string& asset_id,
    const std::string& user_id);

// The effective permissions of every user on every asset of one kind.
LocalEffectivePermissions get_effective_permissions(const LocatorPrefix& prefix,
                                                    const Environment& environment,
                                                    TableauAssetType type, diagnostics::Sink& sink);

// The same, merged into `matrix` as merge_effective_permission_row merges a row: a cell already
// there is combined with the new one.
void add_effective_permissions(LocalEffectivePermissions& matrix, const LocatorPrefix& prefix,
                               const Environment& environment, TableauAssetType type,
                               diagnostics::Sink& sink);

// Every kind, in the order flows, projects, lenses, data sources, workbooks, metrics, views.
LocalEffectivePermissions effective_permissions_of_site(
    const LocatorPrefix& prefix, const Environment& environment,
    diagnostics::Sink& sink = diagnostics::silent());

// The project chain of `project`: the top-level project first, `project` last. A parent missing
// from the environment ends the chain below it; a parent already on the chain ends it too.
std::vector<const Project*> get_parent_project(const Environment& environment,
                                               const Project& project);

}  // namespace corbel::tableau::model
