#include "core/model/cell_row.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/model/cell_row_renaming.hpp"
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

// Reading a row through find, at and contains, even a row that is not const, leaves its block
// shared and adds no cell; the first write makes the block its own.
TEST(CellRowSharing, ReadingAShareNeitherCopiesNorAdds) {
  auto s = sharer();
  const Row original = s.share(Entries{{"t1", cell("SELECT", "r")}, {"t2", cell("SELECT", "r")}});
  Row copy = original;
  EXPECT_TRUE(copy.contains("t1"));
  EXPECT_FALSE(copy.contains("x"));
  EXPECT_EQ(copy.find("x"), copy.end());
  EXPECT_EQ(copy.at("t2").size(), 1u);
  EXPECT_EQ(copy.find("t1")->second.size(), 1u);
  EXPECT_TRUE(copy.shares_with(original));
  EXPECT_EQ(copy.size(), 2u);
  ASSERT_NE(copy.exceptions(), nullptr);
  EXPECT_TRUE(copy.exceptions()->empty());
  EXPECT_FALSE(copy.try_emplace("t1", cell("USAGE", "other")));
  const auto [kept, added] = copy.emplace("t2", cell("USAGE", "other"));
  EXPECT_FALSE(added);
  EXPECT_EQ(kept->first, "t2");
  EXPECT_EQ(kept->second, cell("SELECT", "r"));
  EXPECT_TRUE(copy.shares_with(original));
  copy.insert_or_assign("t1", cell("USAGE", "other"));
  EXPECT_FALSE(copy.shares_with(original));
  EXPECT_EQ(original.at("t1"), cell("SELECT", "r"));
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

TEST(CellRowSharing, EqualRowsShareOnceIntoOneBlock) {
  auto s = sharer();
  const auto far = cell("SELECT", "no parent");
  const Entries first = {{"t1", far}, {"t2", cell("SELECT", "granted")}};
  // Equal cells made apart, so that only their content makes the rows equal.
  const Entries second = {{"t1", cell("SELECT", "no parent")}, {"t2", cell("SELECT", "granted")}};
  const Entries other = {{"t1", far}, {"t2", far}};
  const Row a = s.share_once(first);
  const Row b = s.share_once(second);
  const Row c = s.share_once(other);
  EXPECT_TRUE(a.shares_with(b));
  EXPECT_FALSE(a.shares_with(c));
  EXPECT_EQ(a, b);
  EXPECT_TRUE(same_cell(c.at("t2"), far));
}

// Keys renamed to their upper-case form; "gone" has no new key and "dup" takes the new key of
// "DUP"'s twin.
std::optional<std::string> upper(const std::string& key) {
  if (key == "gone") return std::nullopt;
  if (key == "dup") return std::string("TWIN");
  std::string out = key;
  for (auto& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

TEST(CellRowRenaming, RenamesWholeRowsInTheOrderOfACellByCellRenaming) {
  auto s = sharer();
  const auto far = cell("SELECT", "no parent");
  Entries entries;
  for (int i = 0; i < 40; ++i) {
    entries.emplace_back("t" + std::to_string(i), i % 7 == 0 ? cell("SELECT", "granted") : far);
  }
  const Row row = s.share(entries);
  CellRowRenamer<std::string, std::string> renamer(upper);
  const auto renamed = renamer.rename(row);
  ASSERT_TRUE(renamed.has_value());

  // What renaming cell by cell into a map with room for every key gives.
  FlatHashMap<std::string, EffectivePermissionSet> plain;
  plain.reserve(row.size());
  for (const auto& [key, c] : row) plain.try_emplace(*upper(key), c);
  ASSERT_EQ(renamed->size(), plain.size());
  auto it = renamed->begin();
  for (const auto& [key, c] : plain) {
    ASSERT_FALSE(it == renamed->end());
    EXPECT_EQ(it->first, key);
    EXPECT_TRUE(same_cell(it->second, c)) << key;
    ++it;
  }

  // A row of the same block is renamed once: the renamed rows share theirs.
  const Row copy = row;
  const auto again = renamer.rename(copy);
  ASSERT_TRUE(again.has_value());
  EXPECT_TRUE(again->shares_with(*renamed));
  // A row over the same layout with other cells takes the renamed layout.
  Row changed = row;
  changed["t3"] = cell("INSERT", "granted");
  const auto other = renamer.rename(changed);
  ASSERT_TRUE(other.has_value());
  EXPECT_FALSE(other->shares_with(*renamed));
  EXPECT_EQ(other->layout(), renamed->layout());
  EXPECT_TRUE(same_cell(other->at("T3"), cell("INSERT", "granted")));
  EXPECT_TRUE(same_cell(other->at("T4"), far));
}

TEST(CellRowRenaming, RowsThatCannotBeRenamedWholeAreLeftToTheCaller) {
  const auto far = cell("SELECT", "no parent");
  struct Case {
    const char* label;
    Entries entries;
    bool extra;  // a key added outside the layout
  };
  const std::vector<Case> cases = {
      {"a key without a new key", {{"t1", far}, {"gone", far}}, false},
      {"two keys with one new key", {{"twin", far}, {"dup", far}}, false},
      {"a key outside the layout", {{"t1", far}}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto s = sharer();
    Row row = s.share(c.entries);
    if (c.extra) row["t9"] = far;
    CellRowRenamer<std::string, std::string> renamer(upper);
    EXPECT_FALSE(renamer.rename(row).has_value());
    // Asked again, the layout's answer is remembered and the same.
    EXPECT_FALSE(renamer.rename(row).has_value());
  }
  CellRowRenamer<std::string, std::string> renamer(upper);
  const auto empty = renamer.rename(Row());
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());
}

// The row of another connector joined onto a user's row holds what merging it cell by cell into
// that row gives, in the same order, and users with the same pair of rows share one joined row.
TEST(CellRowJoining, JoinsDisjointRowsInTheOrderOfACellByCellMerge) {
  auto s = sharer();
  const auto far = cell("SELECT", "no parent");
  Entries first_entries;
  Entries second_entries;
  for (int i = 0; i < 30; ++i) {
    first_entries.emplace_back("T" + std::to_string(i), i % 5 == 0 ? cell("USAGE", "role") : far);
    second_entries.emplace_back("v" + std::to_string(i), i % 4 == 0 ? cell("Read", "group") : far);
  }
  const Row first = s.share(first_entries);
  const Row second = s.share(second_entries);
  CellRowRenameJoiner<std::string, std::string> joiner(upper);
  const auto joined = joiner.join(first, second);
  ASSERT_TRUE(joined.has_value());

  // What the cell-by-cell merge into the first row gives.
  Row merged = first;
  merged.reserve(first.size() + second.size());
  for (const auto& [key, c] : second) EXPECT_TRUE(merged.try_emplace(*upper(key), c));
  EXPECT_EQ(entries_of(*joined).size(), entries_of(merged).size());
  const auto want = entries_of(merged);
  const auto got = entries_of(*joined);
  for (std::size_t i = 0; i < want.size() && i < got.size(); ++i) {
    EXPECT_EQ(got[i].first, want[i].first) << i;
    EXPECT_TRUE(same_cell(got[i].second, want[i].second)) << want[i].first;
  }
  EXPECT_FALSE(joined->has_extra());

  // The same pair again is the same joined row; other cells over the same layouts share the
  // joined layout.
  EXPECT_TRUE(joiner.join(Row(first), Row(second))->shares_with(*joined));
  Row changed = second;
  changed["v2"] = cell("Write", "owner");
  const auto other = joiner.join(first, changed);
  ASSERT_TRUE(other.has_value());
  EXPECT_EQ(other->layout(), joined->layout());
  EXPECT_TRUE(same_cell(other->at("V2"), cell("Write", "owner")));
  EXPECT_TRUE(same_cell(other->at("T0"), cell("USAGE", "role")));
}

TEST(CellRowJoining, RowsThatCannotBeJoinedWholeAreLeftToTheCaller) {
  const auto far = cell("SELECT", "no parent");
  struct Case {
    const char* label;
    Entries first;
    Entries second;
  };
  const std::vector<Case> cases = {
      {"a key both rows hold", {{"T1", far}}, {{"t1", far}}},
      {"a key without a new key", {{"T1", far}}, {{"gone", far}}},
      {"two keys with one new key", {{"T1", far}}, {{"twin", far}, {"dup", far}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto s = sharer();
    CellRowRenameJoiner<std::string, std::string> joiner(upper);
    EXPECT_FALSE(joiner.join(s.share(c.first), s.share(c.second)).has_value());
  }
  auto s = sharer();
  CellRowRenameJoiner<std::string, std::string> joiner(upper);
  Row with_extra = s.share(Entries{{"T1", far}});
  with_extra["T2"] = far;
  EXPECT_FALSE(joiner.join(with_extra, s.share(Entries{{"v1", far}})).has_value());
}

}  // namespace
}  // namespace corbel::core::model
