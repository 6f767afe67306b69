// The node lists: every node but the policies, or the nodes of one kind, sorted by node name.

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "common/concurrency.hpp"
#include "explore/api/answer_json.hpp"
#include "explore/api/handlers.hpp"
#include "explore/server/gzip.hpp"

namespace corbel::explore {

using core::graph::AccessGraph;
using core::model::CorbelNode;
using core::model::NodeKind;

namespace {

using KindFilter = bool (*)(NodeKind);

// Lists at least this long are written on several threads.
constexpr std::size_t kParallelRecords = 16384;
constexpr std::size_t kWriterThreads = 4;

std::string list_body(const AccessGraph& g, KindFilter keep) {
  // Sorted as references to the stored nodes, so that only the kept order is built into records.
  std::vector<const CorbelNode*> kept;
  for (const auto& [index, node] : g.iter_nodes()) {
    if (keep(node.get().kind())) kept.push_back(&node.get());
  }
  std::stable_sort(kept.begin(), kept.end(),
                   [](const CorbelNode* a, const CorbelNode* b) { return a->name() < b->name(); });
  // Written record by record: one document for the whole list would hold every record twice
  // (as values and as text) and costs most of the answer's time on a large graph. A long list is
  // written in slices on several threads and joined in order; the records are independent.
  std::vector<std::pair<std::size_t, std::size_t>> slices;
  const std::size_t threads = kept.size() < kParallelRecords ? 1 : kWriterThreads;
  const std::size_t per_slice = std::max<std::size_t>(1, (kept.size() + threads - 1) / threads);
  for (std::size_t begin = 0; begin < kept.size(); begin += per_slice) {
    slices.emplace_back(begin, std::min(kept.size(), begin + per_slice));
  }
  auto write_slice = [&](const std::pair<std::size_t, std::size_t>& slice) {
    std::string text;
    for (std::size_t i = slice.first; i < slice.second; ++i) {
      if (i != slice.first) text += ',';
      text += compact(NodeSummary::from_node(*kept[i]).to_json());
    }
    return text;
  };
  std::vector<std::string> parts;
  if (slices.size() == 1) {
    parts.push_back(write_slice(slices.front()));
  } else {
    for (auto& outcome : concurrency::map_all_bounded(threads, slices, write_slice)) {
      parts.push_back(std::move(outcome.get()));
    }
  }
  std::size_t size = 2 + parts.size();
  for (const auto& part : parts) size += part.size();
  std::string body;
  body.reserve(size);
  body += '[';
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i != 0) body += ',';
    body += parts[i];
  }
  body += ']';
  return body;
}

// The graph does not change while it is served, so each list is written once, with its gzip
// form, by the first request that asks for it; every later request answers with those same
// bytes, never a copy.
struct ListCache {
  std::once_flag written;
  std::string body;
  std::string gzip;
};

RouteHandler lister(GraphHandle graph, KindFilter keep) {
  auto cache = std::make_shared<ListCache>();
  return [graph = std::move(graph), keep, cache](const RouteRequest&) {
    std::call_once(cache->written, [&] {
      GraphHandle held = graph;
      cache->body = list_body(*held, keep);
      cache->gzip = gzip_compress(cache->body);
    });
    return HttpResponse{.status = 200,
                        .content_type = kJsonContentType,
                        .borrowed_body = cache->body,
                        .body_owner = cache,
                        .gzip_body = cache->gzip};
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
