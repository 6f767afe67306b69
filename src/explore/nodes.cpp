// The node lists: every node but the policies, or the nodes of one kind, sorted by node name.

#include <algorithm>

#include "explore/handlers.hpp"
#include "explore/records.hpp"

namespace corbel::explore {

using namespace core::access_graph;

namespace {

using KindFilter = bool (*)(NodeKind);

HttpResponse list_nodes(const AccessGraph& g, KindFilter keep) {
  // Sorted as references to the stored nodes, so that only the kept order is built into records.
  std::vector<const CorbelNode*> kept;
  for (const auto& [index, node] : g.iter_nodes()) {
    if (keep(node.get().kind())) kept.push_back(&node.get());
  }
  std::stable_sort(kept.begin(), kept.end(),
                   [](const CorbelNode* a, const CorbelNode* b) { return a->name() < b->name(); });
  // Written record by record: one document for the whole list would hold every record twice
  // (as values and as text) and costs most of the answer's time on a large graph.
  std::string body = "[";
  for (const CorbelNode* node : kept) {
    if (body.size() > 1) body += ',';
    body += compact(NodeSummary::from_node(*node).to_json());
  }
  body += ']';
  return json_response(std::move(body));
}

RouteHandler lister(GraphHandle graph, KindFilter keep) {
  return [graph = std::move(graph), keep](const RouteRequest&) {
    GraphHandle held = graph;
    return list_nodes(*held, keep);
  };
}

}  // namespace

Router nodes_router(GraphHandle graph) {
  Router r;
  r.get("/nodes", lister(graph, [](NodeKind k) { return k != NodeKind::Policy; }));
  r.get("/users", lister(graph, [](NodeKind k) { return k == NodeKind::User; }));
  r.get("/assets", lister(graph, [](NodeKind k) { return k == NodeKind::Asset; }));
  r.get("/groups", lister(graph, [](NodeKind k) { return k == NodeKind::Group; }));
  r.get("/tags", lister(graph, [](NodeKind k) { return k == NodeKind::Tag; }));
  return r;
}

}  // namespace corbel::explore
