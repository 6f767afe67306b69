/*
 * Finds locators that several asset records share and takes them out of the index, with one
 * warning for each. Records of all kinds are grouped in one hash map, so a clash between two kinds
 * counts as well as one within a kind. Groups of two or more move into an ordered map, which fixes
 * the order of the warnings.
 */
#include "tableau/model/ambiguous_locators.hpp"

#include <algorithm>
#include <unordered_map>

#include "common/logging.hpp"
#include "tableau/log_targets.hpp"
#include "tableau/model/asset_records.hpp"

namespace corbel::tableau::model {
namespace {

using Seen = std::unordered_map<core::model::cual::Cual, std::vector<TableauAssetReference>>;

template <class Map>
void add_kind_locators(const LocatorPrefix& prefix, const Map& map, const Environment& environment,
                       Seen& seen) {
  for (const auto& [id, record] : map) {
    try {
      seen[asset_cual(prefix, record, environment)].push_back(
          {.asset_type = asset_type_of(record), .id = id});
    } catch (const std::exception&) {
      // An asset without a locator is not in the index either.
    }
  }
}

}  // namespace

std::map<core::model::cual::Cual, std::vector<TableauAssetReference>> find_colliding_locators(
    const LocatorPrefix& prefix, const Environment& environment) {
  Seen seen;
  for_each_asset_map(environment,
                     [&](const auto& map) { add_kind_locators(prefix, map, environment, seen); });
  std::map<core::model::cual::Cual, std::vector<TableauAssetReference>> colliding;
  for (auto& [cual, references] : seen) {
    // A single reference is the normal case of a unique locator; a collision needs at least two.
    if (references.size() < 2) continue;
    std::sort(references.begin(), references.end(),
              [](const auto& a, const auto& b) { return a.id < b.id; });
    colliding.emplace(cual, std::move(references));
  }
  return colliding;
}

void drop_ambiguous_locators(Environment& environment, const LocatorPrefix& prefix) {
  for (const auto& [cual, references] : find_colliding_locators(prefix, environment)) {
    // Becomes a list such as "Workbook w1, Workbook w2", with the separator before each entry but
    // the first.
    std::string ids;
    for (const auto& reference : references) {
      if (!ids.empty()) ids += ", ";
      // value_name gives a string_view, which has to become a string before it can be joined with
      // +.
      ids += std::string(value_name(reference.asset_type)) + " " + reference.id;
    }
    logging::warn(log_targets::kNodes,
                  "{} names {} assets ({}); changes to it cannot be applied until their names "
                  "differ",
                  cual.to_string(), references.size(), ids);
    environment.cual_id_map.erase(cual);
  }
}

}  // namespace corbel::tableau::model
