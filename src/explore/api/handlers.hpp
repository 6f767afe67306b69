#pragma once
// The explore API's routers, one per kind of question, over the shared read-only access graph.
// Every answer is compact JSON with status 200 (records.hpp); a route whose node id does not
// parse as a UUID answers 400 before its handler runs, and an id that names no node of the
// route's kind answers 404 with a short plain-text reason.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/graph/access_graph.hpp"
#include "explore/server/router.hpp"

namespace corbel::explore {

// The graph every request reads; each request holds its own reference while it runs.
using GraphHandle = std::shared_ptr<const core::graph::AccessGraph>;

// "/nodes", "/users", "/assets", "/groups", "/tags": the node lists, sorted by node name.
Router nodes_router(GraphHandle graph);
// "/:user_name/assets", "/:user_name/tags", "/:user_name/direct_groups",
// "/:user_name/inherited_groups" (the parameter holds the user's node id).
Router users_router(GraphHandle graph);
// "/:node_id/direct_groups", "/:node_id/inherited_groups", "/:node_id/direct_members_groups",
// "/:node_id/direct_members_users", "/:node_id/all_members".
Router groups_router(GraphHandle graph);
// "/:node_id/all_assets", "/:node_id/direct_assets", "/:node_id/users".
Router tags_router(GraphHandle graph);
// "/:node_id/hierarchy_upstream", "/:node_id/hierarchy_downstream", "/:node_id/lineage_upstream",
// "/:node_id/lineage_downstream", "/:node_id/users", "/:node_id/all_users", "/:node_id/tags".
Router assets_router(GraphHandle graph);
// {"last_fetch_timestamp": <seconds since the epoch of the graph's build time, or 0>}.
HttpResponse last_fetch_handler(const core::graph::AccessGraph& graph);

// A route handler that reads the path parameter `param` as a node id: 400 with a plain-text
// reason when it is no UUID, else `handler` with the graph and the id.
using NodeIdHandler =
    std::function<HttpResponse(const core::graph::AccessGraph&, const core::model::NodeId&)>;
RouteHandler node_id_route(GraphHandle graph, std::string param, NodeIdHandler handler);

HttpResponse not_found(std::string reason);

// A node_id_route that turns the id into the typed index of its route's kind with `lookup`
// (404 with `not_found_text` when no node of that kind has it) and hands it to `handler`.
template <class Index>
RouteHandler typed_node_route(
    GraphHandle graph, std::string param,
    std::optional<Index> (core::graph::AccessGraph::*lookup)(const core::model::NodeId&) const,
    std::string not_found_text,
    std::function<HttpResponse(const core::graph::AccessGraph&, Index)> handler) {
  return node_id_route(
      std::move(graph), std::move(param),
      [lookup, not_found_text = std::move(not_found_text), handler = std::move(handler)](
          const core::graph::AccessGraph& g, const core::model::NodeId& id) {
        auto index = (g.*lookup)(id);
        if (!index) return not_found(not_found_text);
        return handler(g, *index);
      });
}

}  // namespace corbel::explore
