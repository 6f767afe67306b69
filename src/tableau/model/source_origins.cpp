/*
 * Resolves lineage origins to cuals. A foreign origin already holds its cual; a Tableau origin is
 * looked up by id in the map of its kind, and the record found there is turned into a cual. A
 * failed lookup or a failed conversion is reported to the sink and gives no value, so
 * collect_source_cuals carries on with the next origin.
 */
#include "tableau/model/source_origins.hpp"

#include "common/error.hpp"
#include "tableau/model/connector_assets.hpp"
#include "tableau/model/cual.hpp"
#include "tableau/model/events.hpp"

namespace corbel::tableau::model {
namespace {

// The cual of the record of `id` in `map`; none, said to `sink`, when it is missing or its
// cual cannot be made.
template <class Map>
std::optional<core::model::cual::Cual> record_cual(const CualPrefix& prefix, const Map& map,
                                                   const TableauOrigin& origin,
                                                   const Environment& environment,
                                                   diagnostics::Sink& sink) {
  const auto it = map.find(origin.id);
  if (it == map.end()) {
    events::emit(sink,
                 events::LineageOriginMissing{.asset_type = origin.asset_type, .id = origin.id});
    return std::nullopt;
  }
  // Catching here limits the loss to this origin; an escaping exception would end the loop in
  // collect_source_cuals.
  try {
    return asset_cual(prefix, it->second, environment, sink);
  } catch (const std::exception& e) {
    events::emit(sink, events::LineageOriginCualFailed{.asset_type = origin.asset_type,
                                                       .error = error_text(e)});
    return std::nullopt;
  }
}

}  // namespace

std::optional<core::model::cual::Cual> into_cual(const CualPrefix& prefix,
                                                 const SourceOrigin& origin,
                                                 const Environment& environment,
                                                 diagnostics::Sink& sink) {
  if (const auto* other = std::get_if<OtherOrigin>(&origin.origin)) return other->cual;
  const auto& tableau = std::get<TableauOrigin>(origin.origin);
  // The lambda is generic because the maps hold different record types, so record_cual is
  // instantiated for each map type it is handed.
  return visit_asset_map(environment, tableau.asset_type, [&](const auto& map) {
    return record_cual(prefix, map, tableau, environment, sink);
  });
}

void collect_source_cuals(const CualPrefix& prefix, const SourceOrigins& origins,
                          const Environment& environment, core::connectors::CualTextSet& texts,
                          diagnostics::Sink& sink) {
  for (const auto& origin : origins) {
    if (auto cual = into_cual(prefix, origin, environment, sink)) texts.insert(cual->to_string());
  }
}

}  // namespace corbel::tableau::model
