// The graph file's effective-permission matrix in its shared form: each text once, each distinct
// cell once (as text numbers), each distinct key sequence of a row once (a layout, with the group
// of each key), each distinct row once (its layout, a default cell per group and the cells that
// differ) and then the users with the number of their row. Reading builds the rows in the same
// shared form, so a loaded matrix costs what its file does.

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/hash_mix.hpp"
#include "core/graph/file/graph_file_internal.hpp"
#include "core/graph/matrix_sharing.hpp"

namespace corbel::core::graph::file {

using namespace corbel::core::model;

namespace {

// Numbers each distinct text in the order it first comes.
class TextTable {
 public:
  std::uint32_t id(const std::string& text) {
    auto [it, added] = ids_.try_emplace(text, static_cast<std::uint32_t>(texts_.size()));
    if (added) texts_.push_back(&it->first);
    return it->second;
  }
  const std::vector<const std::string*>& texts() const { return texts_; }

 private:
  std::unordered_map<std::string, std::uint32_t> ids_;
  std::vector<const std::string*> texts_;
};

// Whether every group of a layout has a key: the reader counts a layout's groups from its keys.
bool every_group_used(const CellRowLayout<AssetIndex>& layout) {
  if (layout.keys.empty()) return false;
  std::vector<bool> used(layout.group_count, false);
  std::uint32_t count = 0;
  for (const auto group : layout.groups) {
    if (group >= used.size()) return false;
    if (!used[group]) {
      used[group] = true;
      ++count;
    }
  }
  return count == layout.group_count;
}

}  // namespace

void write_shared_matrix(ByteWriter& w, const AccessGraph& graph) {
  auto sharer = matrix_row_sharer(graph.graph());
  // Each row in parts, equal rows once, in the order the users come.
  std::unordered_map<std::vector<std::uint32_t>, std::uint32_t, NumberListHash> row_ids;
  std::vector<const std::vector<std::uint32_t>*> rows;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> users;
  users.reserve(graph.effective_permissions().size());
  // The users in slot order, so that a graph's file does not depend on the order its matrix
  // was filled in.
  std::vector<std::pair<UserIndex, const CellRow<AssetIndex>*>> in_order;
  in_order.reserve(graph.effective_permissions().size());
  for (const auto& [user, row] : graph.effective_permissions()) in_order.emplace_back(user, &row);
  std::sort(in_order.begin(), in_order.end(),
            [](const auto& a, const auto& b) { return a.first.index.value < b.first.index.value; });
  // The layouts as the file numbers them: those the sharer makes, and the rows' own.
  std::vector<const CellRowLayout<AssetIndex>*> layouts;
  std::vector<std::uint32_t> sharer_layouts;  // file number of each of the sharer's layouts
  std::unordered_map<const void*, std::optional<std::uint32_t>> own_layouts;
  std::vector<std::uint32_t> key;
  // Rows that share a block have equal parts: each block is put into parts once.
  std::unordered_map<const void*, std::uint32_t> block_rows;
  for (const auto& [user, row] : in_order) {
    const void* block = row->block();
    if (block) {
      if (auto seen = block_rows.find(block); seen != block_rows.end()) {
        users.emplace_back(user.index.value, seen->second);
        continue;
      }
    }
    key.clear();
    // A row over a layout with no keys outside it is written in its own parts, so that it costs
    // its defaults and exceptions, not its keys.
    std::optional<std::uint32_t> own_layout;
    if (const auto* layout = row->layout(); layout != nullptr && !row->has_extra()) {
      auto [own, added] = own_layouts.try_emplace(layout);
      if (added && every_group_used(*layout)) {
        own->second = static_cast<std::uint32_t>(layouts.size());
        layouts.push_back(layout);
      }
      if (row->defaults()->size() == layout->group_count) own_layout = own->second;
    }
    if (own_layout) {
      key.push_back(*own_layout);
      for (const auto& cell : *row->defaults()) key.push_back(sharer.cell_id(cell));
      std::vector<std::pair<std::uint32_t, std::uint32_t>> exceptions;
      exceptions.reserve(row->exceptions()->size());
      for (const auto& [pos, cell] : *row->exceptions()) {
        exceptions.emplace_back(pos, sharer.cell_id(cell));
      }
      std::sort(exceptions.begin(), exceptions.end());
      for (const auto& [pos, cell] : exceptions) {
        key.push_back(pos);
        key.push_back(cell);
      }
    } else {
      const CellRowParts parts = sharer.parts(*row);
      while (sharer_layouts.size() < sharer.layouts().size()) {
        sharer_layouts.push_back(static_cast<std::uint32_t>(layouts.size()));
        layouts.push_back(sharer.layouts()[sharer_layouts.size() - 1].get());
      }
      key.push_back(sharer_layouts[parts.layout]);
      key.insert(key.end(), parts.defaults.begin(), parts.defaults.end());
      for (const auto& [pos, cell] : parts.exceptions) {
        key.push_back(pos);
        key.push_back(cell);
      }
    }
    auto [it, added] = row_ids.try_emplace(key, static_cast<std::uint32_t>(rows.size()));
    if (added) rows.push_back(&it->first);
    if (block) block_rows.emplace(block, it->second);
    users.emplace_back(user.index.value, it->second);
  }

  TextTable texts;
  const auto& cells = sharer.cells();
  for (const auto& cell : cells) {
    for (const auto& p : cell) {
      texts.id(p.privilege);
      if (p.mode.kind == PermissionMode::Kind::Other) texts.id(p.mode.other);
      for (const auto& reason : p.reasons) texts.id(reason);
    }
  }
  w.count(texts.texts().size());
  for (const auto* text : texts.texts()) w.text(*text);
  w.count(cells.size());
  for (const auto& cell : cells) {
    w.count(cell.size());
    for (const auto& p : cell) {
      w.u32(texts.id(p.privilege));
      w.u32(static_cast<std::uint32_t>(p.mode.kind));
      if (p.mode.kind == PermissionMode::Kind::Other) w.u32(texts.id(p.mode.other));
      w.count(p.reasons.size());
      for (const auto& reason : p.reasons) w.u32(texts.id(reason));
    }
  }
  w.count(layouts.size());
  for (const auto* layout : layouts) {
    w.count(layout->keys.size());
    for (std::size_t i = 0; i < layout->keys.size(); ++i) {
      w.u32(layout->keys[i].index.value);
      w.u32(layout->groups[i]);
    }
  }
  w.count(rows.size());
  for (const auto* row : rows) {
    const auto& parts = *row;
    const std::uint32_t layout = parts[0];
    const std::size_t groups = layouts[layout]->group_count;
    w.u32(layout);
    w.count(groups);
    for (std::size_t g = 0; g < groups; ++g) w.u32(parts[1 + g]);
    const std::size_t exceptions = (parts.size() - 1 - groups) / 2;
    w.count(exceptions);
    for (std::size_t i = 1 + groups; i < parts.size(); ++i) w.u32(parts[i]);
  }
  w.count(users.size());
  for (const auto& [user, row] : users) {
    w.u32(user);
    w.u32(row);
  }
}

namespace {

std::uint32_t number_below(ByteReader& r, std::size_t limit, const char* what) {
  const std::size_t at = r.position();
  const std::uint32_t n = r.u32();
  if (n >= limit) {
    r.fail_at(
        at, std::string(what) + " " + std::to_string(n) + " is not below " + std::to_string(limit));
  }
  return n;
}

}  // namespace

GraphMatrix read_shared_matrix(ByteReader& r, const KindTable& kinds) {
  std::vector<std::string> texts(r.count(8));
  for (auto& text : texts) text = r.text();

  std::vector<EffectivePermissionSet> cells(r.count(8));
  for (auto& cell : cells) {
    const std::size_t n = r.count(4 + 4 + 8);
    cell.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
      EffectivePermission p;
      p.privilege = texts[number_below(r, texts.size(), "text")];
      p.mode.kind = static_cast<PermissionMode::Kind>(r.variant(4, "permission mode"));
      if (p.mode.kind == PermissionMode::Kind::Other) {
        p.mode.other = texts[number_below(r, texts.size(), "text")];
      }
      p.reasons.resize(r.count(4));
      for (auto& reason : p.reasons) reason = texts[number_below(r, texts.size(), "text")];
      cell.replace(std::move(p));
    }
  }

  using Layout = CellRowLayout<AssetIndex>;
  std::vector<SharedBlock<Layout>> layouts(r.count(8));
  for (auto& block : layouts) {
    block = SharedBlock<Layout>(new Layout());
    Layout& layout = *block;
    const std::size_t n = r.count(4 + 4);
    layout.keys.reserve(n);
    layout.groups.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
      AssetIndex asset{NodeIndex{r.u32()}};
      kinds.check(asset.index, NodeKind::Asset, "an effective permission");
      const std::uint32_t group = number_below(r, n, "key group");
      layout.keys.push_back(asset);
      layout.groups.push_back(group);
      layout.group_count = std::max(layout.group_count, group + 1);
    }
    if (!layout.index()) invalid("an asset is listed twice in one row of effective permissions");
  }

  std::vector<CellRow<AssetIndex>> rows(r.count(4 + 8 + 8));
  for (auto& row : rows) {
    const SharedBlock<Layout>& layout = layouts[number_below(r, layouts.size(), "row layout")];
    const std::size_t at = r.position();
    const std::size_t groups = r.count(4);
    if (groups != layout->group_count) {
      r.fail_at(at, std::to_string(groups) + " default cells for a layout of " +
                        std::to_string(layout->group_count) + " groups");
    }
    std::vector<EffectivePermissionSet> defaults;
    defaults.reserve(groups);
    for (std::size_t g = 0; g < groups; ++g) {
      defaults.push_back(cells[number_below(r, cells.size(), "cell")]);
    }
    const std::size_t n = r.count(4 + 4);
    FlatHashMap<std::uint32_t, EffectivePermissionSet> exceptions;
    exceptions.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint32_t pos = number_below(r, layout->keys.size(), "key position");
      exceptions.insert_or_assign(pos, cells[number_below(r, cells.size(), "cell")]);
    }
    row = CellRow<AssetIndex>(layout, std::move(defaults), std::move(exceptions));
  }

  GraphMatrix matrix;
  const std::size_t users = r.count(4 + 4);
  matrix.reserve(users);
  for (std::size_t u = 0; u < users; ++u) {
    UserIndex user{NodeIndex{r.u32()}};
    kinds.check(user.index, NodeKind::User, "an effective permission");
    matrix.insert_or_assign(user, rows[number_below(r, rows.size(), "row")]);
  }
  return matrix;
}

}  // namespace corbel::core::graph::file
