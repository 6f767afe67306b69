// The steps every node route shares: reading its node id, and the not-found answer.

#include "explore/api/handlers.hpp"
#include "explore/api/node_id.hpp"

namespace corbel::explore {

RouteHandler node_id_route(GraphHandle graph, std::string param, NodeIdHandler handler) {
  return [graph = std::move(graph), param = std::move(param),
          handler = std::move(handler)](const RouteRequest& request) {
    const std::string& text = request.param(param);
    auto id = parse_node_id(text);
    if (!id) {
      return text_response(400, "Invalid URL: cannot parse `" + text + "` as a UUID");
    }
    // The request's own reference keeps the graph alive while the answer is built.
    GraphHandle held = graph;
    return handler(*held, *id);
  };
}

HttpResponse not_found(std::string reason) { return text_response(404, std::move(reason)); }

}  // namespace corbel::explore
