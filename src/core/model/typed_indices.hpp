#pragma once
// Indices of the graph store: plain node and edge slots, and node indices tagged with the kind of
// node they point to, so that an asset index cannot be passed where a user index is expected.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace corbel::core::model {

// A node slot of the stable graph.
struct NodeIndex {
  std::uint32_t value = 0;
  auto operator<=>(const NodeIndex&) const = default;
};

// An edge slot of the stable graph.
struct EdgeIndex {
  std::uint32_t value = 0;
  auto operator<=>(const EdgeIndex&) const = default;
};

// The six node kinds, in the order of `CorbelNode`.
enum class NodeKind : std::uint32_t {
  Group = 0,
  User = 1,
  Asset = 2,
  Tag = 3,
  Policy = 4,
  DefaultPolicy = 5
};

// A node index known to point to a node of kind `K`. It carries the same number as the plain index.
template <NodeKind K>
struct TypedIndex {
  static constexpr NodeKind kind = K;
  NodeIndex index;
  auto operator<=>(const TypedIndex&) const = default;
};

using GroupIndex = TypedIndex<NodeKind::Group>;
using UserIndex = TypedIndex<NodeKind::User>;
using AssetIndex = TypedIndex<NodeKind::Asset>;
using TagIndex = TypedIndex<NodeKind::Tag>;
using PolicyIndex = TypedIndex<NodeKind::Policy>;
using DefaultPolicyIndex = TypedIndex<NodeKind::DefaultPolicy>;

}  // namespace corbel::core::model

template <>
struct std::hash<corbel::core::model::NodeIndex> {
  std::size_t operator()(corbel::core::model::NodeIndex i) const noexcept {
    return std::hash<std::uint32_t>{}(i.value);
  }
};
template <>
struct std::hash<corbel::core::model::EdgeIndex> {
  std::size_t operator()(corbel::core::model::EdgeIndex i) const noexcept {
    return std::hash<std::uint32_t>{}(i.value);
  }
};
template <corbel::core::model::NodeKind K>
struct std::hash<corbel::core::model::TypedIndex<K>> {
  std::size_t operator()(corbel::core::model::TypedIndex<K> i) const noexcept {
    return std::hash<std::uint32_t>{}(i.index.value);
  }
};
