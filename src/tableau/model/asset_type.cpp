/*
 * Reads both text forms of a kind from the kind table and turns the singular form back into the
 * kind.
 */
#include "tableau/model/asset_type.hpp"

#include "common/error.hpp"
#include "tableau/model/kind_table.hpp"

namespace corbel::tableau::model {
std::string_view value_name(TableauAssetType type) { return kind_row(type).value_name; }

std::string_view text_form(TableauAssetType type) { return kind_row(type).singular; }

TableauAssetType asset_type_from_str(std::string_view text) {
  // Comparing through text_form keeps parsing and printing in step.
  for (TableauAssetType type : kAllAssetTypes) {
    if (text_form(type) == text) return type;
  }
  throw Error("invalid asset type: " + std::string(text));
}

}  // namespace corbel::tableau::model
