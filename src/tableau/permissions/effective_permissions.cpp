/*
 * Computes which capabilities users have on Tableau assets, with the reasons, as a matrix from
 * user id to asset locator to permission cell. Each asset kind with assets gets its own
 * KindEvaluation: evaluate() gathers the cells that come from explicit grants, ownership and
 * project leadership, and write() joins them with the cell of the user's site role and fills the
 * matrix. They must run in that order, because write() reads the locators and contributions that
 * evaluate() leaves behind. Kinds share nothing but the matrix, so a whole site is built by adding
 * one kind after another.
 */
#include "tableau/permissions/effective_permissions.hpp"

#include <array>
#include <cstdint>
#include <deque>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "common/error.hpp"
#include "common/logging.hpp"
#include "common/panic.hpp"
#include "common/text/json_quote.hpp"
#include "tableau/nodes/asset_records.hpp"
#include "tableau/permissions/capability_tables.hpp"

namespace corbel::tableau {
namespace {

constexpr std::string_view kTarget = "corbel_tableau::permissions::manager";

using core::access_graph::EffectivePermission;
using core::access_graph::EffectivePermissionSet;
using core::access_graph::merge_effective_permission_cells;
using core::access_graph::PermissionMode;
using core::cual::Cual;
using Row = core::access_graph::EffectivePermissionRow<Cual>;
using Slot = std::uint32_t;

PermissionMode mode_of(const std::string& text) {
  // The two modes Tableau sends, without the case mapping of from_str.
  if (text == "Allow") return PermissionMode::allow();
  if (text == "Deny") return PermissionMode::deny();
  return PermissionMode::from_str(text);
}

EffectivePermissionSet uniform_cell(const std::vector<std::string>& capabilities,
                                    const PermissionMode& mode, const std::string& reason) {
  EffectivePermissionSet cell;
  cell.reserve(capabilities.size());
  for (const auto& capability : capabilities) {
    cell.insert(EffectivePermission(capability, mode, {reason}));
  }
  return cell;
}

// SiteAdministratorExplorer is not counted, so its role cell starts without the blanket allow that
// the constructor gives to these two roles.
bool is_administrator(SiteRole role) {
  return role == SiteRole::ServerAdministrator || role == SiteRole::SiteAdministratorCreator;
}

// Merges `incoming` into `held` (held first); an empty `held` simply shares `incoming`.
void merge_into(EffectivePermissionSet& held, const EffectivePermissionSet& incoming) {
  if (incoming.empty()) return;
  if (held.empty()) {
    held = incoming;
    return;
  }
  merge_effective_permission_cells(held, incoming);
}

// Users by slot: the environment's users first, then ids that grants name but the users lack.
class UserSlots {
 public:
  // The three containers are filled in step, so a slot indexes both ids_ and users_. They point at
  // the environment's own keys and records, which therefore have to outlive this object.
  explicit UserSlots(const Environment& environment) {
    users_.reserve(environment.users.size());
    for (const auto& [id, user] : environment.users) {
      slots_.emplace(std::string_view(id), static_cast<Slot>(users_.size()));
      ids_.push_back(&id);
      users_.push_back(&user);
    }
  }

  // Returns the slot of a known id or appends a new one; slots are never renumbered. With three
  // environment users in slots 0 to 2, the first unknown id gets slot 3, and size() grows to 4.
  Slot slot(const std::string& id) {
    const auto it = slots_.find(id);
    if (it != slots_.end()) return it->second;
    const std::string& kept = extra_.emplace_back(id);
    const auto slot = static_cast<Slot>(ids_.size());
    slots_.emplace(std::string_view(kept), slot);
    ids_.push_back(&kept);
    users_.push_back(nullptr);
    return slot;
  }

  std::size_t size() const { return ids_.size(); }
  const std::string& id(Slot slot) const { return *ids_[slot]; }
  // Null for an id that is not among the environment's users.
  const User* user(Slot slot) const { return users_[slot]; }

 private:
  std::unordered_map<std::string_view, Slot> slots_;
  std::vector<const std::string*> ids_;
  std::vector<const User*> users_;
  // Owns the ids the environment lacks. It is a deque because appending leaves existing strings
  // where they are; a vector would move them and break the views in slots_ and the pointers in
  // ids_.
  std::deque<std::string> extra_;
};

// The user records a grant reaches: the granted user, or the members of the granted group as the
// environment's group of that id holds them (none when it holds no such group).
template <class Visit>
void for_each_grantee_user(const Environment& environment, const Permission& grant, Visit&& visit) {
  if (const auto* user = std::get_if<User>(&grant.grantee)) {
    visit(*user);
    return;
  }
  const auto& group = std::get<Group>(grant.grantee);
  // The grant holds a copy of the group from the time it was built, so only its id is used and the
  // members are taken from the environment.
  const auto it = environment.groups.find(group.id);
  if (it == environment.groups.end()) return;
  for (const auto& member : it->second.includes) visit(member);
}

// Evaluates one asset kind. The constructor prepares the cells that do not depend on an asset
// (owner and site role), evaluate() works through the assets one at a time, and write() goes user
// by user. Work is indexed by user slot and asset index, so ids and locators are needed only when
// the rows are written.
class KindEvaluation {
 public:
  KindEvaluation(const LocatorPrefix& prefix, const Environment& environment, TableauAssetType type)
      : prefix_(prefix),
        environment_(environment),
        type_(type),
        capabilities_(valid_capabilities(type)),
        users_(environment),
        owner_cell_(uniform_cell(capabilities_, PermissionMode::allow(), kOwnerReason)) {
    const auto restrictions = build_capability_tables();
    // Cells are made for every role, held by a user or not, so a missing table entry panics on
    // construction whatever users the site has. The cast relies on kSiteRoleNames listing the
    // roles in enum order.
    for (std::size_t r = 0; r < kSiteRoleNames.size(); ++r) {
      const auto role = static_cast<SiteRole>(r);
      EffectivePermissionSet cell;
      if (is_administrator(role)) {
        cell = uniform_cell(capabilities_, PermissionMode::allow(), administrator_reason(role));
      }
      const auto* lost = get_restricted_capabilities(restrictions, role, type);
      if (lost == nullptr) {
        panic("getting site role " + std::string(site_role_name(role)) + " and asset type " +
              std::string(value_name(type)) + " from capability restrictions map");
      }
      EffectivePermissionSet denied;
      const std::string reason = site_role_reason(role);
      // Only capabilities valid for this kind can be denied; other names in the role's restriction
      // list have no effect.
      for (const auto& capability : capabilities_) {
        for (const auto& name : *lost) {
          if (name == capability) {
            denied.insert(EffectivePermission(capability, PermissionMode::deny(), {reason}));
            break;
          }
        }
      }
      // Administrators hold the blanket allow at this point, so a restriction on their role is
      // merged with it; for other roles the cell becomes the denials alone, or stays empty.
      merge_into(cell, denied);
      role_cells_[r] = std::move(cell);
    }
  }

  template <class Record>
  void evaluate(const std::unordered_map<std::string, Record>& assets) {
    locators_.reserve(assets.size());
    contributions_.resize(users_.size());
    for (const auto& [id, asset] : assets) {
      std::optional<Cual> cual;
      try {
        cual = asset_cual(prefix_, asset, environment_);
      } catch (const std::exception& e) {
        logging::warn(kTarget, "{}: {}; its effective permissions are left out",
                      locator_step_text(type_), error_text(e));
        continue;
      }
      // The index is taken only after the cual was made, so a skipped asset uses no number and
      // index N is always locators_[N].
      const auto index = static_cast<std::uint32_t>(locators_.size());
      locators_.push_back(std::move(*cual));
      // The rules add to the same per-asset cells, explicit grants first. flush_asset() must
      // follow before the next asset, or its cells would mix with this one's.
      explicit_rule(asset);
      owner_and_leader_rules(asset);
      flush_asset(index);
    }
  }

  // Writes the cells, user by user, so that one row is filled at a time.
  void write(LocalEffectivePermissions& matrix) {
    contributions_.resize(users_.size());
    // Cells that combine one held cell with one site-role cell, made once per pair.
    struct PairHash {
      std::size_t operator()(const std::pair<const EffectivePermission*, std::size_t>& p) const {
        return std::hash<const void*>{}(p.first) * 31 + p.second;
      }
    };
    // The address of the held cell's first element serves as its identity. This works because
    // contributions_ keeps the held cells alive and unchanged throughout write(), so an address
    // cannot pass to another cell meanwhile.
    std::unordered_map<std::pair<const EffectivePermission*, std::size_t>, EffectivePermissionSet,
                       PairHash>
        combined;
    for (Slot slot = 0; slot < users_.size(); ++slot) {
      const User* user = users_.user(slot);
      const auto& own = contributions_[slot];
      // Skipped before the matrix lookup below, which would otherwise create an empty row for an
      // id the environment does not know.
      if (user == nullptr && own.empty()) continue;
      Row& row = matrix[users_.id(slot)];
      row.reserve(row.size() + (user ? locators_.size() : own.size()));
      const auto role = user ? static_cast<std::size_t>(user->site_role) : 0;
      std::size_t next = 0;
      for (std::uint32_t a = 0; a < locators_.size(); ++a) {
        // `own` is sorted by asset index, so one cursor is enough. With own cells for assets 1 and
        // 4, `next` stays 0 at asset 0, moves to 1 after asset 1, and waits there until asset 4.
        const bool has_own = next < own.size() && own[next].first == a;
        // A known user gets a cell for every asset, even an empty one; an unknown id has no site
        // role and gets only the assets it has a contribution for.
        if (!has_own && user == nullptr) continue;
        EffectivePermissionSet cell;
        if (!has_own) {
          cell = role_cells_[role];
        } else if (user == nullptr || role_cells_[role].empty()) {
          cell = own[next++].second;
        } else {
          const auto& held = own[next++].second;
          auto [it, added] = combined.try_emplace({held.begin(), role});
          if (added) {
            it->second = held;
            merge_into(it->second, role_cells_[role]);
          }
          cell = it->second;
        }
        auto [at, added] = row.try_emplace(locators_[a], std::move(cell));
        // Reached when the row already holds this locator, for instance when two assets share a
        // cual; the cells are merged so that neither is lost.
        if (!added) merge_effective_permission_cells(at->second, std::move(cell));
      }
    }
  }

 private:
  // One user record's cell of the asset's explicit grants.
  struct RecordCell {
    const User* record;
    EffectivePermissionSet cell;
  };

  // Collects the asset's grants per user record and then merges the records of each user. Within
  // one record the earlier grant wins: Read allowed by the first and denied by the second stays
  // allowed. Records of the same id that differ in some field are kept apart, so their conflicts
  // go to merge_into() instead.
  template <class Record>
  void explicit_rule(const Record& asset) {
    for (const auto& grant : asset.permissions) {
      if (grant.capabilities.empty()) continue;
      EffectivePermissionSet grant_cell;
      grant_cell.reserve(grant.capabilities.size());
      const std::string reason = explicit_reason(grant.grantee);
      for (const auto& [capability, mode] : grant.capabilities) {
        grant_cell.insert(EffectivePermission(capability, mode_of(mode), {reason}));
      }
      for_each_grantee_user(environment_, grant, [&](const User& user) {
        // May add a slot for a group member or granted user the environment does not list, so
        // containers sized by slot have to grow on demand.
        const Slot slot = users_.slot(user.id);
        auto& records = records_of(slot);
        RecordCell* found = nullptr;
        for (auto& entry : records) {
          // The pointer test is a shortcut; the comparison by value also joins a user's own record
          // with an equal copy in a group's member list.
          if (entry.record == &user || *entry.record == user) {
            found = &entry;
            break;
          }
        }
        if (found == nullptr) {
          records.push_back({&user, grant_cell});
          return;
        }
        // The first grant that names a capability for the user decides it.
        for (const auto& entry : grant_cell) found->cell.insert(entry);
      });
    }
    // Each record's cell joins the user's cell of this asset.
    for (const Slot slot : record_slots_) {
      for (auto& entry : records_[slot]) merge_into(asset_cell(slot), entry.cell);
      // Emptying the list also marks the slot as unregistered for the next asset, because
      // records_of() registers a slot when it finds its list empty.
      records_[slot].clear();
    }
    record_slots_.clear();
  }

  template <class Record>
  void owner_and_leader_rules(const Record& asset) {
    const auto owner = environment_.users.find(asset.owner_id);
    if (owner == environment_.users.end()) {
      logging::debug(kTarget,
                     "Failed getting user {} from env. Assuming it's the default project default "
                     "owner.",
                     text::json_quote(asset.owner_id));
      // The leader rule is left out here too, so such an asset keeps only its explicit and
      // site-role cells.
      return;
    }
    merge_into(asset_cell(users_.slot(owner->first)), owner_cell_);
    const Project* project = project_of(asset);
    if (project == nullptr) return;
    for (const auto& [slot, cell] : chain_leaders(*project)) merge_into(asset_cell(slot), *cell);
  }

  // The project whose chain the leader rule walks: a project's parent, another asset's project.
  const Project* project_of(const Project& project) {
    // For a project the walk starts above it, at its parent; a top-level project has no chain to
    // walk.
    if (!project.parent_project_id) return nullptr;
    return find_project(*project.parent_project_id);
  }
  template <class Record>
  const Project* project_of(const Record& asset) {
    return find_project(asset.project_id);
  }

  const Project* find_project(const std::string& id) {
    const auto it = environment_.projects.find(id);
    if (it != environment_.projects.end()) return &it->second;
    logging::debug(kTarget, "getting parent project from env: project {} is not in the environment",
                   text::json_quote(id));
    return nullptr;
  }

  // The leaders of the project's chain with their cells, top-level project first, then grant
  // order, then member order; made once per project.
  const std::vector<std::pair<Slot, const EffectivePermissionSet*>>& chain_leaders(
      const Project& project) {
    // Assets of one project share this list, so the chain is walked and its grants are searched
    // once. The project's address is a usable key because the environment is not modified during
    // the evaluation.
    const auto known = chain_leaders_.find(&project);
    if (known != chain_leaders_.end()) return known->second;
    std::vector<std::pair<Slot, const EffectivePermissionSet*>> leaders;
    for (const Project* q : get_parent_project(environment_, project)) {
      for (const auto& grant : q->permissions) {
        if (!grant.capabilities.contains(kProjectLeaderCapability)) continue;
        // The cell belongs to the project that carries the grant, so its reason names that project
        // and not the one the asset sits in. The pointer stays valid as leader_cells_ grows, since
        // unordered_map does not move its elements.
        const EffectivePermissionSet* cell = &leader_cell(*q);
        for_each_grantee_user(environment_, grant, [&](const User& user) {
          leaders.emplace_back(users_.slot(user.id), cell);
        });
      }
    }
    return chain_leaders_.emplace(&project, std::move(leaders)).first->second;
  }

  const EffectivePermissionSet& leader_cell(const Project& project) {
    auto [it, added] = leader_cells_.try_emplace(&project);
    if (added) {
      it->second =
          uniform_cell(capabilities_, PermissionMode::allow(), project_leader_reason(project.name));
    }
    return it->second;
  }

  // The slot is registered when its list is empty, so the caller has to add a record before asking
  // again; otherwise the slot would be listed twice.
  std::vector<RecordCell>& records_of(Slot slot) {
    if (slot >= records_.size()) records_.resize(slot + 1);
    if (records_[slot].empty()) record_slots_.push_back(slot);
    return records_[slot];
  }

  // The user's cell of the asset under evaluation.
  EffectivePermissionSet& asset_cell(Slot slot) {
    if (slot >= position_.size()) position_.resize(slot + 1, -1);
    // A negative position means the slot has no cell for this asset yet. If slots 5 and 2 are
    // touched in that order, position_[5] becomes 0 and position_[2] becomes 1. The returned
    // reference is good only until another slot is added, because touched_ may then reallocate.
    if (position_[slot] < 0) {
      position_[slot] = static_cast<std::int64_t>(touched_.size());
      touched_.emplace_back(slot, EffectivePermissionSet{});
    }
    return touched_[static_cast<std::size_t>(position_[slot])].second;
  }

  void flush_asset(std::uint32_t index) {
    // Grants of this asset may have added slots since the last resize.
    if (contributions_.size() < users_.size()) contributions_.resize(users_.size());
    for (auto& [slot, cell] : touched_) {
      // Only the touched entries are reset, so the cost follows the users this asset reaches and
      // not the size of the site.
      position_[slot] = -1;
      contributions_[slot].emplace_back(index, std::move(cell));
    }
    touched_.clear();
  }

  const LocatorPrefix& prefix_;
  const Environment& environment_;
  TableauAssetType type_;
  const std::vector<std::string>& capabilities_;
  UserSlots users_;
  EffectivePermissionSet owner_cell_;
  std::array<EffectivePermissionSet, kSiteRoleNames.size()> role_cells_{};
  std::unordered_map<const Project*, EffectivePermissionSet> leader_cells_;
  std::unordered_map<const Project*, std::vector<std::pair<Slot, const EffectivePermissionSet*>>>
      chain_leaders_;

  // The locators of the assets evaluated, in evaluation order.
  std::vector<Cual> locators_;
  // Per user slot: the cells of stages 1 and 2 by asset index, in asset order.
  std::vector<std::vector<std::pair<std::uint32_t, EffectivePermissionSet>>> contributions_;
  // The asset under evaluation: explicit cells per user record, and each touched user's cell.
  std::vector<std::vector<RecordCell>> records_;
  std::vector<Slot> record_slots_;
  std::vector<std::int64_t> position_;
  std::vector<std::pair<Slot, EffectivePermissionSet>> touched_;
};

template <class Record>
void add_kind(LocalEffectivePermissions& matrix, const LocatorPrefix& prefix,
              const Environment& environment, TableauAssetType type,
              const std::unordered_map<std::string, Record>& assets) {
  // Leaves before the constructor, which would index all users and build every role cell for
  // nothing.
  if (assets.empty()) return;
  KindEvaluation evaluation(prefix, environment, type);
  evaluation.evaluate(assets);
  evaluation.write(matrix);
}

}  // namespace

std::string explicit_reason(const Grantee& grantee) {
  if (const auto* user = std::get_if<User>(&grantee)) {
    // Users are named by email here, groups by name.
    return "Permission set explicitly on user " + user->email + ".";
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

void add_effective_permissions(LocalEffectivePermissions& matrix, const LocatorPrefix& prefix,
                               const Environment& environment, TableauAssetType type) {
  // Adds to whatever `matrix` already holds; only the map passed on differs between the cases.
  switch (type) {
    case TableauAssetType::Project:
      return add_kind(matrix, prefix, environment, type, environment.projects);
    case TableauAssetType::Datasource:
      return add_kind(matrix, prefix, environment, type, environment.datasources);
    case TableauAssetType::Flow:
      return add_kind(matrix, prefix, environment, type, environment.flows);
    case TableauAssetType::Workbook:
      return add_kind(matrix, prefix, environment, type, environment.workbooks);
    case TableauAssetType::Lens:
      return add_kind(matrix, prefix, environment, type, environment.lenses);
    case TableauAssetType::Metric:
      return add_kind(matrix, prefix, environment, type, environment.metrics);
    case TableauAssetType::View:
      return add_kind(matrix, prefix, environment, type, environment.views);
  }
}

LocalEffectivePermissions get_effective_permissions(const LocatorPrefix& prefix,
                                                    const Environment& environment,
                                                    TableauAssetType type) {
  LocalEffectivePermissions matrix;
  add_effective_permissions(matrix, prefix, environment, type);
  return matrix;
}

LocalEffectivePermissions effective_permissions_of_site(const LocatorPrefix& prefix,
                                                        const Environment& environment) {
  LocalEffectivePermissions matrix;
  const std::size_t assets = environment.projects.size() + environment.datasources.size() +
                             environment.flows.size() + environment.workbooks.size() +
                             environment.lenses.size() + environment.metrics.size() +
                             environment.views.size();
  // A site without assets gives an empty matrix, without even empty rows for its users.
  if (assets == 0) return matrix;
  matrix.reserve(environment.users.size());
  // Creates a row for each user and sizes it for all kinds together, so that it need not grow
  // again with each kind.
  for (const auto& [id, user] : environment.users) matrix[id].reserve(assets);
  for (const auto type : {TableauAssetType::Flow, TableauAssetType::Project, TableauAssetType::Lens,
                          TableauAssetType::Datasource, TableauAssetType::Workbook,
                          TableauAssetType::Metric, TableauAssetType::View}) {
    add_effective_permissions(matrix, prefix, environment, type);
  }
  return matrix;
}

std::vector<const Project*> get_parent_project(const Environment& environment,
                                               const Project& project) {
  // Starts with the project itself, so the result is never empty.
  std::vector<const Project*> chain{&project};
  std::unordered_set<const Project*> visited{&project};
  const Project* current = &project;
  while (current->parent_project_id) {
    const auto it = environment.projects.find(*current->parent_project_id);
    if (it == environment.projects.end()) {
      logging::debug(kTarget,
                     "getting parent project from env: project {} is not in the environment",
                     text::json_quote(*current->parent_project_id));
      break;
    }
    // A project seen before means the parent links form a loop. With A under B and B under A,
    // starting from A, the walk stops after B and the result is B, A.
    if (!visited.insert(&it->second).second) break;
    current = &it->second;
    chain.push_back(current);
  }
  // The walk collected the project first and its topmost ancestor last; callers get the reverse,
  // which sets the order in which leader cells are merged.
  return {chain.rbegin(), chain.rend()};
}

}  // namespace corbel::tableau
