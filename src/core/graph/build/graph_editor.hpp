#pragma once
// Write access to the parts of an access graph. The code that builds or changes a graph (this
// folder) reaches the parts through it, as do tests that set a graph up by hand; everything else
// sees a graph through its const access and the queries.

#include <optional>

#include "core/graph/access_graph.hpp"

namespace corbel::core::graph::build {

class GraphEditor {
 public:
  explicit GraphEditor(AccessGraph& graph) : graph_(graph) {}

  Graph& store() const { return graph_.graph_; }
  model::EdgeSet& edge_cache() const { return graph_.edge_cache_; }
  GraphMatrix& effective_permissions() const { return graph_.effective_permissions_; }
  translate::Translator& translator() const { return graph_.translator_; }
  void set_last_modified(std::optional<OffsetDateTime> t) const { graph_.last_modified_ = t; }

 private:
  AccessGraph& graph_;
};

}  // namespace corbel::core::graph::build
