#include "core/model/cell_row.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/model/cell_row_sharing.hpp"

namespace corbel::core::model {
namespace {

using Row = CellRow<std::string>;
using Entries = std::vector<std::pair<std::string, EffectivePermissionSet>>;

EffectivePermissionSet cell(const char* privilege, const char* reason) {
  return {EffectivePermission(privilege, PermissionMode::deny(), {reason})};
}

// Keys starting with "t" are tables, with "v" views: a group each.
CellRowSharer<std::string> sharer() {
  return CellRowSharer<std::string>(
      [](const std::string& key) { return static_cast<std::uint32_t>(key.front()); });
}

std::vector<std::pair<std::string, EffectivePermissionSet>> entries_of(const Row& row) {
  std::vector<std::pair<std::string, EffectivePermissionSet>> out;
  for (const auto& [key, c] : row) out.emplace_back(key, c);
  return out;
}

TEST(CellRowSharing, EachGroupTakesItsMostFrequentCellAndKeepsTheRest) {
  auto s = sharer();
  const auto far_table = cell("SELECT", "no parent");
  const auto far_view = cell("REFERENCES", "no parent");
  const auto granted = cell("SELECT", "granted");
  const Entries entries = {{"t1", far_table}, {"v1", far_view}, {"t2", granted},
                           {"t3", far_table}, {"v2", far_view}, {"t4", far_table}};
  const CellRowParts parts = s.parts(entries);
  ASSERT_EQ(parts.defaults.size(), 2u);
  EXPECT_TRUE(same_cell(s.cells()[parts.defaults[0]], far_table));
  EXPECT_TRUE(same_cell(s.cells()[parts.defaults[1]], far_view));
  ASSERT_EQ(parts.exceptions.size(), 1u);
  EXPECT_EQ(parts.exceptions[0].first, 2u);
  EXPECT_TRUE(same_cell(s.cells()[parts.exceptions[0].second], granted));

  // The shared row reads as the entries, in their order.
  const Row row = s.share(entries);
  EXPECT_EQ(row.size(), entries.size());
  const auto back = entries_of(row);
  ASSERT_EQ(back.size(), entries.size());
  for (std::size_t i = 0; i < back.size(); ++i) {
    EXPECT_EQ(back[i].first, entries[i].first);
    EXPECT_TRUE(same_cell(back[i].second, entries[i].second)) << i;
  }
  EXPECT_TRUE(same_cell(row.at("t2"), granted));
  EXPECT_TRUE(row.find("t9") == row.end());
}

TEST(CellRowSharing, EqualCellsAndKeysAreHeldOnce) {
  auto s = sharer();
  // Equal cells made separately, and two rows over the same keys.
  const Row a = s.share(Entries{{"t1", cell("SELECT", "r")}, {"t2", cell("SELECT", "r")}});
  const Row b = s.share(Entries{{"t1", cell("SELECT", "r")}, {"t2", cell("INSERT", "r")}});
  EXPECT_EQ(s.cells().size(), 2u);
  EXPECT_EQ(s.layouts().size(), 1u);
  EXPECT_EQ(a.layout(), b.layout());
  EXPECT_TRUE(a.at("t1").shares_with(a.at("t2")));
  EXPECT_TRUE(a.at("t1").shares_with(b.at("t1")));
  // The same privileges in another order are another cell: a row shows them in its order.
  const EffectivePermissionSet two{EffectivePermission("A", PermissionMode::allow(), {}),
                                   EffectivePermission("B", PermissionMode::allow(), {})};
  const EffectivePermissionSet swapped{EffectivePermission("B", PermissionMode::allow(), {}),
                                       EffectivePermission("A", PermissionMode::allow(), {})};
  EXPECT_NE(s.cell_id(two), s.cell_id(swapped));
  EXPECT_EQ(s.cell_id(two), s.cell_id(EffectivePermissionSet(two)));
}

TEST(CellRowSharing, ChangingACopyLeavesTheRowsThatShareIt) {
  auto s = sharer();
  const Row original = s.share(Entries{{"t1", cell("SELECT", "r")}, {"t2", cell("SELECT", "r")}});
  Row copy = original;
  EXPECT_TRUE(copy.shares_with(original));
  copy["t2"].insert(EffectivePermission("INSERT", PermissionMode::allow(), {}));
  copy["x"] = cell("USAGE", "new");
  EXPECT_FALSE(copy.shares_with(original));
  EXPECT_EQ(original.size(), 2u);
  EXPECT_EQ(original.at("t2").size(), 1u);
  EXPECT_EQ(copy.size(), 3u);
  EXPECT_EQ(copy.at("t2").size(), 2u);
  EXPECT_EQ(copy.at("t1").size(), 1u);
  // A key added outside the layout comes after the layout's keys.
  EXPECT_EQ(entries_of(copy).back().first, "x");
  EXPECT_FALSE(copy == original);
  copy = original;
  EXPECT_TRUE(copy == original);
}

TEST(CellRowSharing, RowsCompareByContentWhateverTheirForm) {
  auto s = sharer();
  const Entries entries = {{"t1", cell("SELECT", "r")}, {"v1", cell("SELECT", "q")}};
  Row built;
  for (const auto& [key, c] : entries) built[key] = c;
  const Row shared = s.share(entries);
  EXPECT_TRUE(built == shared);
  Row other = shared;
  other["v1"] = cell("SELECT", "other");
  EXPECT_FALSE(other == shared);
  EXPECT_TRUE(Row() == s.share(Entries{}));
  EXPECT_TRUE(Row().empty());
  EXPECT_TRUE(Row().begin() == Row().end());
}

}  // namespace
}  // namespace corbel::core::model
