/*
 * Builds the cual of every asset record once, groups the records by it and takes each cual shared
 * by two or more out of the index. The search fills one hash map from all asset maps, then moves
 * only the groups of two or more into an ordered map. The drop walks that finished result, so
 * erasing from the index never disturbs the search.
 */
#include "tableau/model/ambiguous_cuals.hpp"

#include <algorithm>
#include <unordered_map>

#include "tableau/model/connector_assets.hpp"
#include "tableau/model/events.hpp"

namespace corbel::tableau::model {
namespace {

using Seen = std::unordered_map<core::model::cual::Cual, std::vector<TableauAssetReference>>;

template <class Map>
void add_kind_cuals(const CualPrefix& prefix, const Map& map, const Environment& environment,
                    Seen& seen, diagnostics::Sink& sink) {
  for (const auto& [id, record] : map) {
    try {
      // asset_cual throws before operator[] runs, so a failed record leaves no empty group behind.
      seen[asset_cual(prefix, record, environment, sink)].push_back(
          {.asset_type = asset_type_of(record), .id = id});
    } catch (const std::exception&) {
      // An asset without a cual is not in the index either.
    }
  }
}

}  // namespace

std::map<core::model::cual::Cual, std::vector<TableauAssetReference>> find_colliding_cuals(
    const CualPrefix& prefix, const Environment& environment, diagnostics::Sink& sink) {
  Seen seen;
  for_each_asset_map(
      environment, [&](const auto& map) { add_kind_cuals(prefix, map, environment, seen, sink); });
  std::map<core::model::cual::Cual, std::vector<TableauAssetReference>> colliding;
  for (auto& [cual, references] : seen) {
    if (references.size() < 2) continue;
    // The groups were filled in visiting order; sorting by id turns w2, w1 into w1, w2.
    std::sort(references.begin(), references.end(),
              [](const auto& a, const auto& b) { return a.id < b.id; });
    colliding.emplace(cual, std::move(references));
  }
  return colliding;
}

void drop_ambiguous_cuals(Environment& environment, const CualPrefix& prefix,
                          diagnostics::Sink& sink) {
  for (auto& [cual, references] : find_colliding_cuals(prefix, environment, sink)) {
    environment.cual_id_map.erase(cual);
    events::emit(sink, events::AmbiguousCualDropped{.cual_value = cual.to_string(),
                                                    .assets = std::move(references)});
  }
}

}  // namespace corbel::tableau::model
