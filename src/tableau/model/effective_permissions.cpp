#include "tableau/model/effective_permissions.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>

#include "common/concurrency.hpp"
#include "common/error.hpp"
#include "common/flat_hash_map.hpp"
#include "common/logging.hpp"
#include "common/panic.hpp"
#include "common/shared_block.hpp"
#include "common/text/json_quote.hpp"
#include "core/model/cell_row_sharing.hpp"
#include "tableau/log_targets.hpp"
#include "tableau/model/capability_tables.hpp"
#include "tableau/model/connector_assets.hpp"
#include "tableau/model/events.hpp"

namespace corbel::tableau::model {
namespace {

using core::model::EffectivePermission;
using core::model::EffectivePermissionSet;
using core::model::merge_effective_permission_cells;
using core::model::PermissionMode;
using core::model::cual::Cual;
using Row = core::model::EffectivePermissionRow<Cual>;
// The rows of an evaluation as they are written, cell by cell, before they are shared.
using PlainMatrix = core::model::EffectivePermissionMatrix<std::string, Cual>;
// The kind of each locator of an evaluation, by which rows share their default cells.
using KindGroups = FlatHashMap<Cual, std::uint32_t>;
using Slot = std::uint32_t;

// Users by slot: the environment's users first, then ids that grants name but the users lack.
class UserSlots {
 public:
  explicit UserSlots(const Environment& environment) {
    users_.reserve(environment.users.size());
    for (const auto& [id, user] : environment.users) {
      slots_.emplace(std::string_view(id), static_cast<Slot>(users_.size()));
      ids_.push_back(&id);
      users_.push_back(&user);
    }
  }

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
  std::deque<std::string> extra_;
};

constexpr std::size_t kRoles = kSiteRoleNames.size();
constexpr Slot kNoSlot = std::numeric_limits<Slot>::max();
// Key words of a combined cell (atoms are numbered from 0 up).
constexpr std::uint32_t kUserRulesEnd = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint32_t kLeaders = kUserRulesEnd - 1;
constexpr std::uint32_t kNoRole = kUserRulesEnd - 2;
// An asset with more grants than this is evaluated without the per-asset table of cells.
constexpr std::size_t kTabledGrants = 8;
// Threads that write rows.
constexpr std::size_t kWriteThreads = 4;

using Bits = std::vector<std::uint64_t>;
bool test_bit(const Bits& bits, Slot slot) {
  const std::size_t word = slot / 64;
  return word < bits.size() && ((bits[word] >> (slot % 64)) & 1U) != 0;
}
void set_bit(Bits& bits, Slot slot) {
  if (bits.size() <= slot / 64) bits.resize(slot / 64 + 1, 0);
  bits[slot / 64] |= std::uint64_t{1} << (slot % 64);
}

struct KeyHash {
  std::size_t operator()(const std::vector<std::uint32_t>& key) const {
    std::size_t h = key.size();
    for (const auto word : key) h = h * 0x9E3779B97F4A7C15ULL + word;
    return h;
  }
};

// The evaluation of one kind. Every cell is a combination of a few shared cells ("atoms": one
// per distinct grant content, the owner cell, one leader cell per project, one cell per site
// role), so cells are made once per combination and shared by every user and asset that has it.
// The rows are then written user by user, one row at a time.
class KindEvaluation {
 public:
  KindEvaluation(const LocatorPrefix& prefix, const Environment& environment, TableauAssetType type,
                 diagnostics::Sink& sink)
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
      if (lost == nullptr) {
        panic("getting site role " + std::string(site_role_name(role)) + " and asset type " +
              std::string(value_name(type)) + " from capability restrictions map");
      }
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

  template <class Record>
  void plan(const std::unordered_map<std::string, Record>& assets) {
    plans_.reserve(assets.size());
    for (const auto& [id, asset] : assets) {
      std::optional<Cual> cual;
      try {
        cual = asset_cual(prefix_, asset, environment_, sink_);
      } catch (const std::exception& e) {
        events::emit(sink_, events::EffectivePermissionsLocatorFailed{.asset_type = type_,
                                                                      .error = error_text(e)});
        continue;
      }
      AssetPlan& plan = plans_.emplace_back();
      plan.cual = std::move(*cual);
      for (const auto& grant : asset.permissions) plan.grants.push_back(grant_ref(grant));
      const auto owner = environment_.users.find(asset.owner_id);
      if (owner == environment_.users.end()) {
        logging::debug(log_targets::kPermissionsManager,
                       "Failed getting user {} from env. Assuming it's the default project "
                       "default owner.",
                       text::json_quote(asset.owner_id));
        continue;
      }
      plan.owner = users_.slot(owner->first);
      if (const Project* project = project_of(environment_, asset)) {
        plan.leaders = &chain_leaders(*project);
      }
    }
  }

  template <class Visit>
  void for_each_locator(Visit&& visit) const {
    for (const auto& plan : plans_) visit(plan.cual);
  }

  void write(PlainMatrix& matrix) {
    write_listed(matrix);
    write_unlisted(matrix);
  }

  // The rows of the environment's users, every cell written.
  void write_listed(PlainMatrix& matrix) {
    std::vector<Row*> rows(environment_users_);
    for (Slot slot = 0; slot < environment_users_; ++slot) {
      rows[slot] = &matrix[users_.id(slot)];
      rows[slot]->reserve(rows[slot]->size() + plans_.size());
    }
    // Rows are independent: each thread fills the rows of its share of the users. The threads go
    // through the assets from different starting points, so that they seldom copy the same
    // locator at the same moment.
    const std::size_t threads = write_threads(environment_users_);
    std::vector<std::function<void()>> shares;
    for (std::size_t t = 0; t < threads; ++t) {
      shares.emplace_back([this, &rows, t, threads] {
        Writer writer = new_writer();
        const std::size_t start = plans_.size() * t / threads;
        for (Slot slot = static_cast<Slot>(t); slot < environment_users_;
             slot += static_cast<Slot>(threads)) {
          const auto role = static_cast<std::uint32_t>(users_.user(slot)->site_role);
          Row& row = *rows[slot];
          for (std::size_t i = 0; i < plans_.size(); ++i) {
            const std::size_t a = (start + i) % plans_.size();
            put(row, plans_[a].cual, cell_of(writer, a, slot, role));
          }
        }
      });
    }
    concurrency::run_bounded(threads, std::move(shares));
  }

  // Ids that grants reach but the environment's users lack get the cells of their grants only.
  void write_unlisted(PlainMatrix& matrix) {
    Writer writer = new_writer();
    for (Slot slot = static_cast<Slot>(environment_users_); slot < users_.size(); ++slot) {
      for (std::size_t a = 0; a < plans_.size(); ++a) {
        if (auto cell = general_cell(writer, plans_[a], slot, kNoRole)) {
          put(matrix[users_.id(slot)], plans_[a].cual, std::move(*cell));
        }
      }
    }
  }

  // How many threads write the rows of that many users, and so from how many starting points
  // their cells were put into each row.
  static std::size_t write_threads(std::size_t users) {
    return std::clamp<std::size_t>(users / 256, 1, kWriteThreads);
  }

  std::size_t size() const { return plans_.size(); }
  const Cual& locator(std::size_t a) const { return plans_[a].cual; }

  // Indexes the assets whose rules can name each user: a grant to the user or to a group that
  // includes the user, the owner, a leader of the project chain. On every other asset a user
  // holds the cell of its site role. Call after plan().
  void index_named() {
    writer_ = new_writer();
    named_.assign(users_.size(), {});
    groups_of_.assign(users_.size(), {});
    for (std::uint32_t a = 0; a < plans_.size(); ++a) {
      const AssetPlan& plan = plans_[a];
      for (const GrantRef& grant : plan.grants) {
        if (!grant.to_group) {
          named_[grant.user].push_back(a);
        } else if (grant.group != nullptr) {
          group_assets_[grant.group].push_back(a);
        }
      }
      if (plan.owner != kNoSlot) named_[plan.owner].push_back(a);
      if (plan.leaders != nullptr) {
        for (const auto& [slot, list] : plan.leaders->list_of) named_[slot].push_back(a);
      }
    }
    for (const auto& [group, assets] : group_assets_) {
      for (std::size_t word = 0; word < group->members.size(); ++word) {
        for (std::uint64_t bits = group->members[word]; bits != 0; bits &= bits - 1) {
          const auto slot = static_cast<Slot>(word * 64 + std::countr_zero(bits));
          if (slot < groups_of_.size()) groups_of_[slot].push_back(group);
        }
      }
    }
  }

  // The cell of a user of that site role on an asset whose rules do not name the user.
  const EffectivePermissionSet& role_cell(SiteRole role) const {
    return writer_.role_cells[static_cast<std::size_t>(role)];
  }

  // Visits (asset, cell) for each asset whose rules name the environment user at `slot`, in
  // asset order. Needs index_named().
  template <class Visit>
  void named_cells(Slot slot, Visit&& visit) {
    const auto role = static_cast<std::uint32_t>(users_.user(slot)->site_role);
    candidates_.assign(named_[slot].begin(), named_[slot].end());
    for (const GroupIndex* group : groups_of_[slot]) {
      const auto& assets = group_assets_.at(group);
      candidates_.insert(candidates_.end(), assets.begin(), assets.end());
    }
    std::sort(candidates_.begin(), candidates_.end());
    candidates_.erase(std::unique(candidates_.begin(), candidates_.end()), candidates_.end());
    for (const auto a : candidates_) visit(a, cell_of(writer_, a, slot, role));
  }

 private:
  struct GroupIndex {
    Bits members;
  };

  struct GrantRef {
    std::uint32_t atom = 0;
    const GroupIndex* group = nullptr;  // a group grant; null for a user grant
    bool to_group = false;
    Slot user = kNoSlot;
  };

  struct ChainLeaders {
    std::vector<std::pair<Slot, std::uint32_t>> leaders;  // in chain, grant and member order
    Bits slots;
    // Each leader's leader cells in order, as an index into `lists` (list 0: none).
    std::unordered_map<Slot, std::uint32_t> list_of;
    std::vector<std::vector<std::uint32_t>> lists{{}};
  };

  // What one writing thread makes for itself: the tables of cells per asset, the combined cells
  // and the role cells, in blocks of its own so that threads never share a reference count.
  struct Writer {
    // (asset, leader list, grants matched, owner flag, role) packed into one word -> cell.
    FlatHashMap<std::uint64_t, EffectivePermissionSet> table;
    std::unordered_map<std::vector<std::uint32_t>, EffectivePermissionSet, KeyHash> combined;
    std::array<EffectivePermissionSet, kRoles> role_cells{};
    std::vector<std::uint32_t> key;
  };

  struct AssetPlan {
    Cual cual;
    std::vector<GrantRef> grants;
    Slot owner = kNoSlot;
    const ChainLeaders* leaders = nullptr;
  };

  static void put(Row& row, const Cual& cual, EffectivePermissionSet cell) {
    auto [at, added] = row.try_emplace(cual, std::move(cell));
    if (!added) merge_effective_permission_cells(at->second, std::move(cell));
  }

  // A user is a member by id, whichever record of the user the group lists.
  void index_group(const Group& group) {
    GroupIndex& index = groups_[group.id];
    for (const auto& member : group.includes) set_bit(index.members, users_.slot(member.id));
  }

  GrantRef grant_ref(const Permission& grant) {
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

  std::uint32_t atom(const std::string& key, const std::function<EffectivePermissionSet()>& make) {
    auto [it, added] = atom_ids_.try_emplace(key, static_cast<std::uint32_t>(atoms_.size()));
    if (added) atoms_.push_back(make());
    return it->second;
  }

  std::uint32_t grant_atom(const Permission& grant) {
    const std::string reason = explicit_reason(grant.grantee);
    std::vector<std::pair<std::string_view, std::string_view>> entries(grant.capabilities.begin(),
                                                                       grant.capabilities.end());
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

  std::uint32_t leader_atom(const Project& project) {
    return atom("L" + project.name, [&] {
      return uniform_cell(capabilities_, PermissionMode::allow(),
                          project_leader_reason(project.name));
    });
  }

  // The users whose "ProjectLeader" on `project` the explicit rules decide as Allow, in the order
  // the grants first name them.
  const std::vector<Slot>& project_leaders(const Project& project) {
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
      if (group == environment_.groups.end()) continue;
      for (const auto& member : group->second.includes) {
        decide(users_.slot(member.id), false, mode);
      }
    }
    std::vector<Slot> leaders;
    for (const Slot slot : order) {
      const Decision& decision = decisions.at(slot);
      const auto& mode = decision.own ? decision.own : decision.group;
      if (*mode == PermissionMode::allow()) leaders.push_back(slot);
    }
    return project_leaders_.emplace(&project, std::move(leaders)).first->second;
  }

  const ChainLeaders& chain_leaders(const Project& project) {
    const auto known = chain_leaders_.find(&project);
    if (known != chain_leaders_.end()) return known->second;
    ChainLeaders chain;
    for (const Project* q : get_parent_project(environment_, project)) {
      const std::vector<Slot>& leaders = project_leaders(*q);
      if (leaders.empty()) continue;
      const std::uint32_t cell = leader_atom(*q);
      for (const Slot slot : leaders) {
        chain.leaders.emplace_back(slot, cell);
        set_bit(chain.slots, slot);
      }
    }
    std::map<std::vector<std::uint32_t>, std::uint32_t> list_ids{{{}, 0}};
    std::unordered_map<Slot, std::vector<std::uint32_t>> cells_of;
    for (const auto& [slot, cell] : chain.leaders) cells_of[slot].push_back(cell);
    for (auto& [slot, cells] : cells_of) {
      auto [it, added] =
          list_ids.try_emplace(cells, static_cast<std::uint32_t>(chain.lists.size()));
      if (added) chain.lists.push_back(cells);
      chain.list_of.emplace(slot, it->second);
    }
    return chain_leaders_.emplace(&project, std::move(chain)).first->second;
  }

  Writer new_writer() const {
    Writer writer;
    for (std::size_t r = 0; r < kRoles; ++r) writer.role_cells[r] = own_copy(role_cells_[r]);
    return writer;
  }

  // A copy in a block of its own.
  static EffectivePermissionSet own_copy(const EffectivePermissionSet& cell) {
    EffectivePermissionSet copy;
    copy.reserve(cell.size());
    for (const auto& entry : cell) copy.insert(entry);
    return copy;
  }

  // The cell of an environment user: through the asset's table of the cells of each combination
  // of grants reached, owner flag, leader cells and role; rule by rule for an asset with more
  // grants than the table's key holds.
  EffectivePermissionSet cell_of(Writer& writer, std::size_t a, Slot slot, std::uint32_t role) {
    const AssetPlan& plan = plans_[a];
    if (plan.grants.size() > kTabledGrants) return *general_cell(writer, plan, slot, role);
    const bool owner = plan.owner == slot;
    std::uint32_t list = 0;
    if (plan.leaders != nullptr && test_bit(plan.leaders->slots, slot)) {
      list = plan.leaders->list_of.at(slot);
    }
    std::uint32_t mask = 0;
    for (std::size_t i = 0; i < plan.grants.size(); ++i) {
      if (reaches(plan.grants[i], slot)) mask |= 1U << i;
    }
    if (mask == 0 && !owner && list == 0) return writer.role_cells[role];
    if (list >= (1U << 15)) return *general_cell(writer, plan, slot, role);
    const std::uint64_t packed = (std::uint64_t{a} << 28) | (std::uint64_t{list} << 13) |
                                 (std::uint64_t{mask} << 5) | ((owner ? 1U : 0U) << 4) | role;
    auto [found, added] = writer.table.try_emplace(packed);
    if (!added) return found->second;
    auto& entry = found->second;
    auto& key = writer.key;
    key.assign({role, owner ? 1U : 0U});
    for (const bool to_group : {false, true}) {
      for (std::size_t i = 0; i < plan.grants.size(); ++i) {
        if (((mask >> i) & 1U) != 0 && plan.grants[i].to_group == to_group) {
          key.push_back(plan.grants[i].atom);
        }
      }
      key.push_back(to_group ? kLeaders : kUserRulesEnd);
    }
    if (list != 0) {
      const auto& cells = plan.leaders->lists[list];
      key.insert(key.end(), cells.begin(), cells.end());
    }
    entry = combined(writer, key);
    return entry;
  }

  static bool reaches(const GrantRef& grant, Slot slot) {
    if (!grant.to_group) return grant.user == slot;
    return grant.group != nullptr && test_bit(grant.group->members, slot);
  }

  // The cell of any user, rule by rule: the user's own grants, the group grants that reach the
  // user, the owner, the leaders, then the site role. None when no rule names the user and there
  // is no role.
  std::optional<EffectivePermissionSet> general_cell(Writer& writer, const AssetPlan& plan,
                                                     Slot slot, std::uint32_t role) {
    const bool owner = plan.owner == slot;
    std::vector<std::uint32_t> key = {role, owner ? 1U : 0U};
    for (const bool to_group : {false, true}) {
      for (const GrantRef& grant : plan.grants) {
        if (grant.to_group == to_group && reaches(grant, slot)) key.push_back(grant.atom);
      }
      key.push_back(to_group ? kLeaders : kUserRulesEnd);
    }
    if (plan.leaders != nullptr && test_bit(plan.leaders->slots, slot)) {
      for (const auto& [leader, cell] : plan.leaders->leaders) {
        if (leader == slot) key.push_back(cell);
      }
    }
    if (role == kNoRole && key.size() == 4) return std::nullopt;
    return combined(writer, key);
  }

  // The cell of a key: [role, owner flag, the atoms of the user's own grants, kUserRulesEnd, the
  // atoms of the group grants, kLeaders, leader atoms].
  const EffectivePermissionSet& combined(Writer& writer, const std::vector<std::uint32_t>& key) {
    const auto known = writer.combined.find(key);
    if (known != writer.combined.end()) return known->second;
    // The user's own rules decide every capability they name; the group rules decide the rest.
    EffectivePermissionSet cell;
    std::size_t i = 2;
    for (; key[i] != kUserRulesEnd; ++i) fold_rules(cell, atoms_[key[i]]);
    EffectivePermissionSet groups;
    for (++i; key[i] != kLeaders; ++i) fold_rules(groups, atoms_[key[i]]);
    if (cell.empty()) {
      cell = groups;
    } else {
      for (const auto& entry : groups) {
        if (!cell.contains(entry.privilege)) cell.insert(entry);
      }
    }
    if (key[1] != 0) merge_into(cell, owner_cell_);
    for (++i; i < key.size(); ++i) merge_into(cell, atoms_[key[i]]);
    if (key[0] != kNoRole) merge_into(cell, role_cells_[key[0]]);
    return writer.combined.emplace(key, own_copy(cell)).first->second;
  }

  const LocatorPrefix& prefix_;
  diagnostics::Sink& sink_;
  const Environment& environment_;
  TableauAssetType type_;
  const std::vector<std::string>& capabilities_;
  UserSlots users_;
  std::size_t environment_users_;
  EffectivePermissionSet owner_cell_;
  std::array<EffectivePermissionSet, kRoles> role_cells_{};
  std::unordered_map<std::string, GroupIndex> groups_;
  std::unordered_map<std::string, std::uint32_t> atom_ids_;
  std::vector<EffectivePermissionSet> atoms_;
  std::unordered_map<const Project*, std::vector<Slot>> project_leaders_;
  std::unordered_map<const Project*, ChainLeaders> chain_leaders_;
  std::vector<AssetPlan> plans_;
  // What index_named() makes: the one writer of named_cells, the assets naming each user
  // directly, the assets granted to each group and the groups of each user that have grants.
  Writer writer_;
  std::vector<std::vector<std::uint32_t>> named_;
  std::unordered_map<const GroupIndex*, std::vector<std::uint32_t>> group_assets_;
  std::vector<std::vector<const GroupIndex*>> groups_of_;
  std::vector<std::uint32_t> candidates_;
};

template <class Record>
void add_kind_permissions(PlainMatrix& matrix, KindGroups& kinds, const LocatorPrefix& prefix,
                          const Environment& environment, TableauAssetType type,
                          const std::unordered_map<std::string, Record>& assets,
                          diagnostics::Sink& sink) {
  if (assets.empty()) return;
  KindEvaluation evaluation(prefix, environment, type, sink);
  evaluation.plan(assets);
  evaluation.for_each_locator(
      [&](const Cual& cual) { kinds.try_emplace(cual, static_cast<std::uint32_t>(type)); });
  evaluation.write(matrix);
}

void add_plain_permissions(PlainMatrix& matrix, KindGroups& kinds, const LocatorPrefix& prefix,
                           const Environment& environment, TableauAssetType type,
                           diagnostics::Sink& sink) {
  visit_asset_map(environment, type, [&](const auto& assets) {
    add_kind_permissions(matrix, kinds, prefix, environment, type, assets, sink);
  });
}

// The keys of the environment users' rows as the rows written from one starting point list them:
// a map with room for every asset of the site, filled kind by kind, each kind's assets from the
// thread's starting point on. A key's group is its kind.
struct SiteLayout {
  SharedBlock<core::model::CellRowLayout<Cual>> layout;
  std::vector<std::vector<std::uint32_t>> position;  // by kind and asset
};

// One layout per writing thread; none when a locator comes twice.
std::optional<std::vector<SiteLayout>> site_layouts(
    const std::vector<std::unique_ptr<KindEvaluation>>& kinds, std::size_t assets,
    std::size_t threads) {
  std::vector<SiteLayout> out(threads);
  for (std::size_t t = 0; t < threads; ++t) {
    FlatHashMap<Cual, std::pair<std::uint32_t, std::uint32_t>> order;
    order.reserve(assets);
    for (std::uint32_t g = 0; g < kinds.size(); ++g) {
      const std::size_t n = kinds[g]->size();
      const std::size_t start = n * t / threads;
      for (std::size_t i = 0; i < n; ++i) {
        const auto a = static_cast<std::uint32_t>((start + i) % n);
        if (!order.try_emplace(kinds[g]->locator(a), g, a).second) return std::nullopt;
      }
    }
    auto* layout = new core::model::CellRowLayout<Cual>();
    layout->group_count = static_cast<std::uint32_t>(kinds.size());
    layout->keys.reserve(order.size());
    layout->groups.reserve(order.size());
    out[t].position.resize(kinds.size());
    for (std::uint32_t g = 0; g < kinds.size(); ++g) out[t].position[g].resize(kinds[g]->size());
    for (const auto& [cual, at] : order) {
      out[t].position[at.first][at.second] = static_cast<std::uint32_t>(layout->keys.size());
      layout->keys.push_back(cual);
      layout->groups.push_back(at.first);
    }
    layout->index();
    out[t].layout = SharedBlock<core::model::CellRowLayout<Cual>>(layout);
  }
  return out;
}

// Moves each written row into `shared` in the shared form, a cell already there combined with the
// new one; each plain row is let go once it is shared.
void share_rows(PlainMatrix& plain, const KindGroups& kinds, LocalEffectivePermissions& shared) {
  constexpr std::uint32_t kNoKind = 0xFFFFFFFFu;
  core::model::CellRowSharer<Cual> sharer([&kinds](const Cual& cual) {
    auto it = kinds.find(cual);
    return it == kinds.end() ? kNoKind : it->second;
  });
  shared.reserve(shared.size() + plain.size());
  for (auto& [user, row] : plain) {
    auto held = shared.find(user);
    if (held == shared.end()) {
      shared.emplace(user, sharer.share_once(row));
    } else {
      for (const auto& [cual, cell] : row) {
        if (!held->second.try_emplace(cual, cell)) {
          merge_effective_permission_cells(held->second[cual], cell);
        }
      }
    }
    row = Row();
  }
}

}  // namespace

void add_effective_permissions(LocalEffectivePermissions& matrix, const LocatorPrefix& prefix,
                               const Environment& environment, TableauAssetType type,
                               diagnostics::Sink& sink) {
  PlainMatrix plain;
  KindGroups kinds;
  add_plain_permissions(plain, kinds, prefix, environment, type, sink);
  share_rows(plain, kinds, matrix);
}

LocalEffectivePermissions get_effective_permissions(const LocatorPrefix& prefix,
                                                    const Environment& environment,
                                                    TableauAssetType type,
                                                    diagnostics::Sink& sink) {
  LocalEffectivePermissions matrix;
  add_effective_permissions(matrix, prefix, environment, type, sink);
  return matrix;
}

LocalEffectivePermissions effective_permissions_of_site(const LocatorPrefix& prefix,
                                                        const Environment& environment,
                                                        diagnostics::Sink& sink) {
  LocalEffectivePermissions matrix;
  std::size_t assets = 0;
  for (const auto type : kConnectorDataOrder) {
    visit_asset_map(environment, type, [&](const auto& records) { assets += records.size(); });
  }
  if (assets == 0) return matrix;
  std::vector<std::unique_ptr<KindEvaluation>> kinds;
  KindGroups groups;
  for (const auto type : kConnectorDataOrder) {
    visit_asset_map(environment, type, [&](const auto& records) {
      if (records.empty()) return;
      auto& evaluation =
          kinds.emplace_back(std::make_unique<KindEvaluation>(prefix, environment, type, sink));
      evaluation->plan(records);
      evaluation->for_each_locator(
          [&](const Cual& cual) { groups.try_emplace(cual, static_cast<std::uint32_t>(type)); });
    });
  }
  const std::size_t users = environment.users.size();
  const std::size_t threads = KindEvaluation::write_threads(users);
  std::optional<std::vector<SiteLayout>> layouts = site_layouts(kinds, assets, threads);
  PlainMatrix plain;
  if (!layouts) {
    // A locator that comes twice is one cell of a row, merged as each cell is written.
    plain.reserve(users);
    for (const auto& [id, user] : environment.users) plain[id].reserve(assets);
    for (const auto& evaluation : kinds) evaluation->write(plain);
    share_rows(plain, groups, matrix);
    return matrix;
  }

  // Each environment user's row over the layout of the thread that once wrote it: the cells of
  // the site role as the defaults, and the cells of the assets whose rules name the user.
  for (const auto& evaluation : kinds) evaluation->index_named();
  matrix.reserve(users);
  // Rows are made once per layout, defaults and differing cells, with cells told apart by their
  // content, so that users whose rows are equal over one layout hold one block.
  core::model::CellRowSharer<Cual> numbers([](const Cual&) { return 0U; });
  FlatHashMap<std::vector<std::uint32_t>, core::model::CellRow<Cual>, KeyHash> rows;
  std::vector<std::uint32_t> key;
  std::vector<std::uint32_t> defaults;
  Slot slot = 0;
  for (const auto& [id, user] : environment.users) {
    const SiteLayout& layout = (*layouts)[slot % threads];
    key.assign({static_cast<std::uint32_t>(slot % threads)});
    defaults.clear();
    for (const auto& evaluation : kinds) {
      defaults.push_back(numbers.cell_id(evaluation->role_cell(user.site_role)));
    }
    key.insert(key.end(), defaults.begin(), defaults.end());
    for (std::uint32_t g = 0; g < kinds.size(); ++g) {
      kinds[g]->named_cells(slot, [&](std::uint32_t a, const EffectivePermissionSet& cell) {
        const std::uint32_t number = numbers.cell_id(cell);
        if (number != defaults[g]) key.insert(key.end(), {layout.position[g][a], number});
      });
    }
    auto [it, added] = rows.try_emplace(key);
    if (added) {
      const auto& cells = numbers.cells();
      std::vector<EffectivePermissionSet> row_defaults;
      row_defaults.reserve(defaults.size());
      for (const auto number : defaults) row_defaults.push_back(cells[number]);
      FlatHashMap<std::uint32_t, EffectivePermissionSet> exceptions;
      exceptions.reserve((key.size() - 1 - defaults.size()) / 2);
      for (std::size_t i = 1 + defaults.size(); i < key.size(); i += 2) {
        exceptions.try_emplace(key[i], cells[key[i + 1]]);
      }
      it->second =
          core::model::CellRow<Cual>(layout.layout, std::move(row_defaults), std::move(exceptions));
    }
    matrix.emplace(id, it->second);
    ++slot;
  }
  for (const auto& evaluation : kinds) evaluation->write_unlisted(plain);
  share_rows(plain, groups, matrix);
  return matrix;
}

}  // namespace corbel::tableau::model
