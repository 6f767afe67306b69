// The rules of one kind as shared cells: the site role cells and the owner cell made once, one
// atom per distinct grant content and per project's leader cell, the members of each group, and
// which users the explicit rules make leaders of each project and of its chain of parents.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "common/panic.hpp"
#include "tableau/model/capability_tables.hpp"
#include "tableau/model/kind_evaluation.hpp"

namespace corbel::tableau::model::evaluation {

// The initializers run in the order the class declares its members, so capabilities_ must be
// declared before owner_cell_, which is built from it. The count of environment users splits the
// slots: write_listed fills the rows below it, write_unlisted those from it upward.
KindEvaluation::KindEvaluation(const CualPrefix& prefix, const Environment& environment,
                               TableauAssetType type, diagnostics::Sink& sink)
    : prefix_(prefix),
      sink_(sink),
      environment_(environment),
      type_(type),
      capabilities_(valid_capabilities(type)),
      users_(environment),
      environment_users_(environment.users.size()),
      owner_cell_(uniform_cell(capabilities_, PermissionMode::allow(), kOwnerReason)) {
  const auto restrictions = build_capability_tables();
  for (std::size_t r = 0; r < kRoles; ++r) {
    const auto role = static_cast<SiteRole>(r);
    EffectivePermissionSet cell;
    if (is_administrator(role)) {
      cell = uniform_cell(capabilities_, PermissionMode::allow(), administrator_reason(role));
    }
    const auto* lost = get_restricted_capabilities(restrictions, role, type);
    // A null list means the tables have no entry for this role and type, which stops the run. An
    // empty list is valid and denies nothing.
    if (lost == nullptr) {
      panic("getting site role " + std::string(site_role_name(role)) + " and asset type " +
            std::string(value_name(type)) + " from capability restrictions map");
    }
    // Only capabilities of this kind can be denied: a lost name the kind lacks is ignored, and the
    // break keeps a repeated name from adding a second entry. For a role that is no administrator
    // the cell holds these denials alone.
    EffectivePermissionSet denied;
    const std::string reason = site_role_reason(role);
    for (const auto& capability : capabilities_) {
      for (const auto& name : *lost) {
        if (name == capability) {
          denied.insert(EffectivePermission(capability, PermissionMode::deny(), {reason}));
          break;
        }
      }
    }
    merge_into(cell, denied);
    role_cells_[r] = std::move(cell);
  }
  for (const auto& [id, group] : environment.groups) index_group(group);
}

void KindEvaluation::index_group(const Group& group) {
  GroupIndex& index = groups_[group.id];
  for (const auto& member : group.includes) set_bit(index.members, users_.slot(member.id));
}

// Turns a grant into its atom and whom it reaches: one slot for a user, or the member set for a
// group. The ref keeps the address of an entry of groups_, so those entries must not move or go
// away while refs are in use.
KindEvaluation::GrantRef KindEvaluation::grant_ref(const Permission& grant) {
  GrantRef ref;
  ref.atom = grant_atom(grant);
  if (const auto* user = std::get_if<User>(&grant.grantee)) {
    ref.user = users_.slot(user->id);
    return ref;
  }
  ref.to_group = true;
  const auto found = groups_.find(std::get<Group>(grant.grantee).id);
  // A group the environment does not hold has no members.
  if (found != groups_.end()) ref.group = &found->second;
  return ref;
}

// Gives the id of the cell stored under the key, calling make only for a new key. The id is the
// size of atoms_ before the push, so it is also the cell's index there. For that reason make must
// not call atom itself: the inner cell would take the same id.
std::uint32_t KindEvaluation::atom(const std::string& key,
                                   const std::function<EffectivePermissionSet()>& make) {
  auto [it, added] = atom_ids_.try_emplace(key, static_cast<std::uint32_t>(atoms_.size()));
  if (added) atoms_.push_back(make());
  return it->second;
}

std::uint32_t KindEvaluation::grant_atom(const Permission& grant) {
  const std::string reason = explicit_reason(grant.grantee);
  std::vector<std::pair<std::string_view, std::string_view>> entries(grant.capabilities.begin(),
                                                                     grant.capabilities.end());
  // Sorting makes the key independent of the order in which the map lists its entries, so equal
  // grants share one atom. The reason is part of the key because each entry of the cell carries
  // it.
  std::sort(entries.begin(), entries.end());
  std::string key = "G" + reason;
  for (const auto& [capability, mode] : entries) {
    key += '\x1f';
    key += capability;
    key += '\x1e';
    key += mode;
  }
  return atom(key, [&] {
    EffectivePermissionSet cell;
    cell.reserve(grant.capabilities.size());
    for (const auto& [capability, mode] : grant.capabilities) {
      cell.insert(EffectivePermission(capability, mode_of(mode), {reason}));
    }
    return cell;
  });
}

// The cell depends on the project's name alone, so projects with the same name share an atom. The
// prefix L keeps these keys apart from those of grants, which start with G.
std::uint32_t KindEvaluation::leader_atom(const Project& project) {
  return atom("L" + project.name, [&] {
    return uniform_cell(capabilities_, PermissionMode::allow(),
                        project_leader_reason(project.name));
  });
}

// Collects every user's rules on the leader capability at two levels, own and through groups, then
// keeps those whose deciding rule allows. The result is remembered by the project's address, so a
// project must stay in place as long as this object is used.
const std::vector<Slot>& KindEvaluation::project_leaders(const Project& project) {
  const auto known = project_leaders_.find(&project);
  if (known != project_leaders_.end()) return known->second;
  struct Decision {
    std::optional<PermissionMode> own;
    std::optional<PermissionMode> group;
  };
  std::vector<Slot> order;
  std::unordered_map<Slot, Decision> decisions;
  auto decide = [&](Slot slot, bool own, const PermissionMode& mode) {
    auto [it, added] = decisions.try_emplace(slot);
    // The order of first mention is kept apart from the hash map, so the leaders come out in the
    // same order on each run.
    if (added) order.push_back(slot);
    auto& held = own ? it->second.own : it->second.group;
    if (!held || decides_over(mode, *held)) held = mode;
  };
  for (const auto& grant : project.permissions) {
    const auto capability = grant.capabilities.find(kProjectLeaderCapability);
    if (capability == grant.capabilities.end()) continue;
    const PermissionMode mode = mode_of(capability->second);
    if (const auto* user = std::get_if<User>(&grant.grantee)) {
      decide(users_.slot(user->id), true, mode);
      continue;
    }
    const auto group = environment_.groups.find(std::get<Group>(grant.grantee).id);
    // A grant to a group the environment does not hold names nobody, as in grant_ref.
    if (group == environment_.groups.end()) continue;
    for (const auto& member : group->second.includes) {
      decide(users_.slot(member.id), false, mode);
    }
  }
  std::vector<Slot> leaders;
  for (const Slot slot : order) {
    const Decision& decision = decisions.at(slot);
    // A user's own rule hides the group's: own deny with group allow makes no leader, own allow
    // with group deny does. Each slot in the order went through decide, so one of the two modes is
    // set.
    const auto& mode = decision.own ? decision.own : decision.group;
    if (*mode == PermissionMode::allow()) leaders.push_back(slot);
  }
  return project_leaders_.emplace(&project, std::move(leaders)).first->second;
}

const KindEvaluation::ChainLeaders& KindEvaluation::chain_leaders(const Project& project) {
  const auto known = chain_leaders_.find(&project);
  if (known != chain_leaders_.end()) return known->second;
  ChainLeaders chain;
  // A user who leads several projects of the chain gets one pair for each, in chain order.
  // Projects without leaders are passed over before an atom is made for them.
  for (const Project* q : get_parent_project(environment_, project)) {
    const std::vector<Slot>& leaders = project_leaders(*q);
    if (leaders.empty()) continue;
    const std::uint32_t cell = leader_atom(*q);
    for (const Slot slot : leaders) {
      chain.leaders.emplace_back(slot, cell);
      set_bit(chain.slots, slot);
    }
  }
  // Id 0 stands for the empty list, which cell_of reads as leading nothing, so chain.lists has to
  // hold an empty entry before the first real list is added.
  std::map<std::vector<std::uint32_t>, std::uint32_t> list_ids{{{}, 0}};
  std::unordered_map<Slot, std::vector<std::uint32_t>> cells_of;
  for (const auto& [slot, cell] : chain.leaders) cells_of[slot].push_back(cell);
  // Users with the same cells share a list: if slots 3 and 8 both have atoms 5 and 9, both map to
  // the one list {5, 9}. The ids follow the hash map's order and mean something only within this
  // chain.
  for (auto& [slot, cells] : cells_of) {
    auto [it, added] = list_ids.try_emplace(cells, static_cast<std::uint32_t>(chain.lists.size()));
    if (added) chain.lists.push_back(cells);
    chain.list_of.emplace(slot, it->second);
  }
  return chain_leaders_.emplace(&project, std::move(chain)).first->second;
}

}  // namespace corbel::tableau::model::evaluation
