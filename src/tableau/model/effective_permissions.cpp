// The effective permissions of a kind or of the whole site: each kind evaluated on its own
// (kind_evaluation.hpp), then its plain rows shared; for the site, every environment user's row
// laid over one layout of all the site's assets, with the site role's cells as the defaults.

#include "tableau/model/effective_permissions.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/flat_hash_map.hpp"
#include "common/shared_block.hpp"
#include "core/model/cell_row_sharing.hpp"
#include "core/model/cual.hpp"
#include "core/model/matrix.hpp"
#include "tableau/model/connector_assets.hpp"
#include "tableau/model/kind_evaluation.hpp"

namespace corbel::tableau::model {
namespace {

using core::model::EffectivePermissionSet;
using core::model::merge_effective_permission_cells;
using core::model::cual::Cual;
using evaluation::KeyHash;
using evaluation::KindEvaluation;
using evaluation::KindGroups;
using evaluation::PlainMatrix;
using evaluation::Row;
using evaluation::Slot;

template <class Record>
void add_kind_permissions(PlainMatrix& matrix, KindGroups& kinds, const CualPrefix& prefix,
                          const Environment& environment, TableauAssetType type,
                          const std::unordered_map<std::string, Record>& assets,
                          diagnostics::Sink& sink) {
  if (assets.empty()) return;
  KindEvaluation evaluation(prefix, environment, type, sink);
  evaluation.prepare(assets);
  evaluation.for_each_cual(
      [&](const Cual& cual) { kinds.try_emplace(cual, static_cast<std::uint32_t>(type)); });
  evaluation.write(matrix);
}

void add_plain_permissions(PlainMatrix& matrix, KindGroups& kinds, const CualPrefix& prefix,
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

// One layout per writing thread; none when a cual comes twice.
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
        if (!order.try_emplace(kinds[g]->cual_value(a), g, a).second) return std::nullopt;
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

void add_effective_permissions(LocalEffectivePermissions& matrix, const CualPrefix& prefix,
                               const Environment& environment, TableauAssetType type,
                               diagnostics::Sink& sink) {
  PlainMatrix plain;
  KindGroups kinds;
  add_plain_permissions(plain, kinds, prefix, environment, type, sink);
  share_rows(plain, kinds, matrix);
}

LocalEffectivePermissions get_effective_permissions(const CualPrefix& prefix,
                                                    const Environment& environment,
                                                    TableauAssetType type,
                                                    diagnostics::Sink& sink) {
  LocalEffectivePermissions matrix;
  add_effective_permissions(matrix, prefix, environment, type, sink);
  return matrix;
}

LocalEffectivePermissions effective_permissions_of_site(const CualPrefix& prefix,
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
      evaluation->prepare(records);
      evaluation->for_each_cual(
          [&](const Cual& cual) { groups.try_emplace(cual, static_cast<std::uint32_t>(type)); });
    });
  }
  const std::size_t users = environment.users.size();
  const std::size_t threads = KindEvaluation::write_threads(users);
  std::optional<std::vector<SiteLayout>> layouts = site_layouts(kinds, assets, threads);
  PlainMatrix plain;
  if (!layouts) {
    // A cual that comes twice is one cell of a row, merged as each cell is written.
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
