// The rows of the content kinds: what a new row must hold for the reads, cuals and writes that
// follow from it.

#include "tableau/model/kind_table.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <set>
#include <string>
#include <string_view>

namespace corbel::tableau::model {
namespace {

// The row count and the count of exactly one row per type together prove a one-to-one match: a
// duplicate or stray row would leave some kind without a row. The first two tables are also read
// by the enumerator's number, so a new kind has to stand at the same position in both.
TEST(KindTable, EveryEnumeratorHasOneRowAndAllKindsStandInDeclarationOrder) {
  ASSERT_EQ(kAllAssetTypes.size(), kKindRows.size());
  for (std::size_t i = 0; i < kAllAssetTypes.size(); ++i) {
    const auto type = static_cast<TableauAssetType>(i);
    EXPECT_EQ(kAllAssetTypes[i], type);
    EXPECT_EQ(std::ranges::count(kKindRows, type, &KindRow::type), 1) << i;
    EXPECT_EQ(kind_row(type).type, type);
    EXPECT_EQ(kAssetTypeValueNames[i], kind_row(type).value_name);
  }
  // Project is the one kind whose place among the rows is fixed here; the loop accepts the others
  // in any order.
  EXPECT_EQ(kKindRows.front().type, TableauAssetType::Project);
}

TEST(KindTable, NamesAreDistinctAndCollectionsFindTheirKind) {
  std::set<std::string_view> singular;
  std::set<std::string_view> plural;
  std::set<std::string_view> value;
  for (const auto& row : kKindRows) {
    EXPECT_TRUE(singular.insert(row.singular).second) << row.singular;
    EXPECT_TRUE(plural.insert(row.plural).second) << row.plural;
    EXPECT_TRUE(value.insert(row.value_name).second) << row.value_name;
    // The lookup goes from the plural back to the row. The null check is an ASSERT because the
    // result is dereferenced on the next line.
    const KindRow* found = find_kind_of_collection(row.plural);
    ASSERT_NE(found, nullptr) << row.plural;
    EXPECT_EQ(found->type, row.type);
    EXPECT_EQ(text_form(row.type), row.singular);
    EXPECT_EQ(asset_type_from_str(row.singular), row.type);
  }
  // The match is exact: a singular, a capitalised plural and empty text all give null instead of a
  // near hit.
  EXPECT_EQ(find_kind_of_collection("lens"), nullptr);
  EXPECT_EQ(find_kind_of_collection("Lenses"), nullptr);
  EXPECT_EQ(find_kind_of_collection(""), nullptr);
}

TEST(KindTable, AKindWithAParentNamesTheRecordFieldThatHoldsIt) {
  // The visitor counts its calls, since a kind that for_each_kind skipped would otherwise pass
  // unnoticed.
  std::size_t kinds = 0;
  for_each_kind([&](const auto& kind) {
    ++kinds;
    const KindRow& row = kind.row;
    // The row and the record access must agree both ways: a parent kind without a parent_id member
    // fails, and so does the member without a parent kind.
    EXPECT_EQ(kind.parent_id != nullptr, row.parent.has_value()) << row.plural;
    EXPECT_NE(kind.records, nullptr);
    if (row.parent) {
      EXPECT_NE(*row.parent, row.type) << row.plural;
      EXPECT_FALSE(row.steps.missing_parent.empty()) << row.plural;
    }
    // This reads as "data_from_parent implies a parent"; a kind with a parent may still leave the
    // flag off.
    EXPECT_TRUE(!row.data_from_parent || row.parent.has_value()) << row.plural;
    EXPECT_FALSE(row.steps.cual_value.empty()) << row.plural;
    EXPECT_FALSE(row.steps.record.empty()) << row.plural;
    EXPECT_FALSE(row.steps.parent.empty()) << row.plural;
  });
  EXPECT_EQ(kinds, kKindCount);
  EXPECT_EQ(kind_row(TableauAssetType::Lens).parent, TableauAssetType::Datasource);
  EXPECT_EQ(kind_row(TableauAssetType::Metric).parent, TableauAssetType::View);
  EXPECT_EQ(kind_row(TableauAssetType::View).parent, TableauAssetType::Workbook);
}

TEST(KindTable, RestrictionsNameOnlyCapabilitiesOfTheirKind) {
  for (const auto& row : kKindRows) {
    const auto& all = row.capabilities.all;
    EXPECT_FALSE(all.empty()) << row.plural;
    // A set drops repeats, so its size falls below the list's as soon as one capability is listed
    // twice.
    EXPECT_EQ(std::set<std::string_view>(all.begin(), all.end()).size(), all.size()) << row.plural;
    // Each of the three lists has to be a subset of the kind's full list; an empty one passes.
    for (const auto list : {row.capabilities.explorer_loses, row.capabilities.viewer_loses,
                            row.capabilities.guest_keeps}) {
      for (const auto capability : list) {
        EXPECT_NE(std::ranges::find(all, capability), all.end())
            << row.plural << ": " << capability;
      }
    }
  }
}

TEST(KindTable, EveryListSaysWhereItsItemsAre) {
  for (const auto& row : kKindRows) {
    EXPECT_FALSE(row.list.path.empty()) << row.plural;
    EXPECT_EQ(row.list.answer_keys[0], row.plural) << row.plural;
    // A paged REST list names its items by the singular; a list of one answer names none.
    if (row.list.read == ListRead::Unversioned) {
      EXPECT_TRUE(row.list.answer_keys[1].empty()) << row.plural;
    } else {
      EXPECT_EQ(row.list.answer_keys[1], row.singular) << row.plural;
      // For these kinds the path is the plural itself, while an Unversioned list may have any path
      // that is not empty.
      EXPECT_EQ(row.list.path, row.plural) << row.plural;
    }
  }
}

}  // namespace
}  // namespace corbel::tableau::model
