// Questions about one user: the assets it may reach and their tags, and its groups.

#include "core/graph/queries/access.hpp"
#include "explore/api/answer_json.hpp"
#include "explore/api/handlers.hpp"
#include "explore/api/walks.hpp"

namespace corbel::explore {

using core::graph::AccessGraph;
using core::model::UserIndex;

namespace {

constexpr const char* kUserNotFound = "fetching user node";

// The path segment is called user_name, yet it is resolved through user_index_from_id, the lookup
// by id. The handlers run with the resolved index and do no lookup of their own.
RouteHandler user_route(const GraphHandle& graph,
                        HttpResponse (*handler)(const AccessGraph&, UserIndex)) {
  return typed_node_route<UserIndex>(graph, "user_name", &AccessGraph::user_index_from_id,
                                     kUserNotFound, handler);
}

// Pairs each asset with the user's privileges on it, under the keys "node" and "privileges".
HttpResponse user_assets_handler(const AccessGraph& g, UserIndex user) {
  return json_response(
      compact(nodes_with_privileges_json(g, queries::user_allowed_assets(g, user))));
}

// Same list form as the assets answer, but with the tags under "associations" in place of the
// privileges.
HttpResponse user_tags_handler(const AccessGraph& g, UserIndex user) {
  return json_response(
      compact(nodes_with_associations_json(g, queries::user_allowed_assets_with_tags(g, user))));
}

HttpResponse user_direct_groups_handler(const AccessGraph& g, UserIndex user) {
  // The shared walk takes any member node, so the typed index is reduced to its plain one.
  return direct_groups_answer(g, user.index);
}

HttpResponse user_inherited_groups_handler(const AccessGraph& g, UserIndex user) {
  return inherited_groups_answer(g, user.index);
}

}  // namespace

// Each pattern must spell the placeholder `:user_name`, because user_route reads the parameter by
// that name.
Router users_router(GraphHandle graph) {
  Router r;
  r.get("/:user_name/assets", user_route(graph, user_assets_handler));
  r.get("/:user_name/tags", user_route(graph, user_tags_handler));
  r.get("/:user_name/direct_groups", user_route(graph, user_direct_groups_handler));
  r.get("/:user_name/inherited_groups", user_route(graph, user_inherited_groups_handler));
  return r;
}

}  // namespace corbel::explore
