// Questions about one asset: its hierarchy and lineage with their chains, its users, and its tags.

#include "core/graph/queries/access.hpp"
#include "core/graph/queries/reachability.hpp"
#include "core/graph/queries/tags.hpp"
#include "explore/api/answer_json.hpp"
#include "explore/api/handlers.hpp"
#include "explore/api/walks.hpp"

namespace corbel::explore {

using core::graph::AccessGraph;
using core::model::AssetIndex;
using core::model::EdgeType;

namespace {

// Both texts are 404 reasons. The users and tags routes answer with the second, the other asset
// routes with the first.
constexpr const char* kIndexNotFound = "getting asset node index";
constexpr const char* kAssetNotFound = "fetching asset node";

using AssetHandler = std::function<HttpResponse(const AccessGraph&, AssetIndex)>;

// Takes a std::function rather than a plain function pointer, because the handlers made by
// asset_paths_over_edge carry their edge kind with them.
RouteHandler asset_route(const GraphHandle& graph, const char* not_found_text,
                         AssetHandler handler) {
  return typed_node_route<AssetIndex>(graph, "node_id", &AccessGraph::asset_index_from_id,
                                      not_found_text, std::move(handler));
}

// Every asset reached over edges of one kind through assets, with every chain from the asset.
AssetHandler asset_paths_over_edge(EdgeType kind) {
  return [kind](const AccessGraph& g, AssetIndex asset) {
    // The first is_asset_node limits the nodes a chain may pass through, the second the nodes that
    // are reported. With no depth given, the walk follows chains of whatever length.
    auto found = queries::matching_paths_to_descendants(g, asset.index, queries::edges_of({kind}),
                                                        is_asset_node, is_asset_node, std::nullopt,
                                                        std::nullopt);
    // The writer already returns finished text, so compact is not needed here.
    return json_response(nodes_with_paths_text(g, found));
  };
}

// Asks about this asset alone; assets derived from it count only in asset_all_users_handler. When
// no user is found the answer is an empty array, not a 404.
HttpResponse asset_users_handler(const AccessGraph& g, AssetIndex asset) {
  return json_response(
      compact(nodes_with_privileges_json(g, queries::users_allowed_on_asset(g, asset))));
}

// The users allowed on the asset or on anything derived from it, each with those assets.
HttpResponse asset_all_users_handler(const AccessGraph& g, AssetIndex asset) {
  auto assets = queries::matching_descendants<AssetIndex>(
      g, asset.index, queries::edges_of({EdgeType::DerivedTo}), is_asset_node, std::nullopt,
      std::nullopt);
  // The walk yields what is derived from the asset, so the asset itself is added by hand; without
  // this, users allowed only on it would be missing. If B is derived from A, a request for A asks
  // about B and A.
  assets.push_back(asset);
  return json_response(
      compact(nodes_with_associations_json(g, queries::users_allowed_on_assets(g, assets))));
}

HttpResponse asset_tags_handler(const AccessGraph& g, AssetIndex asset) {
  return json_response(compact(asset_tags_json(g, queries::tags_for_asset(g, asset))));
}

}  // namespace

Router assets_router(GraphHandle graph) {
  Router r;
  // The four walks differ only in the edge kind. ChildOf leads from an asset up to its parent and
  // ParentOf down to its children; DerivedFrom and DerivedTo do the same for lineage.
  r.get("/:node_id/hierarchy_upstream",
        asset_route(graph, kIndexNotFound, asset_paths_over_edge(EdgeType::ChildOf)));
  r.get("/:node_id/hierarchy_downstream",
        asset_route(graph, kIndexNotFound, asset_paths_over_edge(EdgeType::ParentOf)));
  r.get("/:node_id/lineage_upstream",
        asset_route(graph, kIndexNotFound, asset_paths_over_edge(EdgeType::DerivedFrom)));
  r.get("/:node_id/lineage_downstream",
        asset_route(graph, kIndexNotFound, asset_paths_over_edge(EdgeType::DerivedTo)));
  r.get("/:node_id/users", asset_route(graph, kAssetNotFound, asset_users_handler));
  r.get("/:node_id/all_users", asset_route(graph, kIndexNotFound, asset_all_users_handler));
  r.get("/:node_id/tags", asset_route(graph, kAssetNotFound, asset_tags_handler));
  return r;
}

}  // namespace corbel::explore
