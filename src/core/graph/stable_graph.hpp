#pragma once
// A directed multigraph with stable indices. Removing a node or an edge leaves a vacant slot and
// keeps every other index; the next insertion of the same sort reuses the most recently vacated
// slot. Parallel edges are allowed. Each node keeps an outgoing and an incoming edge list with
// the newest edge first.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "core/model/typed_indices.hpp"

namespace corbel::core::graph {

inline constexpr std::uint32_t kNoSlot = 0xFFFFFFFFu;

template <class N, class E>
class StableDiGraph {
 public:
  // One stored edge as the queries see it.
  struct EdgeRef {
    model::EdgeIndex index;
    model::NodeIndex source;
    model::NodeIndex target;
    const E& weight;
  };
  // An edge slot as the graph file stores it: its ends and weight, or vacant.
  struct EdgeParts {
    model::NodeIndex source;
    model::NodeIndex target;
    E weight;
  };

  // Iterates one node's outgoing (dir 0) or incoming (dir 1) list, newest edge first.
  class EdgeRange {
   public:
    class iterator {
     public:
      iterator(const StableDiGraph* g, std::uint32_t e, int dir) : g_(g), e_(e), dir_(dir) {}
      EdgeRef operator*() const {
        const auto& slot = g_->edges_[e_];
        return EdgeRef{model::EdgeIndex{e_}, slot.node[0], slot.node[1], *slot.weight};
      }
      iterator& operator++() {
        e_ = g_->edges_[e_].next[dir_];
        return *this;
      }
      bool operator==(const iterator& o) const { return e_ == o.e_; }

     private:
      const StableDiGraph* g_;
      std::uint32_t e_;
      int dir_;
    };
    EdgeRange(const StableDiGraph* g, std::uint32_t first, int dir)
        : g_(g), first_(first), dir_(dir) {}
    iterator begin() const { return iterator(g_, first_, dir_); }
    iterator end() const { return iterator(g_, kNoSlot, dir_); }

   private:
    const StableDiGraph* g_;
    std::uint32_t first_;
    int dir_;
  };

  StableDiGraph() = default;

  // Rebuilds a graph from its slots: `nodes[i]` empty means a vacant node slot, `edges[i]` empty a
  // vacant edge slot. Edges are linked in ascending slot order; vacant slots are handed out again
  // highest first. Throws std::invalid_argument when an edge end is not a present node.
  static StableDiGraph from_slots(std::vector<std::optional<N>> nodes,
                                  std::vector<std::optional<EdgeParts>> edges) {
    StableDiGraph g;
    g.nodes_.reserve(nodes.size());
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      NodeSlot slot;
      if (nodes[i]) {
        slot.weight = std::move(*nodes[i]);
        ++g.node_count_;
      } else {
        g.free_nodes_.push_back(static_cast<std::uint32_t>(i));
      }
      g.nodes_.push_back(std::move(slot));
    }
    g.edges_.reserve(edges.size());
    for (std::size_t i = 0; i < edges.size(); ++i) {
      g.edges_.emplace_back();
      if (!edges[i]) {
        g.free_edges_.push_back(static_cast<std::uint32_t>(i));
        continue;
      }
      auto& parts = *edges[i];
      if (!g.contains_node(parts.source) || !g.contains_node(parts.target)) {
        throw std::invalid_argument("edge end is not a present node");
      }
      g.link_edge(static_cast<std::uint32_t>(i), parts.source, parts.target,
                  std::move(parts.weight));
    }
    return g;
  }

  std::size_t node_count() const { return node_count_; }
  std::size_t edge_count() const { return edge_count_; }
  // One more than the highest occupied node slot, or 0.
  std::uint32_t node_bound() const {
    std::size_t n = nodes_.size();
    while (n > 0 && !nodes_[n - 1].weight) --n;
    return static_cast<std::uint32_t>(n);
  }
  // One more than the highest occupied edge slot, or 0.
  std::uint32_t edge_bound() const {
    std::size_t n = edges_.size();
    while (n > 0 && !edges_[n - 1].weight) --n;
    return static_cast<std::uint32_t>(n);
  }

  bool contains_node(model::NodeIndex i) const {
    return i.value < nodes_.size() && nodes_[i.value].weight.has_value();
  }
  bool contains_edge(model::EdgeIndex e) const {
    return e.value < edges_.size() && edges_[e.value].weight.has_value();
  }

  const N* node_weight(model::NodeIndex i) const {
    return contains_node(i) ? &*nodes_[i.value].weight : nullptr;
  }
  N* node_weight(model::NodeIndex i) {
    return contains_node(i) ? &*nodes_[i.value].weight : nullptr;
  }
  // The node at a present slot; throws std::out_of_range for a vacant or missing slot.
  const N& operator[](model::NodeIndex i) const { return *checked_node(i); }
  N& operator[](model::NodeIndex i) { return *checked_node(i); }

  const E* edge_weight(model::EdgeIndex e) const {
    return contains_edge(e) ? &*edges_[e.value].weight : nullptr;
  }
  std::optional<std::pair<model::NodeIndex, model::NodeIndex>> edge_endpoints(
      model::EdgeIndex e) const {
    if (!contains_edge(e)) return std::nullopt;
    return std::make_pair(edges_[e.value].node[0], edges_[e.value].node[1]);
  }

  // A hint that the node slot is about to be read; no effect on the graph.
  void prefetch_node(model::NodeIndex i) const {
    if (i.value < nodes_.size()) __builtin_prefetch(&nodes_[i.value]);
  }

  // Makes room for `count` more node or edge slots, so that a build of known size does not move
  // its slots again and again.
  void reserve_nodes(std::size_t count) { nodes_.reserve(nodes_.size() + count); }
  void reserve_edges(std::size_t count) { edges_.reserve(edges_.size() + count); }

  model::NodeIndex add_node(N weight) {
    std::uint32_t i;
    if (!free_nodes_.empty()) {
      i = free_nodes_.back();
      free_nodes_.pop_back();
      nodes_[i] = NodeSlot{};
    } else {
      if (nodes_.size() >= kNoSlot) throw std::length_error("node slots exhausted");
      i = static_cast<std::uint32_t>(nodes_.size());
      nodes_.emplace_back();
    }
    nodes_[i].weight = std::move(weight);
    ++node_count_;
    return model::NodeIndex{i};
  }

  // Adds an edge from `a` to `b`; both must be present nodes (std::out_of_range otherwise).
  model::EdgeIndex add_edge(model::NodeIndex a, model::NodeIndex b, E weight) {
    checked_node(a);
    checked_node(b);
    std::uint32_t e;
    if (!free_edges_.empty()) {
      e = free_edges_.back();
      free_edges_.pop_back();
    } else {
      if (edges_.size() >= kNoSlot) throw std::length_error("edge slots exhausted");
      e = static_cast<std::uint32_t>(edges_.size());
      edges_.emplace_back();
    }
    link_edge(e, a, b, std::move(weight));
    return model::EdgeIndex{e};
  }

  // Removes an edge and returns its weight; nothing for a vacant or missing slot.
  std::optional<E> remove_edge(model::EdgeIndex e) {
    if (!contains_edge(e)) return std::nullopt;
    auto& slot = edges_[e.value];
    unlink(slot.node[0].value, 0, e.value);
    unlink(slot.node[1].value, 1, e.value);
    std::optional<E> weight = std::move(slot.weight);
    slot = EdgeSlot{};
    free_edges_.push_back(e.value);
    --edge_count_;
    return weight;
  }

  // Removes a node with all its edges (outgoing first, then incoming, newest first).
  std::optional<N> remove_node(model::NodeIndex i) {
    if (!contains_node(i)) return std::nullopt;
    for (int dir = 0; dir < 2; ++dir) {
      while (nodes_[i.value].next[dir] != kNoSlot)
        remove_edge(model::EdgeIndex{nodes_[i.value].next[dir]});
    }
    std::optional<N> weight = std::move(nodes_[i.value].weight);
    nodes_[i.value] = NodeSlot{};
    free_nodes_.push_back(i.value);
    --node_count_;
    return weight;
  }

  EdgeRange edges_out(model::NodeIndex i) const {
    return EdgeRange(this, checked_slot(i).next[0], 0);
  }
  EdgeRange edges_in(model::NodeIndex i) const {
    return EdgeRange(this, checked_slot(i).next[1], 1);
  }

  // Calls f(index, weight) for every present node in ascending order.
  template <class F>
  void for_each_node(F&& f) const {
    for (std::uint32_t i = 0; i < nodes_.size(); ++i) {
      if (nodes_[i].weight) f(model::NodeIndex{i}, *nodes_[i].weight);
    }
  }
  // Calls f(index, source, target, weight) for every present edge in ascending order.
  template <class F>
  void for_each_edge(F&& f) const {
    for (std::uint32_t e = 0; e < edges_.size(); ++e) {
      const auto& s = edges_[e];
      if (s.weight) f(model::EdgeIndex{e}, s.node[0], s.node[1], *s.weight);
    }
  }

  // Same present nodes and edges at the same slots (edge-list order is not compared).
  friend bool operator==(const StableDiGraph& a, const StableDiGraph& b) {
    if (a.node_count_ != b.node_count_ || a.edge_count_ != b.edge_count_) return false;
    std::uint32_t nb = a.node_bound();
    if (nb != b.node_bound()) return false;
    for (std::uint32_t i = 0; i < nb; ++i) {
      if (a.nodes_[i].weight != b.nodes_[i].weight) return false;
    }
    std::uint32_t eb = a.edge_bound();
    if (eb != b.edge_bound()) return false;
    for (std::uint32_t e = 0; e < eb; ++e) {
      const auto& x = a.edges_[e];
      const auto& y = b.edges_[e];
      if (x.weight != y.weight) return false;
      if (x.weight && (x.node[0] != y.node[0] || x.node[1] != y.node[1])) return false;
    }
    return true;
  }

 private:
  struct NodeSlot {
    std::optional<N> weight;
    std::uint32_t next[2] = {kNoSlot, kNoSlot};  // first outgoing, first incoming edge
  };
  struct EdgeSlot {
    std::optional<E> weight;
    model::NodeIndex node[2] = {model::NodeIndex{kNoSlot},
                                model::NodeIndex{kNoSlot}};  // source, target
    std::uint32_t next[2] = {kNoSlot, kNoSlot};  // next outgoing of source, next incoming of target
  };

  const NodeSlot& checked_slot(model::NodeIndex i) const {
    if (!contains_node(i)) throw std::out_of_range("node index is not a present node");
    return nodes_[i.value];
  }
  const N* checked_node(model::NodeIndex i) const { return &*checked_slot(i).weight; }
  N* checked_node(model::NodeIndex i) {
    if (!contains_node(i)) throw std::out_of_range("node index is not a present node");
    return &*nodes_[i.value].weight;
  }

  void link_edge(std::uint32_t e, model::NodeIndex a, model::NodeIndex b, E weight) {
    auto& slot = edges_[e];
    slot.weight = std::move(weight);
    slot.node[0] = a;
    slot.node[1] = b;
    slot.next[0] = nodes_[a.value].next[0];
    nodes_[a.value].next[0] = e;
    slot.next[1] = nodes_[b.value].next[1];
    nodes_[b.value].next[1] = e;
    ++edge_count_;
  }

  // Takes edge `e` out of node `n`'s list `dir`.
  void unlink(std::uint32_t n, int dir, std::uint32_t e) {
    std::uint32_t* link = &nodes_[n].next[dir];
    while (*link != kNoSlot) {
      if (*link == e) {
        *link = edges_[e].next[dir];
        return;
      }
      link = &edges_[*link].next[dir];
    }
  }

  std::vector<NodeSlot> nodes_;
  std::vector<EdgeSlot> edges_;
  std::vector<std::uint32_t> free_nodes_;  // top of the stack is reused first
  std::vector<std::uint32_t> free_edges_;
  std::size_t node_count_ = 0;
  std::size_t edge_count_ = 0;
};

}  // namespace corbel::core::graph
