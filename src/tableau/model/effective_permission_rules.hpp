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
//
// Records that are missing are not errors: an owner not among the users gives no owner and no
// leader entries (debug line); a project missing from a chain ends the chain there, and an asset
// whose project is missing gets no leader entries (debug line); a group grantee that the
// environment does not hold has no members; a project chain that loops stops where it would
// repeat.
//
// Besides the rules of one user and asset, this file holds the steps of the rule order that an
// evaluation of a whole site composes: each names what access means, none how it is computed fast.

#include <optional>
#include <string>
#include <vector>

#include "core/model/effective_permission.hpp"
#include "tableau/model/asset_type.hpp"
#include "tableau/model/environment.hpp"

namespace corbel::tableau::model {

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
// no asset of that kind and id. For checks and single questions; the matrix functions of
// effective_permissions.hpp are the ones to call for many cells.
std::optional<core::model::EffectivePermissionSet> effective_permission_rules(
    const Environment& environment, TableauAssetType type, const std::string& asset_id,
    const std::string& user_id);

// The project chain of `project`: the top-level project first, `project` last. A parent missing
// from the environment ends the chain below it; a parent already on the chain ends it too.
std::vector<const Project*> get_parent_project(const Environment& environment,
                                               const Project& project);

// A grant's mode text as a mode: the two texts Tableau sends as they stand, any other through
// PermissionMode::from_str.
core::model::PermissionMode mode_of(const std::string& text);
// Every capability of the list with the mode and the one reason.
core::model::EffectivePermissionSet uniform_cell(const std::vector<std::string>& capabilities,
                                                 const core::model::PermissionMode& mode,
                                                 const std::string& reason);
// ServerAdministrator and SiteAdministratorCreator.
bool is_administrator(SiteRole role);
// Merges `incoming` into `held` (held first); an empty `held` simply shares `incoming`.
void merge_into(core::model::EffectivePermissionSet& held,
                const core::model::EffectivePermissionSet& incoming);
// The order of modes among the explicit rules of one level: Deny, Allow, any other text.
int mode_rank(const core::model::PermissionMode& mode);
// Whether `incoming` decides over `held` among the explicit rules of one level: any Deny over any
// Allow, any Allow over any other mode text, and between two other texts the smaller one, so that
// the outcome never depends on the order of the rules.
bool decides_over(const core::model::PermissionMode& incoming,
                  const core::model::PermissionMode& held);
// Adds one rule's entry to the entries of its level: the deciding mode stays, and a rule of that
// mode adds its reasons, each once, in text order.
void fold_rule(core::model::EffectivePermissionSet& level,
               const core::model::EffectivePermission& entry);
// Every entry of `rules` folded into `level`; an empty `level` simply shares `rules`.
void fold_rules(core::model::EffectivePermissionSet& level,
                const core::model::EffectivePermissionSet& rules);

// The project of that id; null, with a debug line, when the environment holds none.
const Project* find_project(const Environment& environment, const std::string& id);
// The project whose chain the leader rule walks: a project's parent, another asset's project.
const Project* project_of(const Environment& environment, const Project& project);
template <class Record>
const Project* project_of(const Environment& environment, const Record& asset) {
  return find_project(environment, asset.project_id);
}

}  // namespace corbel::tableau::model
