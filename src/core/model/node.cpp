/*
 * Builds the debug text of graph nodes and merges two nodes of one kind into one. Both jobs walk
 * the field table of the attribute record: its order fixes the order of the debug text and of the
 * merge checks, and each field's codec picks the rule that joins the attribute. CorbelNode
 * dispatches on its variant to the record it holds. merge_attributes first compares the kinds,
 * then hands both records to merge_by_table, whose mismatch errors show the two values in the same
 * debug form.
 */
#include "core/model/node.hpp"

#include <boost/uuid/uuid_io.hpp>

#include "common/error.hpp"
#include "core/model/debug_form.hpp"

namespace corbel::core::model {

namespace {

using debug_form::quote_text;

std::string id_debug(const NodeId& id) { return boost::uuids::to_string(id); }
std::string flag_debug(bool b) { return b ? "true" : "false"; }
// Only a present string is quoted; an absent one reaches optional_of as nullopt and so stays apart
// from an empty text.
std::string optional_text_debug(const std::optional<std::string>& s) {
  return debug_form::optional_of(s ? std::optional<std::string>(quote_text(*s)) : std::nullopt);
}
std::string node_asset_type_debug(const AssetType& t) {
  return "AssetType(" + quote_text(t.value) + ")";
}

std::string identifiers_debug(const std::set<UserIdentifier>& ids) {
  return debug_form::joined(ids, '{', '}', [](const UserIdentifier& i) { return i.debug(); });
}

// Throws if the values differ and otherwise does nothing. `debug` is called only on a mismatch, so
// equal values cost no text building.
template <class T, class D>
void must_match(const T& existing, const T& incoming, D&& debug) {
  if (!(existing == incoming)) {
    throw Error("unable to merge: fields don't match: " + debug(existing) + ", " + debug(incoming));
  }
}

// Checks every incoming key for a conflict before it builds the result. With existing {a: 1},
// incoming {a: 1, b: 2} gives {a: 1, b: 2}, while incoming {a: 2} throws.
Metadata metadata_merge(const Metadata& existing, const Metadata& incoming) {
  for (const auto& [key, value] : incoming) {
    auto it = existing.find(key);
    if (it != existing.end() && it->second != value) {
      throw Error("unable to merge: conflicting data on key " + key + ": " + it->second + ", " +
                  value);
    }
  }
  Metadata out = existing;
  // insert skips keys that are already present; the loop above has shown their values to be equal,
  // so nothing is lost.
  out.insert(incoming.begin(), incoming.end());
  return out;
}

template <class Set>
Set set_union(const Set& a, const Set& b) {
  Set out = a;
  out.insert(b.begin(), b.end());
  return out;
}

// The debug form of one attribute's value, by its type and its field's codec.
template <class Rule, class T>
std::string attribute_debug(const T& value) {
  if constexpr (std::is_same_v<T, NodeName>) {
    return value.debug();
  } else if constexpr (std::is_same_v<T, NodeId>) {
    return id_debug(value);
  } else if constexpr (std::is_same_v<T, std::set<UserIdentifier>>) {
    return identifiers_debug(value);
  } else if constexpr (std::is_same_v<T, Metadata>) {
    return debug_form::text_map(value);
  } else if constexpr (std::is_same_v<T, std::set<std::string>>) {
    return Rule::connector_names ? debug_form::connector_set(value) : debug_form::text_set(value);
  } else if constexpr (std::is_same_v<T, AssetType>) {
    return node_asset_type_debug(value);
  } else if constexpr (std::is_same_v<T, std::optional<std::string>>) {
    return optional_text_debug(value);
  } else if constexpr (std::is_same_v<T, bool>) {
    return flag_debug(value);
  } else {
    // An attribute of a new type needs its own branch above; without one the build stops here.
    static_assert(std::is_same_v<T, std::string>, "an attribute of a type without a debug form");
    return quote_text(value);
  }
}

// "<record> { <attribute>: <value>, ... }" in table order.
template <class A>
std::string attributes_debug(const A& attributes) {
  static constexpr const auto& table = fields::table_of<A>;
  std::string out = std::string(table.name) + " {";
  // A blank goes before the first attribute and a comma before each later one, which gives the
  // form "R { a: x, b: y }".
  const char* separator = " ";
  fields::for_each_field(table, [&](const auto& field) {
    using Rule = std::decay_t<decltype(field.codec)>;
    out += separator;
    out += field.info.name;
    out += ": ";
    out += attribute_debug<Rule>(attributes.*field.member);
    separator = ", ";
  });
  return out + " }";
}

// `existing` with each attribute of `incoming` joined by its field's rule, in table order: the
// first attribute that does not join fails the merge.
template <class A>
A merge_by_table(const A& existing, const A& incoming) {
  static constexpr const auto& table = fields::table_of<A>;
  // Since the result starts as a copy, Keep and both Match rules need no write: the copy already
  // holds the right value. If a rule throws, only this copy is lost.
  A out = existing;
  fields::for_each_field(table, [&](const auto& field) {
    using Rule = std::decay_t<decltype(field.codec)>;
    const auto& mine = existing.*field.member;
    const auto& theirs = incoming.*field.member;
    // Runs a rule under the context "field: <record>.<attribute>", so that a failure names the
    // attribute that caused it.
    const auto labelled = [&](auto&& rule) {
      with_context("field: " + std::string(table.name) + "." + std::string(field.info.name), rule);
    };
    const auto match = [&] {
      must_match(mine, theirs, attribute_debug<Rule, std::decay_t<decltype(mine)>>);
    };
    if constexpr (Rule::merge == Merge::Match) {
      labelled(match);
    } else if constexpr (Rule::merge == Merge::MatchWithoutContext) {
      match();
    } else if constexpr (Rule::merge == Merge::Union) {
      out.*field.member = set_union(mine, theirs);
    } else if constexpr (Rule::merge == Merge::JoinKeys) {
      labelled([&] { out.*field.member = metadata_merge(mine, theirs); });
    } else {
      // Keep ignores the incoming value. The assertion makes a rule newly added to Merge fail to
      // compile until it gets a branch here.
      static_assert(Rule::merge == Merge::Keep);
    }
  });
  return out;
}

}  // namespace

std::string UserIdentifier::debug() const {
  auto wrap = [this](const char* n) { return std::string(n) + "(" + quote_text(value) + ")"; };
  switch (kind) {
    case Kind::FirstName:
      return wrap("FirstName");
    case Kind::LastName:
      return wrap("LastName");
    case Kind::FullName:
      return wrap("FullName");
    case Kind::Email:
      return wrap("Email");
    case Kind::Other:
      return wrap("Other");
    case Kind::Unknown:
      // Unknown is printed without a value, so it leaves the switch and shares the return below.
      break;
  }
  return "Unknown";
}

UserAttributes UserAttributes::new_user(const NodeName& name,
                                        const std::set<UserIdentifier>& identifiers,
                                        const Metadata& metadata,
                                        const std::optional<ConnectorNamespace>& connector) {
  // The values are given in the order in which UserAttributes declares its fields, so reordering
  // the fields means changing this line too.
  UserAttributes out{name, node_id_for(name), identifiers, metadata, {}};
  if (connector) out.connectors.insert(*connector);
  return out;
}

std::string UserAttributes::debug() const { return attributes_debug(*this); }
std::string GroupAttributes::debug() const { return attributes_debug(*this); }
std::string AssetAttributes::debug() const { return attributes_debug(*this); }
std::string TagAttributes::debug() const { return attributes_debug(*this); }
std::string PolicyAttributes::debug() const { return attributes_debug(*this); }
std::string DefaultPolicyAttributes::debug() const { return attributes_debug(*this); }

// The lambda's explicit reference return type matters: without it the name would be returned by
// value, and this method would hand out a reference to a dead temporary. The same holds for id().
const NodeName& CorbelNode::name() const {
  return std::visit([](const auto& a) -> const NodeName& { return a.name; }, value_);
}

const NodeId& CorbelNode::id() const {
  return std::visit([](const auto& a) -> const NodeId& { return a.id; }, value_);
}

std::string CorbelNode::debug() const {
  // Indexed by the variant's index, so the order must be that of CorbelNode::Variant: a user
  // record has index 1 and prints as "User(...)".
  static constexpr const char* kNames[] = {"Group", "User",   "Asset",
                                           "Tag",   "Policy", "DefaultPolicy"};
  std::string inner = std::visit([](const auto& a) { return a.debug(); }, value_);
  return std::string(kNames[value_.index()]) + "(" + inner + ")";
}

// TagAttributes has a connectors field too, and merging and debug() still use it; only this
// accessor leaves it out.
ConnectorSet CorbelNode::get_node_connectors() const {
  if (kind() == NodeKind::Tag) return {};
  return std::visit([](const auto& a) { return a.connectors; }, value_);
}

// The type is returned beside the text, not inside it as in NodeName::display(). An asset record
// whose name is not an AssetName gives an empty text but keeps its type.
std::pair<std::string, AssetType> CorbelNode::asset_label() const {
  const auto* asset = get_if<AssetAttributes>();
  if (asset == nullptr) return {};
  const auto* name = asset->name.get_if<AssetName>();
  std::string text = name ? name->connector + "::" + name->path.display() : std::string();
  return {std::move(text), asset->asset_type};
}

CorbelNode CorbelNode::merge_attributes(const CorbelNode& existing, const CorbelNode& incoming) {
  if (existing.kind() != incoming.kind() || existing.kind() == NodeKind::DefaultPolicy) {
    throw Error("Unable to merge nodes of different types: " + existing.debug() + ", " +
                incoming.debug());
  }
  return std::visit(
      [&](const auto& mine) {
        using A = std::decay_t<decltype(mine)>;
        // The kind check above guarantees that `incoming` holds the same record type, so std::get
        // cannot throw. The visitor is compiled for each alternative, which is why even
        // DefaultPolicyAttributes needs a merge rule on each field.
        return CorbelNode(merge_by_table(mine, std::get<A>(incoming.value_)));
      },
      existing.value_);
}

}  // namespace corbel::core::model
