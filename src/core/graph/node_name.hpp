#pragma once
// The identity of a graph node (`NodeName`) and the small value types inside it, with the display
// text that users see and from which node ids are derived.

#include <boost/uuid/uuid.hpp>
#include <boost/uuid/uuid_hash.hpp>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/project/corbel_config.hpp"

namespace corbel::core::access_graph {

using project::ConnectorNamespace;

// The id of a node: the version-5 UUID (URL namespace) of its name's display text.
using NodeId = boost::uuids::uuid;

// The kind of an asset as its connector names it.
struct AssetType {
  std::string value;
  std::strong_ordering operator<=>(const AssetType&) const = default;
  bool operator==(const AssetType&) const = default;
};

// Path segments of an asset inside its connector, outermost first.
struct AssetPath {
  std::vector<std::string> segments;
  // The segments joined with "/".
  std::string display() const;
  std::strong_ordering operator<=>(const AssetPath&) const = default;
  bool operator==(const AssetPath&) const = default;
};

// An owned, deep-copied value; lets a name hold further names.
template <class T>
class Boxed {
 public:
  explicit Boxed(T value) : ptr_(std::make_unique<T>(std::move(value))) {}
  Boxed(const Boxed& other) : ptr_(std::make_unique<T>(*other.ptr_)) {}
  Boxed(Boxed&& other) noexcept = default;
  Boxed& operator=(const Boxed& other) {
    if (this != &other) ptr_ = std::make_unique<T>(*other.ptr_);
    return *this;
  }
  Boxed& operator=(Boxed&& other) noexcept = default;
  ~Boxed() = default;

  const T& operator*() const { return *ptr_; }
  T& operator*() { return *ptr_; }
  const T* operator->() const { return ptr_.get(); }
  T* operator->() { return ptr_.get(); }

  friend bool operator==(const Boxed& a, const Boxed& b) { return *a.ptr_ == *b.ptr_; }
  friend std::strong_ordering operator<=>(const Boxed& a, const Boxed& b) {
    return *a.ptr_ <=> *b.ptr_;
  }

 private:
  std::unique_ptr<T> ptr_;
};

class NodeName;

struct UserName {
  std::string name;
  std::strong_ordering operator<=>(const UserName&) const = default;
  bool operator==(const UserName&) const = default;
};
struct GroupName {
  std::string name;
  ConnectorNamespace origin;
  std::strong_ordering operator<=>(const GroupName&) const = default;
  bool operator==(const GroupName&) const = default;
};
struct AssetName {
  ConnectorNamespace connector;
  std::optional<AssetType> asset_type;
  AssetPath path;
  std::strong_ordering operator<=>(const AssetName&) const = default;
  bool operator==(const AssetName&) const = default;
};
struct PolicyName {
  std::string name;
  ConnectorNamespace origin;
  std::strong_ordering operator<=>(const PolicyName&) const = default;
  bool operator==(const PolicyName&) const = default;
};
struct TagName {
  std::string name;
  std::strong_ordering operator<=>(const TagName&) const = default;
  bool operator==(const TagName&) const = default;
};
struct DefaultPolicyName {
  Boxed<NodeName> root_node;  // the root asset
  std::string matching_path;
  AssetType target_type;
  Boxed<NodeName> grantee;  // the user or group
  std::strong_ordering operator<=>(const DefaultPolicyName&) const = default;
  bool operator==(const DefaultPolicyName&) const = default;
};

// The variants of a name; their order is the variant index used by ordering and the graph file.
enum class NameKind : std::uint32_t {
  User = 0,
  Group = 1,
  Asset = 2,
  Policy = 3,
  Tag = 4,
  DefaultPolicy = 5
};

class NodeName {
 public:
  using Variant =
      std::variant<UserName, GroupName, AssetName, PolicyName, TagName, DefaultPolicyName>;

  NodeName() : value_(UserName{}) {}
  NodeName(UserName v) : value_(std::move(v)) {}
  NodeName(GroupName v) : value_(std::move(v)) {}
  NodeName(AssetName v) : value_(std::move(v)) {}
  NodeName(PolicyName v) : value_(std::move(v)) {}
  NodeName(TagName v) : value_(std::move(v)) {}
  NodeName(DefaultPolicyName v) : value_(std::move(v)) {}

  static NodeName user(std::string name) { return UserName{std::move(name)}; }
  static NodeName group(std::string name, ConnectorNamespace origin) {
    return GroupName{std::move(name), std::move(origin)};
  }
  static NodeName asset(ConnectorNamespace connector, std::optional<AssetType> asset_type,
                        std::vector<std::string> path) {
    return AssetName{std::move(connector), std::move(asset_type), AssetPath{std::move(path)}};
  }
  static NodeName policy(std::string name, ConnectorNamespace origin) {
    return PolicyName{std::move(name), std::move(origin)};
  }
  static NodeName tag(std::string name) { return TagName{std::move(name)}; }
  static NodeName default_policy(NodeName root_node, std::string matching_path,
                                 AssetType target_type, NodeName grantee);

  NameKind kind() const { return static_cast<NameKind>(value_.index()); }
  const Variant& variant() const { return value_; }
  Variant& variant() { return value_; }

  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&value_);
  }
  template <class T>
  T* get_if() {
    return std::get_if<T>(&value_);
  }

  // The display text: "sf::analysts", "sf::DB/SCHEMA (SCHEMA)", "a -> b/** (TABLE)", ...
  std::string display() const;
  // The one-line debug form used in errors, log events and DOT labels.
  std::string debug() const;
  // This asset name with its asset type left out; for other kinds, a copy of the name.
  NodeName typeless() const;

  // Natural order: variant index first, then field by field.
  friend std::strong_ordering operator<=>(const NodeName& a, const NodeName& b) {
    return a.value_ <=> b.value_;
  }
  friend bool operator==(const NodeName& a, const NodeName& b) { return a.value_ == b.value_; }

 private:
  Variant value_;
};

// The id of a name: version-5 UUID in the URL namespace over the UTF-8 display text.
NodeId node_id_for(const NodeName& name);
NodeId node_id_for_text(std::string_view display_text);

// a before b when the lower-cased display text of a is byte-wise smaller.
bool lowercase_display_order(const NodeName& a, const NodeName& b);
// a before b when the display text of a is byte-wise smaller.
bool display_text_order(const NodeName& a, const NodeName& b);

std::size_t hash_value(const NodeName& name);

}  // namespace corbel::core::access_graph

// Not declared noexcept on purpose: the standard library then stores each key's hash in hash
// maps and sets of names, so growing them and probing them does not rehash whole names.
template <>
struct std::hash<corbel::core::access_graph::NodeName> {
  std::size_t operator()(const corbel::core::access_graph::NodeName& n) const {
    return corbel::core::access_graph::hash_value(n);
  }
};
