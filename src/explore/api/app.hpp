#pragma once
// The whole explore application over the shared read-only access graph: the API's routers with
// the embedded web UI as the fallback, served by the explore server (explore/server/server.hpp).
//
//   auto server = start_explore(graph, bind_text, options);  // null when no port could be bound
//   if (server) server->serve();                             // until the process ends

#include <memory>
#include <optional>
#include <string>

#include "common/diagnostics.hpp"
#include "explore/api/handlers.hpp"
#include "explore/server/router.hpp"
#include "explore/server/server.hpp"

namespace corbel::explore {

// The five API routers under "/api/...", "/api/last_fetch", and the fallback for every other
// path.
Router explore_app(GraphHandle graph);

// start_server with the application of `graph`.
std::unique_ptr<ExploreServer> start_explore(GraphHandle graph,
                                             const std::optional<std::string>& bind,
                                             ExploreOptions options);

// start_explore with the default options and `sink`, then serve until the process ends.
void serve_explore(GraphHandle graph, const std::optional<std::string>& bind,
                   diagnostics::Sink& sink);

}  // namespace corbel::explore
