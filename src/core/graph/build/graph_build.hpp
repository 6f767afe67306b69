#pragma once
// Building an access graph: from a fetch's connector data, or step by step from processed data,
// and adding the project's tags file. Every step is timed through `sink`, which also gets the
// record counts as debug lines.

#include <string_view>

#include "common/diagnostics.hpp"
#include "core/graph/access_graph.hpp"

namespace corbel::core::translate {
struct ProcessedConnectorData;
}  // namespace corbel::core::translate

namespace corbel::core::graph::build {

// Builds the graph of a fetch: sets up the translator from the data and the configured user
// identities (config::users::configured_user_identities), translates the data to global names,
// adds nodes (merging nodes of one name) and edges, and fills the effective-permission matrix.
// Errors: the translator's, or a failed node merge.
AccessGraph from_connector_data(FetchedConnectorData data,
                                const translate::IdentityTable& identities,
                                diagnostics::Sink& sink = diagnostics::silent());
// A graph of the processed data's nodes and edges, default policies last (their edges depend on
// the graph). The matrix stays empty; the translator is kept. Errors: a failed node merge.
AccessGraph from_processed_data(translate::ProcessedConnectorData data,
                                translate::Translator translator,
                                diagnostics::Sink& sink = diagnostics::silent());
// Collects every record's edges into the graph's edge cache and adds its node (asset references
// give edges only; default policies are not added here), one timed step per record kind, after a
// debug line with the count of each kind. Stops at the first failed node merge.
void add_nodes(AccessGraph& graph, const translate::ProcessedConnectorData& data,
               diagnostics::Sink& sink = diagnostics::silent());
// Moves every cached edge into the graph, after a debug line with their count; an edge with a
// missing end is dropped and told to `sink` (events::EdgeEndMissing).
void add_edges(AccessGraph& graph, diagnostics::Sink& sink = diagnostics::silent());
// Replaces the matrix by one built from globally named permissions; an entry whose user or
// asset has no node is skipped, told to `sink` (events::PermissionsUserNotInGraph,
// events::PermissionsAssetNotInGraph).
void set_effective_permissions(AccessGraph& graph, NamedEffectivePermissions permissions,
                               diagnostics::Sink& sink = diagnostics::silent());

// Adds the tags of the tags file's text as tag nodes with their AppliedTo and RemovedFrom
// edges. Errors: "unable to parse tags" (caused by the parser's error), "unable to add tags to
// your environment" (caused by the list of unresolved asset references), a failed tag merge.
void add_tags(AccessGraph& graph, std::string_view text,
              diagnostics::Sink& sink = diagnostics::silent());

}  // namespace corbel::core::graph::build
