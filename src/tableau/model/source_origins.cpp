#include "tableau/model/source_origins.hpp"

#include "common/error.hpp"
#include "common/logging.hpp"
#include "tableau/log_targets.hpp"
#include "tableau/model/asset_records.hpp"
#include "tableau/model/locator.hpp"

namespace corbel::tableau::model {
namespace {

// The locator of the record of `id` in `map`; none, with a warning, when it is missing or its
// locator cannot be made.
template <class Map>
std::optional<core::model::cual::Cual> record_cual(const LocatorPrefix& prefix, const Map& map,
                                                   const TableauOrigin& origin,
                                                   const Environment& environment) {
  const auto it = map.find(origin.id);
  if (it == map.end()) {
    logging::warn(log_targets::kNodes,
                  "lineage origin {} {} is not in the environment; it is left out",
                  value_name(origin.asset_type), origin.id);
    return std::nullopt;
  }
  try {
    return asset_cual(prefix, it->second, environment);
  } catch (const std::exception& e) {
    logging::warn(log_targets::kNodes, "{}: {}", locator_step_text(origin.asset_type),
                  error_text(e));
    return std::nullopt;
  }
}

}  // namespace

std::optional<core::model::cual::Cual> into_cual(const LocatorPrefix& prefix,
                                                 const SourceOrigin& origin,
                                                 const Environment& environment) {
  if (const auto* other = std::get_if<OtherOrigin>(&origin.origin)) return other->cual;
  const auto& tableau = std::get<TableauOrigin>(origin.origin);
  return visit_asset_map(environment, tableau.asset_type, [&](const auto& map) {
    return record_cual(prefix, map, tableau, environment);
  });
}

void collect_source_cuals(const LocatorPrefix& prefix, const SourceOrigins& origins,
                          const Environment& environment, core::connectors::CualTextSet& texts) {
  for (const auto& origin : origins) {
    if (auto cual = into_cual(prefix, origin, environment)) texts.insert(cual->to_string());
  }
}

}  // namespace corbel::tableau::model
