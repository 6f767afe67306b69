#pragma once
// Lineage origins as cuals: an origin outside Tableau is its own cual; an origin on this
// site is the cual of the asset of that kind and id, the same text that asset's own record
// carries.

#include <optional>

#include "common/diagnostics.hpp"
#include "core/connectors/connector_data.hpp"
#include "tableau/model/cual_prefix.hpp"
#include "tableau/model/environment.hpp"

namespace corbel::tableau::model {

// None, said to `sink`, for a Tableau origin whose id is not in the environment's map of its
// kind (the kind alone decides which map is searched) or whose cual cannot be made.
std::optional<core::model::cual::Cual> into_cual(const CualPrefix& prefix,
                                                 const SourceOrigin& origin,
                                                 const Environment& environment,
                                                 diagnostics::Sink& sink);

// Adds the cual text of every origin of the set to `texts`; origins without a cual are
// left out (see into_cual).
void collect_source_cuals(const CualPrefix& prefix, const SourceOrigins& origins,
                          const Environment& environment, core::connectors::CualTextSet& texts,
                          diagnostics::Sink& sink);

}  // namespace corbel::tableau::model
