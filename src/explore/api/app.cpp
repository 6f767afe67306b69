/*
 * Puts the API routers, the last-fetch answer and the static handler into one router and hands it
 * to the server. Each router gets its own copy of the graph handle, so the graph lives as long as
 * the routes that read it. A server that could not start comes back as null and is passed on
 * unserved.
 */
#include "explore/api/app.hpp"

#include <chrono>
#include <cstdint>

#include "explore/api/answer_json.hpp"
#include "explore/server/static_server.hpp"

namespace corbel::explore {

HttpResponse last_fetch_handler(const core::graph::AccessGraph& graph) {
  std::int64_t seconds = 0;
  // A graph with no modification time answers 0, so the field is present either way.
  if (auto t = graph.last_modified()) seconds = t->unix_seconds();
  Json out = Json::object();
  out["last_fetch_timestamp"] = seconds;
  return json_response(compact(out));
}

Router explore_app(GraphHandle graph) {
  Router app;
  app.nest("/api/", nodes_router(graph));
  app.nest("/api/user/", users_router(graph));
  app.nest("/api/group/", groups_router(graph));
  app.nest("/api/tag/", tags_router(graph));
  app.nest("/api/asset/", assets_router(graph));
  app.get("/api/last_fetch", [graph](const RouteRequest&) {
    GraphHandle held = graph;
    return last_fetch_handler(*held);
  });
  app.fallback(static_handler);
  return app;
}

std::unique_ptr<ExploreServer> start_explore(GraphHandle graph,
                                             const std::optional<std::string>& bind,
                                             ExploreOptions options) {
  return start_server(explore_app(std::move(graph)), bind, std::move(options));
}

void serve_explore(GraphHandle graph, const std::optional<std::string>& bind,
                   diagnostics::Sink& sink) {
  ExploreOptions options;
  // Options keep only the address, so the sink must outlive the server.
  options.sink = &sink;
  auto server = start_explore(std::move(graph), bind, std::move(options));
  if (server) server->serve();
}

}  // namespace corbel::explore
