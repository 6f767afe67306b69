#pragma once
// Typed edges between node names, and their inverses.

#include <cstdint>
#include <functional>
#include <string_view>
#include <unordered_set>

#include "core/model/node_name.hpp"

namespace corbel::core::model {

// The edge kinds; the value is the index the graph file stores.
enum class EdgeType : std::uint32_t {
  MemberOf = 0,
  Includes = 1,
  GrantedFrom = 2,
  ChildOf = 3,
  ParentOf = 4,
  DerivedFrom = 5,
  DerivedTo = 6,
  TaggedAs = 7,
  GovernedBy = 8,
  AppliedTo = 9,
  Governs = 10,
  GrantedTo = 11,
  RemovedFrom = 12,
  UntaggedAs = 13,
  ProvidedDefaultForChildren = 14,
  ReceivedChildrensDefaultFrom = 15,
  Other = 16,
};
inline constexpr std::uint32_t kEdgeTypeCount = 17;

// The variant name, e.g. "MemberOf".
std::string_view edge_type_name(EdgeType t);
// The kind of the reverse edge (MemberOf <-> Includes, ...; Other is its own inverse).
EdgeType inverse(EdgeType t);

// An edge whose ends are named, so that edges can be collected before their nodes exist.
struct CorbelEdge {
  NodeName from;
  NodeName to;
  EdgeType edge_type = EdgeType::Other;

  std::string debug() const;
  bool operator==(const CorbelEdge&) const = default;
};

}  // namespace corbel::core::model

template <>
struct std::hash<corbel::core::model::CorbelEdge> {
  std::size_t operator()(const corbel::core::model::CorbelEdge& e) const {
    std::size_t h = std::hash<corbel::core::model::NodeName>{}(e.from);
    h = h * 31 + std::hash<corbel::core::model::NodeName>{}(e.to);
    return h * 31 + static_cast<std::size_t>(e.edge_type);
  }
};

namespace corbel::core::model {

using EdgeSet = std::unordered_set<CorbelEdge>;

// Puts `edge` and its reverse (to, from, inverse kind) into `edges`.
void insert_edge_pair(EdgeSet& edges, const CorbelEdge& edge);

}  // namespace corbel::core::model
