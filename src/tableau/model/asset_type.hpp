#pragma once
// The seven kinds of Tableau assets, with their two text forms: the capitalised value name (the
// environment file and messages) and the lower-case singular text form (the "type" of locators).

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace corbel::tableau::model {

enum class TableauAssetType : std::uint8_t {
  Project,
  Datasource,
  Flow,
  Workbook,
  Lens,
  Metric,
  View,
};

inline constexpr std::array<TableauAssetType, 7> kAllAssetTypes = {
    TableauAssetType::Project,  TableauAssetType::Datasource, TableauAssetType::Flow,
    TableauAssetType::Workbook, TableauAssetType::Lens,       TableauAssetType::Metric,
    TableauAssetType::View};

// "Project", "Datasource", ... in declaration order.
inline constexpr std::array<std::string_view, 7> kAssetTypeValueNames = {
    "Project", "Datasource", "Flow", "Workbook", "Lens", "Metric", "View"};

// "Project", "Datasource", ...
std::string_view value_name(TableauAssetType type);
// "project", "datasource", ...
std::string_view text_form(TableauAssetType type);

// The kind whose text form is exactly `text` (no trimming, no case folding). Throws
// corbel::Error("invalid asset type: " + text) otherwise.
TableauAssetType asset_type_from_str(std::string_view text);

}  // namespace corbel::tableau::model
