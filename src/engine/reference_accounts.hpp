#pragma once
// The lineage of connectors that own no cuals of their own (dbt): their references name the
// objects of another connector, by a cual whose host says the account. A reference whose
// account the graph does not hold is dropped when the graph is built, so before the build the
// references written for another form of a fetched account are moved onto that account's
// cuals, and after it a connector most of whose references reached no node is warned about.
//
//   auto references = match_reference_accounts(fetched, connector_types);   // before the build
//   ... build the graph ...
//   warn_about_unreached_references(references, graph, types, connector_types);

#include <map>
#include <string>
#include <vector>

#include "common/diagnostics.hpp"
#include "core/connectors/connector_data.hpp"
#include "core/connectors/connector_types.hpp"
#include "core/graph/access_graph.hpp"
#include "core/model/cual.hpp"

namespace corbel::engine {

// The tables one references-only connector names, as its references give them.
struct ReferenceTables {
  std::string connector;
  std::vector<core::model::cual::Cual> tables;
};

// For every connector of `fetched` without a cual prefix of its own: the references (their own
// cuals and their relations) whose prefix no fetched connector has, but whose host names the
// same account as the prefix of exactly one fetched connector (by the `cual_accounts` of the
// type in `connector_types` whose scheme the prefixes have), get that connector's prefix instead.
// Returns each such connector's tables after the move.
std::vector<ReferenceTables> match_reference_accounts(
    core::graph::FetchedConnectorData& fetched,
    const core::connectors::ConnectorTypeTable& connector_types);

// Says once, to `sink`, for each connector of `references` fewer than half of whose tables are
// nodes of `graph`: the connector with its type (from `types`, connector name to type), the
// accounts its references name and the accounts of the graph's connectors (each account as the
// `cual_accounts` of its type in `connector_types` shows it).
void warn_about_unreached_references(const std::vector<ReferenceTables>& references,
                                     const core::graph::AccessGraph& graph,
                                     const std::map<std::string, std::string>& types,
                                     const core::connectors::ConnectorTypeTable& connector_types,
                                     diagnostics::Sink& sink);

}  // namespace corbel::engine
