// Asset kinds and their two text forms, and the per-connector cual prefix.

#include "tableau/model/asset_type.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/error_messages.hpp"
#include "tableau/model/cual_prefix.hpp"
#include "tableau/model/kind_table.hpp"

namespace corbel::tableau::model {
namespace {

// The rows of expected stand in the order of kAllAssetTypes, because the loop pairs them by index.
// A kind added or moved there needs its row added or moved here.
TEST(TableauAssetType, TextFormsAndValueNames) {
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"Project", "project"}, {"Datasource", "datasource"},
      {"Flow", "flow"},       {"Workbook", "workbook"},
      {"Lens", "lens"},       {"Metric", "metric"},
      {"View", "view"}};
  // Fatal on purpose: with fewer kinds than rows the loop would index past the end of
  // kAllAssetTypes.
  ASSERT_EQ(kAllAssetTypes.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(value_name(kAllAssetTypes[i]), expected[i].first);
    EXPECT_EQ(text_form(kAllAssetTypes[i]), expected[i].second);
    EXPECT_EQ(asset_type_from_str(expected[i].second), kAllAssetTypes[i]);
  }
}

TEST(TableauAssetType, FromStrRefusesEverythingButTheTextForms) {
  // Near misses of "workbook": another letter case, a plural, a blank on either side, and the
  // empty text. Parsing therefore neither trims nor folds case, and the message repeats the text
  // exactly as it came.
  for (std::string text : {"Workbook", "workbooks", " workbook", "workbook ", "", "WORKBOOK"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(test::error_messages([&] { asset_type_from_str(text); }),
              std::vector<std::string>{"invalid asset type: " + text});
  }
}

TEST(CualPrefix, ServerAndSiteAsTheyAre) {
  EXPECT_EQ(CualPrefix("srv1", "sales").text(), "tableau://srv1@sales");
  // The blank stays a blank here, while blanks in the path segments of asset cuals become %20.
  EXPECT_EQ(CualPrefix("srv1", "my site").text(), "tableau://srv1@my site");
  // Each connector keeps its own prefix: a second one for another site does not change the first.
  const CualPrefix first("srv1", "sales");
  const CualPrefix second("srv2", "hr");
  EXPECT_EQ(first.text(), "tableau://srv1@sales");
  EXPECT_EQ(second.text(), "tableau://srv2@hr");
  EXPECT_NE(first, second);
}

}  // namespace
}  // namespace corbel::tableau::model
