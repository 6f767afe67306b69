/*
 * Works out one user's rights on one asset, and supplies the small steps that a wider evaluation
 * can combine. Control enters at effective_permission_rules, which looks up the asset and passes
 * its record to rules_of_asset; there the explicit grants, full rights and site role denials are
 * merged into one cell, in that order. The same helper that settles a capability on the asset also
 * settles who leads a project of its chain. The fold functions reach the explicit outcome entry by
 * entry instead, and share decides_over with that helper. The environment is only read, and the
 * project pointers handed out point into it, so it must outlive them.
 */
#include "tableau/model/effective_permission_rules.hpp"

#include <algorithm>
#include <set>
#include <unordered_set>
#include <utility>
#include <variant>

#include "common/error.hpp"
#include "common/logging.hpp"
#include "common/text/json_quote.hpp"
#include "core/model/matrix.hpp"
#include "tableau/log_targets.hpp"
#include "tableau/model/capability_tables.hpp"
#include "tableau/model/connector_assets.hpp"

namespace corbel::tableau::model {

using core::model::EffectivePermission;
using core::model::EffectivePermissionSet;
using core::model::merge_effective_permission_cells;
using core::model::PermissionMode;

PermissionMode mode_of(const std::string& text) {
  // The two modes Tableau sends, without the case mapping of from_str.
  if (text == "Allow") return PermissionMode::allow();
  if (text == "Deny") return PermissionMode::deny();
  return PermissionMode::from_str(text);
}

// A cell built here carries a single reason, so an asset with several grounds for full rights
// merges one such cell per ground.
EffectivePermissionSet uniform_cell(const std::vector<std::string>& capabilities,
                                    const PermissionMode& mode, const std::string& reason) {
  EffectivePermissionSet cell;
  cell.reserve(capabilities.size());
  for (const auto& capability : capabilities) {
    cell.insert(EffectivePermission(capability, mode, {reason}));
  }
  return cell;
}

bool is_administrator(SiteRole role) {
  return role == SiteRole::ServerAdministrator || role == SiteRole::SiteAdministratorCreator;
}

void merge_into(EffectivePermissionSet& held, const EffectivePermissionSet& incoming) {
  if (incoming.empty()) return;
  if (held.empty()) {
    held = incoming;
    return;
  }
  merge_effective_permission_cells(held, incoming);
}

// A lower rank decides. None falls out of the switch to rank 3, so a mode of any other kind
// decides over it.
int mode_rank(const PermissionMode& mode) {
  switch (mode.kind) {
    case PermissionMode::Kind::Deny:
      return 0;
    case PermissionMode::Kind::Allow:
      return 1;
    case PermissionMode::Kind::Other:
      return 2;
    case PermissionMode::Kind::None:
      break;
  }
  return 3;
}
// The order is strict: for equal modes the answer is false both ways round. fold_rule depends on
// this to reach the step that joins reasons.
bool decides_over(const PermissionMode& incoming, const PermissionMode& held) {
  const int a = mode_rank(incoming);
  const int b = mode_rank(held);
  if (a != b) return a < b;
  return incoming.kind == PermissionMode::Kind::Other && incoming.other < held.other;
}

void fold_rule(EffectivePermissionSet& level, const EffectivePermission& entry) {
  const EffectivePermission* held = level.find(entry.privilege);
  if (held == nullptr) {
    level.insert(entry);
    return;
  }
  // Replacing the whole entry also drops the reasons of the mode that lost: a held Allow from
  // group A met by a Deny from group B leaves only B's reason.
  if (decides_over(entry.mode, held->mode)) {
    level.replace(entry);
    return;
  }
  // Here the held mode decides, so the incoming reasons are dropped.
  if (entry.mode != held->mode) return;
  EffectivePermission joined = *held;
  for (const auto& reason : entry.reasons) {
    // The binary search needs the held reasons in text order already, and inserting at its result
    // keeps them so: "B" joined to "A", "C" lands before "C", while a second "C" is found and
    // skipped.
    const auto at = std::lower_bound(joined.reasons.begin(), joined.reasons.end(), reason);
    if (at == joined.reasons.end() || *at != reason) joined.reasons.insert(at, reason);
  }
  // Reasons are only ever added to the copy, so an equal count means nothing changed and the entry
  // can stay as it is.
  if (joined.reasons.size() != held->reasons.size()) level.replace(std::move(joined));
}

void fold_rules(EffectivePermissionSet& level, const EffectivePermissionSet& rules) {
  if (level.empty()) {
    level = rules;
    return;
  }
  for (const auto& entry : rules) fold_rule(level, entry);
}

const Project* find_project(const Environment& environment, const std::string& id) {
  const auto it = environment.projects.find(id);
  if (it != environment.projects.end()) return &it->second;
  logging::debug(log_targets::kPermissionsManager,
                 "getting parent project from env: project {} is not in the environment",
                 text::json_quote(id));
  return nullptr;
}

const Project* project_of(const Environment& environment, const Project& project) {
  // A top-level project has no parent by design, so it yields null without the debug line.
  if (!project.parent_project_id) return nullptr;
  return find_project(environment, *project.parent_project_id);
}

namespace {

// The user records a grant reaches: the granted user, or the members of the granted group as the
// environment's group of that id holds them (none when it holds no such group).
template <class Visit>
void for_each_grantee_user(const Environment& environment, const Permission& grant, Visit&& visit) {
  if (const auto* user = std::get_if<User>(&grant.grantee)) {
    visit(*user);
    return;
  }
  const auto& group = std::get<Group>(grant.grantee);
  const auto it = environment.groups.find(group.id);
  if (it == environment.groups.end()) return;
  for (const auto& member : it->second.includes) visit(member);
}

// Whether the grant reaches the user of that id: the granted user, or a member of the group.
bool grant_reaches(const Environment& environment, const Permission& grant,
                   const std::string& user_id) {
  // The visitor cannot stop the walk early, so the flag has to stay true once a member has
  // matched.
  bool reached = false;
  for_each_grantee_user(environment, grant,
                        [&](const User& user) { reached = reached || user.id == user_id; });
  return reached;
}

// The explicit rule of one capability for one user, as the rules define it: the user's own
// grants when one names the capability, else the group grants that reach the user; the mode
// that decides among them, with the reasons of the grants of that mode.
std::optional<EffectivePermission> explicit_rule(const Environment& environment,
                                                 const std::vector<Permission>& grants,
                                                 const std::string& user_id,
                                                 const std::string& capability) {
  // The user's own grants are tried first, and the group pass runs only if none of them names the
  // capability. An Allow on the user therefore stands against a Deny on a group.
  for (const bool own : {true, false}) {
    std::vector<std::pair<PermissionMode, std::string>> rules;
    for (const auto& grant : grants) {
      const auto named = grant.capabilities.find(capability);
      if (named == grant.capabilities.end()) continue;
      if (std::holds_alternative<User>(grant.grantee) != own) continue;
      if (!grant_reaches(environment, grant, user_id)) continue;
      rules.emplace_back(mode_of(named->second), explicit_reason(grant.grantee));
    }
    if (rules.empty()) continue;
    // The first mode is only a starting point: Allow, Deny, Allow ends as Deny, whichever comes
    // first.
    PermissionMode mode = rules.front().first;
    for (const auto& rule : rules) {
      if (decides_over(rule.first, mode)) mode = rule.first;
    }
    // The set gives the text order that fold_rule expects, and makes two groups of the same name
    // appear as one reason.
    std::set<std::string> reasons;
    for (const auto& [rule_mode, reason] : rules) {
      if (rule_mode == mode) reasons.insert(reason);
    }
    return EffectivePermission(capability, mode, {reasons.begin(), reasons.end()});
  }
  return std::nullopt;
}

// Stages are merged in sequence into one cell, so moving a block changes which mode wins.
template <class Record>
std::optional<EffectivePermissionSet> rules_of_asset(const Environment& environment,
                                                     TableauAssetType type, const Record& asset,
                                                     const std::string& user_id) {
  const auto& capabilities = valid_capabilities(type);
  // Tells a user whom some rule names, perhaps with an empty cell, from one with no cell at all.
  // It matters only for ids that the environment's users lack.
  bool named = false;
  std::set<std::string> granted;
  for (const auto& grant : asset.permissions) {
    if (!grant_reaches(environment, grant, user_id)) continue;
    named = true;
    // Only the names are gathered here; the modes wait for explicit_rule, which must see all
    // grants on a capability together.
    for (const auto& [capability, mode] : grant.capabilities) granted.insert(capability);
  }
  EffectivePermissionSet cell;
  for (const auto& capability : granted) {
    if (auto rule = explicit_rule(environment, asset.permissions, user_id, capability)) {
      cell.insert(std::move(*rule));
    }
  }
  // This check guards the leader entries as well as the owner's: with an unknown owner, neither is
  // added.
  if (environment.users.contains(asset.owner_id)) {
    if (asset.owner_id == user_id) {
      // No need to set the flag here, since this user has just been found among the environment's
      // users.
      merge_effective_permission_cells(
          cell, uniform_cell(capabilities, PermissionMode::allow(), kOwnerReason));
    }
    if (const Project* project = project_of(environment, asset)) {
      // For an asset that is itself a project the walk starts at its parent, so leading a project
      // gives no leader entry on that project itself. Reasons are added from the top-level project
      // down.
      for (const Project* q : get_parent_project(environment, *project)) {
        const auto leader =
            explicit_rule(environment, q->permissions, user_id, kProjectLeaderCapability);
        if (!leader || leader->mode != PermissionMode::allow()) continue;
        named = true;
        merge_effective_permission_cells(cell, uniform_cell(capabilities, PermissionMode::allow(),
                                                            project_leader_reason(q->name)));
      }
    }
  }
  const auto user = environment.users.find(user_id);
  if (user == environment.users.end()) {
    // Without a user record there is no site role, so the role stage is skipped and the cell holds
    // explicit and leader entries alone.
    if (!named) return std::nullopt;
    return cell;
  }
  const SiteRole role = user->second.site_role;
  if (is_administrator(role)) {
    merge_effective_permission_cells(
        cell, uniform_cell(capabilities, PermissionMode::allow(), administrator_reason(role)));
  }
  // Built on the first call and reused by later ones; the tables do not depend on the environment.
  static const CapabilityRestrictions restrictions = build_capability_tables();
  const auto* lost = get_restricted_capabilities(restrictions, role, type);
  EffectivePermissionSet denied;
  for (const auto& capability : capabilities) {
    // Only capabilities valid for this kind are denied, so a granted name outside that list keeps
    // its explicit mode.
    if (lost != nullptr && std::find(lost->begin(), lost->end(), capability) != lost->end()) {
      denied.insert(
          EffectivePermission(capability, PermissionMode::deny(), {site_role_reason(role)}));
    }
  }
  // Merged last so that the denials override even an owner's, a leader's or an administrator's
  // Allow.
  merge_effective_permission_cells(cell, std::move(denied));
  return cell;
}

}  // namespace

std::string explicit_reason(const Grantee& grantee) {
  if (const auto* user = std::get_if<User>(&grantee)) {
    return "Permission set explicitly on user " + email_or_sign_in_name(*user) + ".";
  }
  return "Permission set explicitly on group " + std::get<Group>(grantee).name + ".";
}

std::string project_leader_reason(const std::string& project_name) {
  return "user has the project leader role on " + project_name;
}

std::string administrator_reason(SiteRole role) {
  return "user has site role " + std::string(site_role_name(role));
}

std::string site_role_reason(SiteRole role) {
  return "User has site role " + std::string(site_role_name(role)) +
         ", which doesn't allow this capability.";
}

std::optional<EffectivePermissionSet> effective_permission_rules(const Environment& environment,
                                                                 TableauAssetType type,
                                                                 const std::string& asset_id,
                                                                 const std::string& user_id) {
  // The lambda is generic because the record type of the map differs from kind to kind.
  return visit_asset_map(environment, type, [&](const auto& assets) {
    const auto found = assets.find(asset_id);
    if (found == assets.end()) {
      // An unknown asset is an error, whereas an unknown user is answered with an empty optional.
      throw Error("no " + std::string(value_name(type)) + " with id " + asset_id);
    }
    return rules_of_asset(environment, type, found->second, user_id);
  });
}

std::vector<const Project*> get_parent_project(const Environment& environment,
                                               const Project& project) {
  std::vector<const Project*> chain{&project};
  // Projects are told apart by address, so `project` should be the environment's own record. With
  // a copy, a loop back to it would add the stored record to the chain as well.
  std::unordered_set<const Project*> visited{&project};
  const Project* current = &project;
  while (current->parent_project_id) {
    const auto it = environment.projects.find(*current->parent_project_id);
    if (it == environment.projects.end()) {
      logging::debug(log_targets::kPermissionsManager,
                     "getting parent project from env: project {} is not in the environment",
                     text::json_quote(*current->parent_project_id));
      break;
    }
    // If A has parent B and B has parent A, the second visit to A stops here with A, B collected,
    // returned as B, A.
    if (!visited.insert(&it->second).second) break;
    current = &it->second;
    chain.push_back(current);
  }
  return {chain.rbegin(), chain.rend()};
}

}  // namespace corbel::tableau::model
