#pragma once
// The evaluation of one kind of asset for every user at once: the slots that number the users,
// the shared cells ("atoms") the rules are made of, and the one class that prepares a kind's
// assets, makes each combined cell once and writes the rows. Its steps are defined in
// kind_evaluation_atoms.cpp (the atoms, groups and project leaders of the rules),
// kind_evaluation_cells.cpp (the cell of one user on one asset) and kind_evaluation_rows.cpp (the
// rows written and the index of the assets that name each user).

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/diagnostics.hpp"
#include "common/error.hpp"
#include "common/flat_hash_map.hpp"
#include "common/logging.hpp"
#include "common/text/json_quote.hpp"
#include "core/model/cual.hpp"
#include "core/model/effective_permission.hpp"
#include "core/model/matrix.hpp"
#include "tableau/log_targets.hpp"
#include "tableau/model/asset_type.hpp"
#include "tableau/model/connector_assets.hpp"
#include "tableau/model/cual_prefix.hpp"
#include "tableau/model/effective_permission_rules.hpp"
#include "tableau/model/environment.hpp"
#include "tableau/model/events.hpp"
#include "tableau/model/site_data.hpp"

namespace corbel::tableau::model::evaluation {

using core::model::EffectivePermission;
using core::model::EffectivePermissionSet;
using core::model::merge_effective_permission_cells;
using core::model::PermissionMode;
using core::model::cual::Cual;
using Row = core::model::EffectivePermissionRow<Cual>;
// The rows of an evaluation as they are written, cell by cell, before they are shared.
using PlainMatrix = core::model::EffectivePermissionMatrix<std::string, Cual>;
// The kind of each cual of an evaluation, by which rows share their default cells.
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
inline bool test_bit(const Bits& bits, Slot slot) {
  const std::size_t word = slot / 64;
  return word < bits.size() && ((bits[word] >> (slot % 64)) & 1U) != 0;
}
inline void set_bit(Bits& bits, Slot slot) {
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
  KindEvaluation(const CualPrefix& prefix, const Environment& environment, TableauAssetType type,
                 diagnostics::Sink& sink);

  template <class Record>
  void prepare(const std::unordered_map<std::string, Record>& assets) {
    entries_.reserve(assets.size());
    for (const auto& [id, asset] : assets) {
      std::optional<Cual> cual;
      try {
        cual = asset_cual(prefix_, asset, environment_, sink_);
      } catch (const std::exception& e) {
        events::emit(sink_, events::EffectivePermissionsCualFailed{.asset_type = type_,
                                                                   .error = error_text(e)});
        continue;
      }
      AssetEntry& item = entries_.emplace_back();
      item.cual = std::move(*cual);
      for (const auto& grant : asset.permissions) item.grants.push_back(grant_ref(grant));
      const auto owner = environment_.users.find(asset.owner_id);
      if (owner == environment_.users.end()) {
        logging::debug(log_targets::kPermissionsManager,
                       "Failed getting user {} from env. Assuming it's the default project "
                       "default owner.",
                       text::json_quote(asset.owner_id));
        continue;
      }
      item.owner = users_.slot(owner->first);
      if (const Project* project = project_of(environment_, asset)) {
        item.leaders = &chain_leaders(*project);
      }
    }
  }

  template <class Visit>
  void for_each_cual(Visit&& visit) const {
    for (const auto& item : entries_) visit(item.cual);
  }

  void write(PlainMatrix& matrix) {
    write_listed(matrix);
    write_unlisted(matrix);
  }

  // The rows of the environment's users, every cell written.
  void write_listed(PlainMatrix& matrix);

  // Ids that grants reach but the environment's users lack get the cells of their grants only.
  void write_unlisted(PlainMatrix& matrix);

  // How many threads write the rows of that many users, and so from how many starting points
  // their cells were put into each row.
  static std::size_t write_threads(std::size_t users) {
    return std::clamp<std::size_t>(users / 256, 1, kWriteThreads);
  }

  std::size_t size() const { return entries_.size(); }
  const Cual& cual_value(std::size_t a) const { return entries_[a].cual; }

  // Indexes the assets whose rules can name each user: a grant to the user or to a group that
  // includes the user, the owner, a leader of the project chain. On every other asset a user
  // holds the cell of its site role. Call after prepare().
  void index_named();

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

  struct AssetEntry {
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
  void index_group(const Group& group);

  GrantRef grant_ref(const Permission& grant);

  std::uint32_t atom(const std::string& key, const std::function<EffectivePermissionSet()>& make);

  std::uint32_t grant_atom(const Permission& grant);

  std::uint32_t leader_atom(const Project& project);

  // The users whose "ProjectLeader" on `project` the explicit rules decide as Allow, in the order
  // the grants first name them.
  const std::vector<Slot>& project_leaders(const Project& project);

  const ChainLeaders& chain_leaders(const Project& project);

  Writer new_writer() const;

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
  EffectivePermissionSet cell_of(Writer& writer, std::size_t a, Slot slot, std::uint32_t role);

  static bool reaches(const GrantRef& grant, Slot slot) {
    if (!grant.to_group) return grant.user == slot;
    return grant.group != nullptr && test_bit(grant.group->members, slot);
  }

  // The cell of any user, rule by rule: the user's own grants, the group grants that reach the
  // user, the owner, the leaders, then the site role. None when no rule names the user and there
  // is no role.
  std::optional<EffectivePermissionSet> general_cell(Writer& writer, const AssetEntry& item,
                                                     Slot slot, std::uint32_t role);

  // The cell of a key: [role, owner flag, the atoms of the user's own grants, kUserRulesEnd, the
  // atoms of the group grants, kLeaders, leader atoms].
  const EffectivePermissionSet& combined(Writer& writer, const std::vector<std::uint32_t>& key);

  const CualPrefix& prefix_;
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
  std::vector<AssetEntry> entries_;
  // What index_named() makes: the one writer of named_cells, the assets naming each user
  // directly, the assets granted to each group and the groups of each user that have grants.
  Writer writer_;
  std::vector<std::vector<std::uint32_t>> named_;
  std::unordered_map<const GroupIndex*, std::vector<std::uint32_t>> group_assets_;
  std::vector<std::vector<const GroupIndex*>> groups_of_;
  std::vector<std::uint32_t> candidates_;
};

}  // namespace corbel::tableau::model::evaluation
