#pragma once
// Graph nodes: the six kinds of node with their attribute records, and the rule that merges two
// nodes of the same name reported by different connectors. Each attribute record has a field
// table beside it, the one list of its attributes: their order (the debug form's and the graph
// file's) and, in each field's codec, how a merge joins the attribute.

#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "common/fields/fields.hpp"
#include "core/model/node_name.hpp"
#include "core/model/typed_indices.hpp"

namespace corbel::core::model {

// One identifying attribute of a user. `value` is empty for Unknown.
struct UserIdentifier {
  enum class Kind : std::uint32_t {
    FirstName = 0,
    LastName = 1,
    FullName = 2,
    Email = 3,
    Other = 4,
    Unknown = 5
  };
  Kind kind = Kind::Unknown;
  std::string value;

  static UserIdentifier first_name(std::string v) { return {Kind::FirstName, std::move(v)}; }
  static UserIdentifier last_name(std::string v) { return {Kind::LastName, std::move(v)}; }
  static UserIdentifier full_name(std::string v) { return {Kind::FullName, std::move(v)}; }
  static UserIdentifier email(std::string v) { return {Kind::Email, std::move(v)}; }
  static UserIdentifier other(std::string v) { return {Kind::Other, std::move(v)}; }
  static UserIdentifier unknown() { return {Kind::Unknown, {}}; }

  std::string debug() const;
  std::strong_ordering operator<=>(const UserIdentifier&) const = default;
  bool operator==(const UserIdentifier&) const = default;
};

using Metadata = std::map<std::string, std::string>;
using ConnectorSet = std::set<ConnectorNamespace>;

// How CorbelNode::merge_attributes joins one attribute of two nodes of the same name.
enum class Merge : std::uint8_t {
  // The existing node's value stays (the id, an asset's type).
  Keep,
  // Both values must be equal: otherwise "unable to merge: fields don't match: <a>, <b>", under
  // the context "field: <record>.<attribute>".
  Match,
  // As Match, without the context.
  MatchWithoutContext,
  // The union of both sets.
  Union,
  // The entries of both maps; a key with two different values fails ("unable to merge:
  // conflicting data on key ..."), under the context "field: <record>.<attribute>".
  JoinKeys,
};

// The codec of an attribute's field: its merge rule, and whether the debug form shows its texts
// as connector names (ConnectorNamespace("sf")) rather than quoted texts.
template <Merge Rule, bool ConnectorNames = false>
struct Attribute {
  static constexpr Merge merge = Rule;
  static constexpr bool connector_names = ConnectorNames;
};

namespace attribute {
template <Merge Rule, class Record, class Member>
constexpr auto field(std::string_view name, Member Record::*member) {
  return fields::field(name, member, Attribute<Rule>{});
}
template <class Record>
constexpr auto connectors(ConnectorSet Record::*member) {
  return fields::field("connectors", member, Attribute<Merge::Union, true>{});
}
}  // namespace attribute

struct UserAttributes {
  NodeName name;
  NodeId id{};
  std::set<UserIdentifier> identifiers;
  Metadata metadata;
  ConnectorSet connectors;

  // A user record with its id computed from `name` and, as connectors, the given one or none.
  static UserAttributes new_user(const NodeName& name, const std::set<UserIdentifier>& identifiers,
                                 const Metadata& metadata,
                                 const std::optional<ConnectorNamespace>& connector);
  std::string debug() const;
  bool operator==(const UserAttributes&) const = default;
};

constexpr auto record_fields(std::type_identity<UserAttributes>) {
  using A = UserAttributes;
  return fields::fields("UserAttributes", attribute::field<Merge::Match>("name", &A::name),
                        attribute::field<Merge::Keep>("id", &A::id),
                        attribute::field<Merge::Union>("identifiers", &A::identifiers),
                        attribute::field<Merge::JoinKeys>("metadata", &A::metadata),
                        attribute::connectors(&A::connectors));
}

struct GroupAttributes {
  NodeName name;
  NodeId id{};
  Metadata metadata;
  ConnectorSet connectors;
  std::string debug() const;
  bool operator==(const GroupAttributes&) const = default;
};

constexpr auto record_fields(std::type_identity<GroupAttributes>) {
  using A = GroupAttributes;
  return fields::fields("GroupAttributes", attribute::field<Merge::Match>("name", &A::name),
                        attribute::field<Merge::Keep>("id", &A::id),
                        attribute::field<Merge::JoinKeys>("metadata", &A::metadata),
                        attribute::connectors(&A::connectors));
}

struct AssetAttributes {
  NodeName name;
  NodeId id{};
  AssetType asset_type;
  Metadata metadata;
  ConnectorSet connectors;
  std::string debug() const;
  bool operator==(const AssetAttributes&) const = default;
};

constexpr auto record_fields(std::type_identity<AssetAttributes>) {
  using A = AssetAttributes;
  return fields::fields("AssetAttributes",
                        attribute::field<Merge::MatchWithoutContext>("name", &A::name),
                        attribute::field<Merge::Keep>("id", &A::id),
                        attribute::field<Merge::Keep>("asset_type", &A::asset_type),
                        attribute::field<Merge::JoinKeys>("metadata", &A::metadata),
                        attribute::connectors(&A::connectors));
}

struct TagAttributes {
  NodeName name;
  NodeId id{};
  std::optional<std::string> description;
  std::optional<std::string> value;
  bool pass_through_hierarchy = false;
  bool pass_through_lineage = false;
  ConnectorSet connectors;
  std::string debug() const;
  bool operator==(const TagAttributes&) const = default;
};

constexpr auto record_fields(std::type_identity<TagAttributes>) {
  using A = TagAttributes;
  return fields::fields(
      "TagAttributes", attribute::field<Merge::Match>("name", &A::name),
      attribute::field<Merge::Keep>("id", &A::id),
      attribute::field<Merge::Match>("description", &A::description),
      attribute::field<Merge::Match>("value", &A::value),
      attribute::field<Merge::Match>("pass_through_hierarchy", &A::pass_through_hierarchy),
      attribute::field<Merge::Match>("pass_through_lineage", &A::pass_through_lineage),
      attribute::connectors(&A::connectors));
}

struct PolicyAttributes {
  NodeName name;
  NodeId id{};
  std::set<std::string> privileges;
  bool pass_through_hierarchy = false;
  bool pass_through_lineage = false;
  ConnectorSet connectors;
  std::string debug() const;
  bool operator==(const PolicyAttributes&) const = default;
};

constexpr auto record_fields(std::type_identity<PolicyAttributes>) {
  using A = PolicyAttributes;
  return fields::fields(
      "PolicyAttributes", attribute::field<Merge::Match>("name", &A::name),
      attribute::field<Merge::Keep>("id", &A::id),
      attribute::field<Merge::Match>("privileges", &A::privileges),
      attribute::field<Merge::Match>("pass_through_hierarchy", &A::pass_through_hierarchy),
      attribute::field<Merge::Match>("pass_through_lineage", &A::pass_through_lineage),
      attribute::connectors(&A::connectors));
}

struct DefaultPolicyAttributes {
  NodeName name;
  NodeId id{};
  std::set<std::string> privileges;
  std::string matching_path;
  Metadata metadata;
  AssetType target_type;
  ConnectorSet connectors;
  std::string debug() const;
  bool operator==(const DefaultPolicyAttributes&) const = default;
};

// Default policies are never merged (merge_attributes refuses them): their rules are unused.
constexpr auto record_fields(std::type_identity<DefaultPolicyAttributes>) {
  using A = DefaultPolicyAttributes;
  return fields::fields("DefaultPolicyAttributes", attribute::field<Merge::Keep>("name", &A::name),
                        attribute::field<Merge::Keep>("id", &A::id),
                        attribute::field<Merge::Keep>("privileges", &A::privileges),
                        attribute::field<Merge::Keep>("matching_path", &A::matching_path),
                        attribute::field<Merge::Keep>("metadata", &A::metadata),
                        attribute::field<Merge::Keep>("target_type", &A::target_type),
                        attribute::connectors(&A::connectors));
}

// A node with its attributes. The alternative order is the kind index of the graph file.
class CorbelNode {
 public:
  using Variant = std::variant<GroupAttributes, UserAttributes, AssetAttributes, TagAttributes,
                               PolicyAttributes, DefaultPolicyAttributes>;

  CorbelNode() = default;
  CorbelNode(GroupAttributes a) : value_(std::move(a)) {}
  CorbelNode(UserAttributes a) : value_(std::move(a)) {}
  CorbelNode(AssetAttributes a) : value_(std::move(a)) {}
  CorbelNode(TagAttributes a) : value_(std::move(a)) {}
  CorbelNode(PolicyAttributes a) : value_(std::move(a)) {}
  CorbelNode(DefaultPolicyAttributes a) : value_(std::move(a)) {}

  NodeKind kind() const { return static_cast<NodeKind>(value_.index()); }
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

  const NodeName& name() const;
  const NodeId& id() const;

  // The one-line debug form, e.g. Group(GroupAttributes { name: ..., ... }).
  std::string debug() const;

  // A copy of the node's connectors; always empty for a tag.
  ConnectorSet get_node_connectors() const;

  // For an asset node: "<connector>::<path>" and its asset type. Empty values for other kinds.
  std::pair<std::string, AssetType> asset_label() const;

  // Merges `incoming` into a copy of `existing` (both of the same name). Throws Error with the
  // field's context on a conflict; neither input is changed.
  static CorbelNode merge_attributes(const CorbelNode& existing, const CorbelNode& incoming);

  bool operator==(const CorbelNode&) const = default;

 private:
  Variant value_;
};

}  // namespace corbel::core::model
