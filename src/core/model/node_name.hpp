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

#include "core/model/namespaces.hpp"

namespace corbel::core::model {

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

// A node name is an immutable value shared by its copies: names are copied into edges, map keys
// and records many times over during a graph build, and a copy only takes another reference.
// Its hash is computed once, when the name is made (a nested name brings its own), and kept next
// to the reference, so hashing a name never walks its texts again and most unequal names are
// told apart by their hashes alone.
class NodeName {
 public:
  using Variant =
      std::variant<UserName, GroupName, AssetName, PolicyName, TagName, DefaultPolicyName>;

  // The user name "" (also what a name is left as once moved from); it needs no allocation.
  NodeName() noexcept = default;
  NodeName(UserName v);
  NodeName(GroupName v);
  NodeName(AssetName v);
  NodeName(PolicyName v);
  NodeName(TagName v);
  NodeName(DefaultPolicyName v);

  NodeName(const NodeName&) = default;
  NodeName& operator=(const NodeName&) = default;
  NodeName(NodeName&& other) noexcept
      : rep_(std::move(other.rep_)), hash_(std::exchange(other.hash_, kEmptyUserHash)) {}
  NodeName& operator=(NodeName&& other) noexcept {
    rep_ = std::move(other.rep_);
    hash_ = std::exchange(other.hash_, kEmptyUserHash);
    return *this;
  }
  ~NodeName() = default;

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

  NameKind kind() const { return static_cast<NameKind>(variant().index()); }
  // Read access only: a name changes through `edit`, which keeps its hash right and leaves its
  // other copies as they were.
  const Variant& variant() const { return rep_ ? rep_->value : empty_variant(); }
  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&variant());
  }

  // Changes this name: `change` gets a copy of the variant to modify, which then becomes the
  // name's value. A nested name (a default policy's root or grantee) is changed through its own
  // `edit` inside the outer one.
  template <class F>
  void edit(F&& change) {
    Variant value = variant();
    std::forward<F>(change)(value);
    *this = NodeName(std::move(value));
  }

  // The hash, consistent with equality: variant index, then every field.
  std::size_t hash() const { return hash_; }
  // A hint that the name's shared value is about to be read or copied; no effect on the name.
  void prefetch() const {
    if (rep_) __builtin_prefetch(&rep_->value);
  }

  // The display text: "sf::analysts", "sf::DB/SCHEMA (SCHEMA)", "a -> b/** (TABLE)", ...
  std::string display() const;
  // The one-line debug form used in errors, log events and DOT labels.
  std::string debug() const;
  // This asset name with its asset type left out; for other kinds, a copy of the name.
  NodeName typeless() const;

  // Natural order: variant index first, then field by field.
  friend std::strong_ordering operator<=>(const NodeName& a, const NodeName& b) {
    if (a.rep_ == b.rep_) return std::strong_ordering::equal;
    return a.variant() <=> b.variant();
  }
  friend bool operator==(const NodeName& a, const NodeName& b) {
    if (a.hash_ != b.hash_) return false;
    return a.rep_ == b.rep_ || a.variant() == b.variant();
  }

 private:
  struct Rep {
    Variant value;
  };
  // The hash of the user name "", fixed so that an empty or moved-from name needs no state.
  static constexpr std::size_t kEmptyUserHash = 0;

  explicit NodeName(Variant value);
  static std::size_t hash_of(const Variant& value);
  static const Variant& empty_variant();

  std::shared_ptr<const Rep> rep_;  // null for the user name ""
  std::size_t hash_ = kEmptyUserHash;
};

// The id of a name: version-5 UUID in the URL namespace over the UTF-8 display text.
NodeId node_id_for(const NodeName& name);
NodeId node_id_for_text(std::string_view display_text);

// a before b when the lower-cased display text of a is byte-wise smaller.
bool lowercase_display_order(const NodeName& a, const NodeName& b);
// a before b when the display text of a is byte-wise smaller.
bool display_text_order(const NodeName& a, const NodeName& b);

inline std::size_t hash_value(const NodeName& name) { return name.hash(); }

}  // namespace corbel::core::model

// The name's stored hash. Not declared noexcept on purpose: the standard library then also keeps
// each key's hash in its hash-map and hash-set nodes, so a rehash or a probe does not reach into
// the name.
template <>
struct std::hash<corbel::core::model::NodeName> {
  std::size_t operator()(const corbel::core::model::NodeName& n) const { return n.hash(); }
};
