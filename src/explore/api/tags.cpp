// Questions about one tag: the assets it reaches, directly or by inheritance, and their users.

#include "core/graph/queries/tags.hpp"

#include "core/graph/queries/access.hpp"
#include "core/graph/queries/reachability.hpp"
#include "explore/api/answer_json.hpp"
#include "explore/api/handlers.hpp"

namespace corbel::explore {

using core::graph::AccessGraph;
using core::model::AssetIndex;
using core::model::NodeIndex;
using core::model::TagIndex;
using core::model::UserIndex;

namespace {

// Handed to typed_node_route by tag_route, so the three tag routes share one text for a tag that
// isn't found.
constexpr const char* kTagNotFound = "fetching tag node";

// Wraps a handler so that it receives the whole reach of the tag: typed_node_route turns the id
// into a TagIndex, then the query runs anew for each request. All three parts are computed even
// for a handler that reads just one.
RouteHandler tag_route(const GraphHandle& graph,
                       HttpResponse (*handler)(const AccessGraph&,
                                               const queries::AssetPathsForTag&)) {
  // The name "node_id" must match the `:node_id` placeholder in the patterns of tags_router.
  return typed_node_route<TagIndex>(graph, "node_id", &AccessGraph::tag_index_from_id, kTagNotFound,
                                    [handler](const AccessGraph& g, TagIndex tag) {
                                      // The query's result is a temporary that lives until the
                                      // handler returns, so a handler must build its response from
                                      // it and keep no reference to it.
                                      return handler(g, queries::asset_paths_for_tag(g, tag));
                                    });
}

// The direct part, with the hierarchy and lineage parts merged in, one entry per asset.
HttpResponse tag_all_assets_handler(const AccessGraph& g, const queries::AssetPathsForTag& reach) {
  // Keyed by the plain node index, as nodes_with_paths_text expects; the answer therefore lists
  // assets in index order.
  std::map<NodeIndex, queries::PathSet> merged;
  for (const auto* part : {&reach.direct, &reach.via_hierarchy, &reach.via_lineage}) {
    // An asset's first path creates its entry, and later parts add to it: one direct path and two
    // different lineage paths give one entry with three paths.
    for (const auto& [asset, paths] : *part) merged[asset.index].insert(paths.begin(), paths.end());
  }
  return json_response(nodes_with_paths_text(g, merged));
}

// Assets reached solely by hierarchy or lineage are left out, and the paths are dropped.
HttpResponse tag_direct_assets_handler(const AccessGraph& g,
                                       const queries::AssetPathsForTag& reach) {
  std::vector<AssetIndex> assets;
  for (const auto& [asset, paths] : reach.direct) assets.push_back(asset);
  return json_response(compact(summaries_json(g, assets)));
}

// The users allowed on any asset the tag reaches, each once.
HttpResponse tag_users_handler(const AccessGraph& g, const queries::AssetPathsForTag& reach) {
  // An asset can turn up in several parts; the set passes it to the access query once.
  std::set<AssetIndex> reached;
  for (const auto* part : {&reach.direct, &reach.via_hierarchy, &reach.via_lineage}) {
    for (const auto& [asset, paths] : *part) reached.insert(asset);
  }
  std::vector<UserIndex> users;
  for (const auto& [user, assets] :
       queries::users_allowed_on_assets(g, {reached.begin(), reached.end()})) {
    // Which assets the user may reach is dropped here; the answer doesn't tell them apart.
    users.push_back(user);
  }
  return json_response(compact(summaries_json(g, users)));
}

}  // namespace

Router tags_router(GraphHandle graph) {
  Router r;
  r.get("/:node_id/all_assets", tag_route(graph, tag_all_assets_handler));
  r.get("/:node_id/direct_assets", tag_route(graph, tag_direct_assets_handler));
  r.get("/:node_id/users", tag_route(graph, tag_users_handler));
  return r;
}

}  // namespace corbel::explore
