#include "snowflake/model/effective_permissions.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <thread>
#include <type_traits>
#include <unordered_map>

#include "common/concurrency.hpp"
#include "common/flat_hash_map.hpp"
#include "common/shared_block.hpp"
#include "snowflake/model/asset_keys.hpp"
#include "snowflake/model/privilege_table.hpp"

namespace corbel::snowflake::model {

using core::connectors::LocalEffectivePermissions;
using core::model::EffectivePermission;

namespace {

using GrantList = std::vector<std::uint32_t>;

// Users per run of rows built on one thread, and the most threads used.
constexpr std::size_t kUsersPerRun = 64;
constexpr std::size_t kMaxThreads = 4;

// The grants of the fetch indexed once, so that each user costs one pass over the assets and the
// grants on them instead of a pass over all grants per asset.
class GrantIndex {
 public:
  explicit GrantIndex(const std::vector<StandardGrant>& grants) : grants_(grants) {
    grantee_.reserve(grants.size());
    privilege_.reserve(grants.size());
    for (std::uint32_t i = 0; i < grants.size(); ++i) {
      const auto& grant = grants[i];
      grantee_.push_back(grantee_id(grant));
      const auto [it, added] = privilege_ids_.try_emplace(
          grant.PRIVILEGE, static_cast<std::uint32_t>(privilege_texts_.size()));
      if (added) privilege_texts_.push_back(&it->first);
      privilege_.push_back(it->second);
      auto key = grant_asset_key(grant);
      if (key) by_key_[std::move(*key)].push_back(i);
    }
  }

  // The grants on the asset of the key (asset_key) in list order, or null.
  const GrantList* on(const std::string& key) const {
    const auto it = by_key_.find(key);
    return it == by_key_.end() ? nullptr : &it->second;
  }
  const StandardGrant& grant(std::uint32_t i) const { return grants_[i]; }
  // The grant's grantee as a number: a role's id, a user's id with kUserGrantee set, or
  // kNoGrantee for a grantee no user holds (a database role, an application, ...).
  std::uint32_t grantee(std::uint32_t i) const { return grantee_[i]; }
  // The grant's privilege as a number, equal for equal privilege texts.
  std::uint32_t privilege(std::uint32_t i) const { return privilege_[i]; }
  const std::string& privilege_text(std::uint32_t id) const { return *privilege_texts_[id]; }
  std::size_t role_count() const { return role_ids_.size(); }
  // The id of a role that holds grants; none for any other role.
  std::optional<std::uint32_t> find_role(const std::string& name) const {
    const auto it = role_ids_.find(name);
    if (it == role_ids_.end()) return std::nullopt;
    return it->second;
  }
  // The grantee number of a user that holds grants of its own; none for any other user.
  std::optional<std::uint32_t> find_user(const std::string& name) const {
    const auto it = user_ids_.find(name);
    if (it == user_ids_.end()) return std::nullopt;
    return it->second | kUserGrantee;
  }

  static constexpr std::uint32_t kUserGrantee = 0x80000000u;
  static constexpr std::uint32_t kNoGrantee = 0xFFFFFFFFu;

 private:
  std::uint32_t grantee_id(const StandardGrant& grant) {
    switch (grantee_kind(grant.GRANTED_TO)) {
      case GranteeKind::AccountRole:
        return role_ids_
            .try_emplace(grant.GRANTEE_NAME, static_cast<std::uint32_t>(role_ids_.size()))
            .first->second;
      case GranteeKind::User:
        return user_ids_
                   .try_emplace(grant.GRANTEE_NAME, static_cast<std::uint32_t>(user_ids_.size()))
                   .first->second |
               kUserGrantee;
      case GranteeKind::Other:
        break;
    }
    return kNoGrantee;
  }

  const std::vector<StandardGrant>& grants_;
  std::vector<std::uint32_t> grantee_;
  std::vector<std::uint32_t> privilege_;
  std::unordered_map<std::string, std::uint32_t> role_ids_;
  std::unordered_map<std::string, std::uint32_t> user_ids_;
  std::unordered_map<std::string, std::uint32_t> privilege_ids_;
  std::vector<const std::string*> privilege_texts_;
  std::unordered_map<std::string, GrantList> by_key_;
};

// Interns parents by key so that a user's parent tests are computed once per database or schema.
// Each slot keeps the grantees whose grants on the parent open it: any grant on a database, a
// grant that gives schema access on a schema (grants_schema_access), each grantee once.
class PathSlots {
 public:
  explicit PathSlots(bool schema_access_only) : schema_access_only_(schema_access_only) {}

  std::uint32_t slot(const std::string& key, const GrantIndex& index, const GrantList* grants) {
    auto [it, added] = ids_.try_emplace(key, static_cast<std::uint32_t>(grantees_.size()));
    if (added) {
      std::vector<std::uint32_t> opening;
      if (grants) {
        for (const auto i : *grants) {
          if (!schema_access_only_ || grants_schema_access(index.grant(i))) {
            opening.push_back(index.grantee(i));
          }
        }
      }
      std::sort(opening.begin(), opening.end());
      opening.erase(std::unique(opening.begin(), opening.end()), opening.end());
      grantees_.push_back(std::move(opening));
    }
    return it->second;
  }
  std::size_t size() const { return grantees_.size(); }
  const std::vector<std::uint32_t>& grantees(std::uint32_t slot) const { return grantees_[slot]; }

 private:
  bool schema_access_only_;
  std::unordered_map<std::string, std::uint32_t> ids_;
  std::vector<std::vector<std::uint32_t>> grantees_;
};

// One grant on a cell's asset: the grantee and the privilege as numbers of the index.
struct GrantRef {
  std::uint32_t grantee;
  std::uint32_t privilege;
};

// The grants on each cell's asset, copied out of the index into one array in the order of the
// cells, so that a user's pass over the cells reads them front to back.
class CellGrants {
 public:
  explicit CellGrants(const GrantIndex& index) : index_(index) { begin_.push_back(0); }
  // Adds the grants of the next cell (none when `grants` is null) and returns its number.
  std::uint32_t add(const GrantList* grants) {
    if (grants) {
      for (const auto i : *grants) refs_.push_back({index_.grantee(i), index_.privilege(i)});
    }
    begin_.push_back(static_cast<std::uint32_t>(refs_.size()));
    return static_cast<std::uint32_t>(begin_.size() - 2);
  }
  const GrantRef* begin(std::uint32_t cell) const { return refs_.data() + begin_[cell]; }
  const GrantRef* end(std::uint32_t cell) const { return refs_.data() + begin_[cell + 1]; }

 private:
  const GrantIndex& index_;
  std::vector<GrantRef> refs_;
  std::vector<std::uint32_t> begin_;
};

// The groups of a row's keys, each with one default cell per row.
enum CellGroup : std::uint32_t { kTableGroup, kViewGroup, kDatabaseGroup, kSchemaGroup, kGroups };

// One cell of every user's row: a table or view, with its parents, or a database or schema.
struct IndexedCell {
  std::uint32_t grants;  // the cell's number in CellGrants
  bool container;
  ObjectKind kind;  // of a table or view
  std::uint32_t group;
  std::uint32_t database_slot;
  std::uint32_t schema_slot;
};

struct PendingCell {
  core::model::cual::Cual cual;
  const GrantList* grants;
  bool container;
  ObjectKind kind;
  std::uint32_t group;
  std::uint32_t database_slot;
  std::uint32_t schema_slot;
};

// The order in which each user's row is filled: the cells in the order of the row's slots, so
// that filling a row writes it front to back rather than at random. A cell whose cual an
// earlier cell has already comes after all others, in list order, and is merged into that one.
std::vector<std::uint32_t> fill_order(const std::vector<PendingCell>& cells) {
  FlatHashMap<core::model::cual::Cual, std::uint32_t> first;
  first.reserve(cells.size());
  std::vector<std::uint32_t> repeats;
  for (std::uint32_t i = 0; i < cells.size(); ++i) {
    if (!first.try_emplace(cells[i].cual, i).second) repeats.push_back(i);
  }
  std::vector<std::uint32_t> order;
  order.reserve(cells.size());
  for (const auto& [cual, i] : first) order.push_back(i);
  order.insert(order.end(), repeats.begin(), repeats.end());
  return order;
}

// How a user holds each grantee that has grants: as flags over the roles, and the user's own
// grantee number.
class UserRoleFlags {
 public:
  UserRoleFlags(const GrantIndex& index, const UserGrantees& grantees)
      : flags_(index.role_count(), static_cast<char>(GrantReach::None)),
        own_(index.find_user(grantees.user).value_or(GrantIndex::kNoGrantee)) {
    for (const auto& role : grantees.roles) {
      if (const auto id = index.find_role(role)) {
        flags_[*id] = static_cast<char>(GrantReach::Explicit);
        held_.push_back(*id << 1);
      }
    }
    for (const auto& role : grantees.public_roles) {
      if (const auto id = index.find_role(role)) {
        flags_[*id] = static_cast<char>(GrantReach::Public);
        held_.push_back(*id << 1 | 1u);
      }
    }
    std::sort(held_.begin(), held_.end());
  }
  // Everything the reach of a grantee depends on: the user's own grantee number, then each held
  // role's number with whether PUBLIC alone gives it (the low bit), ascending.
  void append_profile(std::vector<std::uint32_t>& out) const {
    out.push_back(own_);
    out.insert(out.end(), held_.begin(), held_.end());
  }
  GrantReach reach(std::uint32_t grantee) const {
    if (grantee == GrantIndex::kNoGrantee) return GrantReach::None;
    if ((grantee & GrantIndex::kUserGrantee) != 0) {
      return grantee == own_ ? GrantReach::Explicit : GrantReach::None;
    }
    return static_cast<GrantReach>(flags_[grantee]);
  }
  bool holds(std::uint32_t grantee) const { return reach(grantee) != GrantReach::None; }

 private:
  std::vector<char> flags_;
  std::uint32_t own_;
  std::vector<std::uint32_t> held_;
};

using PrivilegeList = std::vector<std::uint32_t>;

struct PrivilegeListHash {
  std::size_t operator()(const PrivilegeList& list) const noexcept {
    std::size_t h = list.size();
    for (const auto id : list) h = h * 0x100000001B3ull ^ id;
    return h;
  }
};

// The explicit sets of a fetch, numbered (0: the empty set). A set is given by the privileges it
// allows, in order, each with whether PUBLIC alone gives it (the low bit of its entry), so all
// cells with the same list share one set. Short lists of the first privilege numbers, which is
// nearly every list, are keyed by one number: a byte per entry.
class ExplicitSets {
 public:
  ExplicitSets(const GrantIndex& index, const CellGrants& cells)
      : index_(index), cells_(cells), sets_(1) {}

  // The number of the privileges granted on the cell's asset to one of the user's grantees, each
  // once, in the order of their first grant.
  std::uint32_t on(const UserRoleFlags& roles, std::uint32_t cell) {
    scratch_.clear();
    for (const GrantRef* ref = cells_.begin(cell); ref != cells_.end(cell); ++ref) {
      const GrantReach reach = roles.reach(ref->grantee);
      if (reach == GrantReach::None) continue;
      const std::uint32_t entry = ref->privilege << 1;
      const auto held = std::find_if(scratch_.begin(), scratch_.end(),
                                     [&](std::uint32_t e) { return (e | 1u) == (entry | 1u); });
      if (held == scratch_.end()) {
        scratch_.push_back(reach == GrantReach::Public ? entry | 1u : entry);
      } else if (reach == GrantReach::Explicit) {
        *held = entry;
      }
    }
    if (scratch_.empty()) return 0;
    if (scratch_.size() <= kPackedLength) {
      std::uint64_t key = 0;
      bool packed = true;
      for (const auto entry : scratch_) {
        packed = packed && entry < kPackedIds;
        key = key << 8 | (entry + 1);
      }
      if (packed) {
        auto [it, added] = packed_.try_emplace(key, 0);
        if (added) it->second = make_set();
        return it->second;
      }
    }
    auto [it, added] = long_.try_emplace(scratch_, 0);
    if (added) it->second = make_set();
    return it->second;
  }

  const EffectivePermissionSet& set(std::uint32_t id) const { return sets_[id]; }

 private:
  static constexpr std::size_t kPackedLength = 8;
  static constexpr std::uint32_t kPackedIds = 255;

  std::uint32_t make_set() {
    EffectivePermissionSet set;
    set.reserve(scratch_.size());
    for (const auto entry : scratch_) {
      set.insert(allowed_by_grant(index_.privilege_text(entry >> 1), (entry & 1u) != 0));
    }
    sets_.push_back(std::move(set));
    return static_cast<std::uint32_t>(sets_.size() - 1);
  }

  const GrantIndex& index_;
  const CellGrants& cells_;
  std::vector<EffectivePermissionSet> sets_;
  PrivilegeList scratch_;
  FlatHashMap<std::uint64_t, std::uint32_t> packed_;
  FlatHashMap<PrivilegeList, std::uint32_t, PrivilegeListHash> long_;
};

bool holds_any(const UserRoleFlags& roles, const std::vector<std::uint32_t>& grantees) {
  return std::any_of(grantees.begin(), grantees.end(),
                     [&](std::uint32_t grantee) { return roles.holds(grantee); });
}

using Row = core::model::CellRow<core::model::cual::Cual>;
using RowLayout = Row::Layout;

// The cells of a fetch in fill order, with their grants and parents, and the one layout of every
// row: read-only, shared by all row builders.
struct CellTable {
  PathSlots database_slots{false};
  PathSlots schema_slots{true};
  std::vector<IndexedCell> cells;
  // The row's keys in the order a map of them filled in cell order lists them, with each cell's
  // position there; a cual that comes twice has one position.
  SharedBlock<RowLayout> layout;
  std::vector<std::uint32_t> position;
  bool repeats = false;
  // The databases and schemas with grants on them, and the tables and views of each schema slot.
  std::vector<std::uint32_t> granted_containers;
  std::vector<std::vector<std::uint32_t>> schema_objects;
  std::vector<std::uint32_t> schema_database;
};

// Builds the rows of a run of users. A builder holds its own sets and rows, so that builders on
// different threads never write to the same reference counts. A row costs the cells that differ
// from its defaults: the parent rule is decided per schema first, and the tables and views of a
// schema the user cannot reach take the default cell without a look at their grants.
class RowBuilder {
 public:
  RowBuilder(const GrantIndex& index, const CellGrants& grants, const CellTable& table)
      : index_(index),
        table_(table),
        explicit_sets_(index, grants),
        disabled_table_(
            denied_permissions(ObjectKind::Table, PermissionMode::deny(), {kUserDisabledReason})),
        disabled_view_(
            denied_permissions(ObjectKind::View, PermissionMode::deny(), {kUserDisabledReason})),
        unreachable_table_(
            denied_permissions(ObjectKind::Table, PermissionMode::deny(), {kNoParentUsageReason})),
        unreachable_view_(
            denied_permissions(ObjectKind::View, PermissionMode::deny(), {kNoParentUsageReason})) {}

  Row build(const RoleGrantMap& role_grant_map, const RoleSet& public_closure,
            const SnowflakeUser& user) {
    const UserRoleFlags roles(index_, user_grantees(role_grant_map, user, public_closure));
    // Parent tests: -1 not computed yet, else 0 or 1.
    database_access_.assign(table_.database_slots.size(), -1);
    schema_access_.assign(table_.schema_slots.size(), -1);
    if (table_.repeats) return build_cell_by_cell(roles, user);

    key_.assign({user.disabled ? 1u : 0u});
    for (const auto k : table_.granted_containers) {
      const auto id = explicit_sets_.on(roles, table_.cells[k].grants);
      if (id != 0) key_.insert(key_.end(), {table_.position[k], id});
    }
    if (!user.disabled) {
      for (std::uint32_t s = 0; s < table_.schema_objects.size(); ++s) {
        const auto& objects = table_.schema_objects[s];
        if (objects.empty() || !reaches_parents(roles, table_.schema_database[s], s)) continue;
        for (const auto k : objects) {
          key_.insert(key_.end(),
                      {table_.position[k], explicit_sets_.on(roles, table_.cells[k].grants)});
        }
      }
    }
    auto [it, added] = rows_.try_emplace(key_);
    if (!added) return it->second;
    FlatHashMap<std::uint32_t, EffectivePermissionSet> exceptions;
    exceptions.reserve((key_.size() - 1) / 2);
    for (std::size_t i = 1; i < key_.size(); i += 2) {
      exceptions.try_emplace(key_[i], explicit_sets_.set(key_[i + 1]));
    }
    it->second = Row(table_.layout, defaults(user), std::move(exceptions));
    return it->second;
  }

  std::vector<EffectivePermissionSet> defaults(const SnowflakeUser& user) const {
    std::vector<EffectivePermissionSet> out(kGroups);
    out[kTableGroup] = user.disabled ? disabled_table_ : unreachable_table_;
    out[kViewGroup] = user.disabled ? disabled_view_ : unreachable_view_;
    return out;
  }

  bool reaches_parents(const UserRoleFlags& roles, std::uint32_t database_slot,
                       std::uint32_t schema_slot) {
    auto& database_ok = database_access_[database_slot];
    if (database_ok < 0) {
      database_ok = holds_any(roles, table_.database_slots.grantees(database_slot));
    }
    auto& schema_ok = schema_access_[schema_slot];
    if (schema_ok < 0) schema_ok = holds_any(roles, table_.schema_slots.grantees(schema_slot));
    return database_ok && schema_ok;
  }

  const EffectivePermissionSet& cell_value(const UserRoleFlags& roles, const SnowflakeUser& user,
                                           const IndexedCell& cell) {
    if (cell.container) return explicit_sets_.set(explicit_sets_.on(roles, cell.grants));
    const bool table = cell.kind == ObjectKind::Table;
    if (user.disabled) return table ? disabled_table_ : disabled_view_;
    if (reaches_parents(roles, cell.database_slot, cell.schema_slot)) {
      return explicit_sets_.set(explicit_sets_.on(roles, cell.grants));
    }
    return table ? unreachable_table_ : unreachable_view_;
  }

  // A row of a fetch that lists a cual twice: every cell in cell order, a later cell of a
  // cual adding only the privileges the earlier ones lack.
  Row build_cell_by_cell(const UserRoleFlags& roles, const SnowflakeUser& user) {
    const std::size_t size = table_.layout->keys.size();
    std::vector<EffectivePermissionSet> values(size);
    std::vector<char> seen(size, 0);
    for (std::size_t k = 0; k < table_.cells.size(); ++k) {
      const auto pos = table_.position[k];
      const EffectivePermissionSet& value = cell_value(roles, user, table_.cells[k]);
      if (!seen[pos]) {
        seen[pos] = 1;
        values[pos] = value;
      } else {
        for (const auto& permission : value) values[pos].insert(permission);
      }
    }
    std::vector<EffectivePermissionSet> row_defaults = defaults(user);
    FlatHashMap<std::uint32_t, EffectivePermissionSet> exceptions;
    for (std::uint32_t pos = 0; pos < size; ++pos) {
      const auto& fallback = row_defaults[table_.layout->groups[pos]];
      if (!std::equal(values[pos].begin(), values[pos].end(), fallback.begin(), fallback.end())) {
        exceptions.try_emplace(pos, std::move(values[pos]));
      }
    }
    return Row(table_.layout, std::move(row_defaults), std::move(exceptions));
  }

  const GrantIndex& index_;
  const CellTable& table_;
  ExplicitSets explicit_sets_;
  const EffectivePermissionSet disabled_table_;
  const EffectivePermissionSet disabled_view_;
  const EffectivePermissionSet unreachable_table_;
  const EffectivePermissionSet unreachable_view_;
  std::vector<signed char> database_access_;
  std::vector<signed char> schema_access_;
  // The rows made, by their defaults flag and (position, set number) list: equal rows one block.
  std::vector<std::uint32_t> key_;
  FlatHashMap<std::vector<std::uint32_t>, Row, PrivilegeListHash> rows_;
};

// What a user's row follows from: whether the user is disabled and what the user holds
// (UserRoleFlags::append_profile).
std::vector<std::uint32_t> row_profile(const GrantIndex& index, const RoleGrantMap& role_grant_map,
                                       const RoleSet& public_closure, const SnowflakeUser& user) {
  std::vector<std::uint32_t> profile{user.disabled ? 1u : 0u};
  UserRoleFlags(index, user_grantees(role_grant_map, user, public_closure)).append_profile(profile);
  return profile;
}

// The users split into at most `max_runs` runs of consecutive indices, for as many threads.
struct Runs {
  std::vector<std::size_t> starts;  // one more than there are runs: the last is the end
  std::vector<std::size_t> ids;
};
Runs runs_of(std::size_t count, std::size_t max_runs) {
  const std::size_t runs =
      std::clamp<std::size_t>((count + kUsersPerRun - 1) / kUsersPerRun, 1, max_runs);
  Runs out;
  for (std::size_t r = 0; r <= runs; ++r) out.starts.push_back(count * r / runs);
  for (std::size_t r = 0; r < runs; ++r) out.ids.push_back(r);
  return out;
}

// Makes the table's layout: the keys in the order in which a map of them reserved for every
// cell and filled in cell order holds them, as each row was once filled.
void make_layout(CellTable& table, const std::vector<core::model::cual::Cual>& cuals) {
  FlatHashMap<core::model::cual::Cual, std::uint32_t> order;
  order.reserve(cuals.size());
  for (std::uint32_t k = 0; k < cuals.size(); ++k) {
    if (!order.try_emplace(cuals[k], k).second) table.repeats = true;
  }
  auto* layout = new RowLayout();
  layout->keys.reserve(order.size());
  layout->groups.reserve(order.size());
  layout->group_count = kGroups;
  table.position.assign(cuals.size(), 0);
  for (const auto& [cual, k] : order) {
    table.position[k] = static_cast<std::uint32_t>(layout->keys.size());
    layout->keys.push_back(cual);
    layout->groups.push_back(table.cells[k].group);
  }
  layout->index();
  for (std::uint32_t k = 0; k < cuals.size(); ++k)
    table.position[k] = table.position[order.at(cuals[k])];
  table.layout = SharedBlock<RowLayout>(layout);
}

// Stores the row under the user; where the user has one already, its cells win and only the
// incoming privileges they lack are added.
template <class Cells>
void add_row(LocalEffectivePermissions& output, const std::string& user, Cells row) {
  auto it = output.find(user);
  if (it == output.end()) {
    if constexpr (std::is_same_v<Cells, Row>) {
      output.emplace(user, std::move(row));
    } else {
      Row& made = output[user];
      for (const auto& [cual, set] : row) made.try_emplace(cual, set);
    }
    return;
  }
  for (const auto& [cual, set] : row) {
    if (it->second.try_emplace(cual, set)) continue;
    auto& held = it->second[cual];
    for (const auto& permission : set) held.insert(permission);
  }
}

}  // namespace

void add_user_permissions(LocalEffectivePermissions& output, const std::string& user,
                          AssetPermissions permissions) {
  add_row(output, user, std::move(permissions));
}

LocalEffectivePermissions get_effective_permissions(const FetchedRows& fetched,
                                                    const RoleGrantMap& role_grant_map) {
  const GrantIndex index(fetched.standard_grants);
  const RoleSet public_closure = public_roles(role_grant_map);
  const std::string& account = fetched.settings.cual_account;

  CellTable table;
  std::vector<PendingCell> pending;
  pending.reserve(fetched.objects.size() + fetched.databases.size() + fetched.schemas.size());
  for (const auto& object : fetched.objects) {
    const std::string database = asset_key({object.database_name});
    const std::string schema = asset_key({object.database_name, object.schema_name});
    pending.push_back({cual_for_object(account, object),
                       index.on(asset_key({object.database_name, object.schema_name, object.name})),
                       false, object.kind,
                       object.kind == ObjectKind::Table ? kTableGroup : kViewGroup,
                       table.database_slots.slot(database, index, index.on(database)),
                       table.schema_slots.slot(schema, index, index.on(schema))});
  }
  for (const auto& database : fetched.databases) {
    pending.push_back({cual_for_database(account, database), index.on(asset_key({database.name})),
                       true, ObjectKind::Table, kDatabaseGroup, 0, 0});
  }
  for (const auto& schema : fetched.schemas) {
    pending.push_back({cual_for_schema(account, schema),
                       index.on(asset_key({schema.database_name, schema.name})), true,
                       ObjectKind::Table, kSchemaGroup, 0, 0});
  }
  CellGrants grants(index);
  std::vector<core::model::cual::Cual> cuals;
  table.cells.reserve(pending.size());
  cuals.reserve(pending.size());
  table.schema_objects.resize(table.schema_slots.size());
  table.schema_database.resize(table.schema_slots.size());
  for (const auto i : fill_order(pending)) {
    auto& cell = pending[i];
    const auto k = static_cast<std::uint32_t>(table.cells.size());
    if (cell.container) {
      if (cell.grants) table.granted_containers.push_back(k);
    } else {
      table.schema_objects[cell.schema_slot].push_back(k);
      table.schema_database[cell.schema_slot] = cell.database_slot;
    }
    table.cells.push_back({grants.add(cell.grants), cell.container, cell.kind, cell.group,
                           cell.database_slot, cell.schema_slot});
    cuals.push_back(std::move(cell.cual));
  }
  pending.clear();
  make_layout(table, cuals);
  cuals.clear();

  // A row follows from the user's profile alone, and most users of a team hold its roles and
  // nothing else: the users' profiles are taken first, and one row is built per distinct profile
  // and shared by its users. Each step runs in runs of users on a few threads, each run's rows
  // with a builder of its own; nothing depends on the thread, so the result is that of one pass
  // in user order.
  const auto& users = fetched.users;
  const auto threads_for = [](const Runs& runs) {
    return std::min<std::size_t>(runs.ids.size(),
                                 std::max(1u, std::thread::hardware_concurrency()));
  };
  const Runs user_runs = runs_of(users.size(), kMaxThreads);
  auto profiles =
      concurrency::map_bounded(threads_for(user_runs), user_runs.ids, [&](std::size_t r) {
        std::vector<std::vector<std::uint32_t>> out;
        out.reserve(user_runs.starts[r + 1] - user_runs.starts[r]);
        for (std::size_t u = user_runs.starts[r]; u < user_runs.starts[r + 1]; ++u) {
          out.push_back(row_profile(index, role_grant_map, public_closure, users[u]));
        }
        return out;
      });
  std::vector<std::uint32_t> profile_of(users.size());
  std::vector<std::size_t> first_holder;  // per distinct profile, its first user
  {
    FlatHashMap<std::vector<std::uint32_t>, std::uint32_t, PrivilegeListHash> numbers;
    for (std::size_t r = 0; r < user_runs.ids.size(); ++r) {
      for (std::size_t u = user_runs.starts[r]; u < user_runs.starts[r + 1]; ++u) {
        auto [it, added] = numbers.try_emplace(std::move(profiles[r][u - user_runs.starts[r]]),
                                               static_cast<std::uint32_t>(first_holder.size()));
        if (added) first_holder.push_back(u);
        profile_of[u] = it->second;
      }
    }
  }
  profiles.clear();

  const Runs row_runs = runs_of(first_holder.size(), kMaxThreads);
  auto rows = concurrency::map_bounded(threads_for(row_runs), row_runs.ids, [&](std::size_t r) {
    RowBuilder builder(index, grants, table);
    std::vector<Row> built;
    built.reserve(row_runs.starts[r + 1] - row_runs.starts[r]);
    for (std::size_t p = row_runs.starts[r]; p < row_runs.starts[r + 1]; ++p) {
      built.push_back(builder.build(role_grant_map, public_closure, users[first_holder[p]]));
    }
    return built;
  });
  std::vector<Row> row_of_profile;
  row_of_profile.reserve(first_holder.size());
  for (auto& run : rows) {
    for (auto& row : run) row_of_profile.push_back(std::move(row));
  }

  LocalEffectivePermissions output;
  output.reserve(users.size());
  for (std::size_t u = 0; u < users.size(); ++u) {
    add_row(output, users[u].name, row_of_profile[profile_of[u]]);
  }
  return output;
}

}  // namespace corbel::snowflake::model
