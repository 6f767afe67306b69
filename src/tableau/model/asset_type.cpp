#include "tableau/model/asset_type.hpp"

#include "common/error.hpp"

namespace corbel::tableau::model {
namespace {
constexpr std::array<std::string_view, 7> kTextForms = {"project", "datasource", "flow", "workbook",
                                                        "lens",    "metric",     "view"};
}

std::string_view value_name(TableauAssetType type) {
  return kAssetTypeValueNames[static_cast<std::size_t>(type)];
}

std::string_view text_form(TableauAssetType type) {
  return kTextForms[static_cast<std::size_t>(type)];
}

TableauAssetType asset_type_from_str(std::string_view text) {
  for (TableauAssetType type : kAllAssetTypes) {
    if (text_form(type) == text) return type;
  }
  throw Error("invalid asset type: " + std::string(text));
}

}  // namespace corbel::tableau::model
