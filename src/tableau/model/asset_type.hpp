#pragma once
// The kinds of Tableau assets, with their two text forms: the capitalised value name (the
// environment file and messages) and the lower-case singular text form (the "type" of cuals).
// What else differs between kinds is in kind_table.hpp, which lists every kind
// (kAllAssetTypes).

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

// "Project", "Datasource", ...
std::string_view value_name(TableauAssetType type);
// "project", "datasource", ...
std::string_view text_form(TableauAssetType type);

// The kind whose text form is exactly `text` (no trimming, no case folding). Throws
// corbel::Error("invalid asset type: " + text) otherwise.
TableauAssetType asset_type_from_str(std::string_view text);

}  // namespace corbel::tableau::model
