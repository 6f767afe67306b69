// Questions about one group, in both directions of membership.

#include "core/graph/queries/reachability.hpp"
#include "explore/api/answer_json.hpp"
#include "explore/api/handlers.hpp"
#include "explore/api/walks.hpp"

namespace corbel::explore {

using core::graph::AccessGraph;
using core::model::EdgeType;
using core::model::GroupIndex;
using core::model::UserIndex;

namespace {

constexpr const char* kGroupNotFound = "fetching group node";

// A plain function pointer is enough here, since no group handler carries state of its own.
RouteHandler group_route(const GraphHandle& graph,
                         HttpResponse (*handler)(const AccessGraph&, GroupIndex)) {
  // The parameter name must match the ":node_id" in the patterns of groups_router, or the id would
  // not be found.
  return typed_node_route<GroupIndex>(graph, "node_id", &AccessGraph::group_index_from_id,
                                      kGroupNotFound, handler);
}

// The shared walk takes an untyped node index, so the group type is dropped here.
HttpResponse group_direct_groups_handler(const AccessGraph& g, GroupIndex group) {
  return direct_groups_answer(g, group.index);
}

HttpResponse group_inherited_groups_handler(const AccessGraph& g, GroupIndex group) {
  return inherited_groups_answer(g, group.index);
}

// The groups it holds directly (Includes leads from a group to a member).
HttpResponse group_direct_members_groups_handler(const AccessGraph& g, GroupIndex group) {
  // The final 1 stops the walk after one edge, and GroupIndex selects which kind of member is
  // returned. If A includes group B and user u, and B includes user v, this answers B for A.
  auto found = queries::matching_descendants<GroupIndex>(
      g, group.index, queries::edges_of({EdgeType::Includes}), is_group_node, std::nullopt, 1);
  return json_response(compact(summaries_json(g, found)));
}

HttpResponse group_direct_members_users_handler(const AccessGraph& g, GroupIndex group) {
  // The same one-step walk, with UserIndex picking out the users: in the example above it answers
  // u but not v.
  auto found = queries::matching_descendants<UserIndex>(
      g, group.index, queries::edges_of({EdgeType::Includes}), is_group_node, std::nullopt, 1);
  return json_response(compact(summaries_json(g, found)));
}

// Every user it holds, directly or through nested groups, with every chain.
HttpResponse group_all_members_handler(const AccessGraph& g, GroupIndex group) {
  // Groups are only passed through and users only reported, so nested groups show up inside chains
  // but get no entry of their own. A user reached through two groups has one entry holding both
  // chains. In the example above the entries are u and v.
  auto found = queries::matching_paths_to_descendants(
      g, group.index, queries::edges_of({EdgeType::Includes}), is_group_node, is_user_node,
      std::nullopt, std::nullopt);
  return json_response(nodes_with_paths_text(g, found));
}

}  // namespace

Router groups_router(GraphHandle graph) {
  Router r;
  r.get("/:node_id/direct_groups", group_route(graph, group_direct_groups_handler));
  r.get("/:node_id/inherited_groups", group_route(graph, group_inherited_groups_handler));
  r.get("/:node_id/direct_members_groups", group_route(graph, group_direct_members_groups_handler));
  r.get("/:node_id/direct_members_users", group_route(graph, group_direct_members_users_handler));
  r.get("/:node_id/all_members", group_route(graph, group_all_members_handler));
  return r;
}

}  // namespace corbel::explore
