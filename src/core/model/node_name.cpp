/*
 * Builds node names and derives their texts, hashes, ids and orderings. Each constructor wraps its
 * kind of name in the variant, hashes it once and then moves it into a shared immutable block,
 * except for the empty user name, which has no block. display() gives the short text from which
 * node_id_for computes the id and by which the two order functions compare, so a change to that
 * text changes ids and sorting as well. debug() spells out each part of the name instead.
 */
#include "core/model/node_name.hpp"

#include <boost/uuid/name_generator_sha1.hpp>
#include <boost/uuid/string_generator.hpp>

#include "common/overloaded.hpp"
#include "common/text/unicode_case.hpp"
#include "core/model/debug_form.hpp"

namespace corbel::core::model {

namespace {

// Mixes `value` into `seed` (64-bit variant of the usual hash combiner).
void mix(std::size_t& seed, std::size_t value) {
  // The result depends on the order of the calls, and unsigned overflow simply wraps. The added
  // constant makes even a zero count: mixing 0 into a seed of 0 gives the constant, not 0.
  seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 12) + (seed >> 4);
}

std::size_t text_hash(std::string_view s) { return std::hash<std::string_view>{}(s); }

// Only a user name counts; an empty tag name, for instance, still gets its own block. The
// constructor and hash_of both rely on this test and so agree on what the default state is.
bool is_empty_user(const NodeName::Variant& value) {
  const auto* user = std::get_if<UserName>(&value);
  return user != nullptr && user->name.empty();
}

std::string asset_type_debug(const AssetType& t) {
  return "AssetType(" + debug_form::quote_text(t.value) + ")";
}

// Quotes each segment on its own, so the segment borders stay visible even when a segment contains
// a slash.
std::string asset_path_debug(const AssetPath& p) {
  return "AssetPath(" +
         debug_form::joined(p.segments, '[', ']',
                            [](const auto& s) { return debug_form::quote_text(s); }) +
         ")";
}

const NodeId& url_namespace() {
  // Built once, on first use. Every node id is derived from this value, so another namespace would
  // give every node a new id.
  static const NodeId ns = boost::uuids::string_generator()("6ba7b811-9dad-11d1-80b4-00c04fd430c8");
  return ns;
}

}  // namespace

// Segments {"db", "s", "t"} give "db/s/t"; a path without segments gives an empty text.
std::string AssetPath::display() const {
  std::string out;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (i > 0) out += '/';
    out += segments[i];
  }
  return out;
}

// The hash is taken in the initializer list, before the body moves `value` away; computed after
// the move, it would read a moved-from variant.
NodeName::NodeName(Variant value) : hash_(hash_of(value)) {
  // The empty user name is the default state and needs no block of its own.
  if (!is_empty_user(value)) rep_ = std::make_shared<const Rep>(std::move(value));
}

NodeName::NodeName(UserName v) : NodeName(Variant(std::move(v))) {}
NodeName::NodeName(GroupName v) : NodeName(Variant(std::move(v))) {}
NodeName::NodeName(AssetName v) : NodeName(Variant(std::move(v))) {}
NodeName::NodeName(PolicyName v) : NodeName(Variant(std::move(v))) {}
NodeName::NodeName(TagName v) : NodeName(Variant(std::move(v))) {}
NodeName::NodeName(DefaultPolicyName v) : NodeName(Variant(std::move(v))) {}

// A single instance that lives until the program ends, so references to it stay valid for names
// that have no block.
const NodeName::Variant& NodeName::empty_variant() {
  static const Variant empty = UserName{};
  return empty;
}

// Note the argument order: the root node comes first and the grantee last, while display() prints
// the grantee first.
NodeName NodeName::default_policy(NodeName root_node, std::string matching_path,
                                  AssetType target_type, NodeName grantee) {
  return DefaultPolicyName{Boxed<NodeName>(std::move(root_node)), std::move(matching_path),
                           std::move(target_type), Boxed<NodeName>(std::move(grantee))};
}

std::string NodeName::display() const {
  return std::visit(Overloaded{
                        [](const UserName& n) { return n.name; },
                        [](const TagName& n) { return n.name; },
                        [](const GroupName& n) { return n.origin + "::" + n.name; },
                        [](const PolicyName& n) { return n.origin + "::" + n.name; },
                        [](const AssetName& n) {
                          std::string out = n.connector + "::" + n.path.display();
                          // The type is part of the text, so an asset name with a type and the
                          // same name without one get different ids.
                          if (n.asset_type) out += " (" + n.asset_type->value + ")";
                          return out;
                        },
                        [](const DefaultPolicyName& n) {
                          return n.grantee->display() + " -> " + n.root_node->display() + "/" +
                                 n.matching_path + " (" + n.target_type.value + ")";
                        },
                    },
                    variant());
}

std::string NodeName::debug() const {
  using debug_form::connector;
  using debug_form::quote_text;
  return std::visit(Overloaded{
                        [](const UserName& n) { return "User(" + quote_text(n.name) + ")"; },
                        [](const TagName& n) { return "Tag(" + quote_text(n.name) + ")"; },
                        [](const GroupName& n) {
                          return "Group { name: " + quote_text(n.name) +
                                 ", origin: " + connector(n.origin) + " }";
                        },
                        [](const PolicyName& n) {
                          return "Policy { name: " + quote_text(n.name) +
                                 ", origin: " + connector(n.origin) + " }";
                        },
                        [](const AssetName& n) {
                          std::optional<std::string> type;
                          if (n.asset_type) type = asset_type_debug(*n.asset_type);
                          return "Asset { connector: " + connector(n.connector) +
                                 ", asset_type: " + debug_form::optional_of(type) +
                                 ", path: " + asset_path_debug(n.path) + " }";
                        },
                        [](const DefaultPolicyName& n) {
                          return "DefaultPolicy { root_node: " + n.root_node->debug() +
                                 ", matching_path: " + quote_text(n.matching_path) +
                                 ", target_type: " + asset_type_debug(n.target_type) +
                                 ", grantee: " + n.grantee->debug() + " }";
                        },
                    },
                    variant());
}

// Builds a new name for an asset, with a hash of its own that no longer includes the type. Names
// of other kinds come back unchanged.
NodeName NodeName::typeless() const {
  if (const auto* a = get_if<AssetName>()) {
    return AssetName{a->connector, std::nullopt, a->path};
  }
  return *this;
}

// A name-based UUID made with SHA-1: the same text gives the same id in every run, with no need to
// store a mapping.
NodeId node_id_for_text(std::string_view display_text) {
  boost::uuids::name_generator_sha1 gen(url_namespace());
  return gen(display_text.data(), display_text.size());
}

NodeId node_id_for(const NodeName& name) { return node_id_for_text(name.display()); }

// Names that differ only in case are equivalent here, with neither before the other;
// display_text_order does tell them apart. Both build their texts anew on each comparison, which
// counts when sorting many names.
bool lowercase_display_order(const NodeName& a, const NodeName& b) {
  return text::unicode_lowercase(a.display()) < text::unicode_lowercase(b.display());
}

bool display_text_order(const NodeName& a, const NodeName& b) { return a.display() < b.display(); }

// Must cover no more than what equality compares, so that equal names get equal hashes. It rests
// on std::hash, whose values may differ between runs or library builds, so the result is for use
// in memory and not for files.
std::size_t NodeName::hash_of(const Variant& value) {
  if (is_empty_user(value)) return kEmptyUserHash;
  // Starting from the kind's index gives a user and a tag of the same name different seeds.
  std::size_t seed = value.index();
  std::visit(Overloaded{
                 [&](const UserName& n) { mix(seed, text_hash(n.name)); },
                 [&](const TagName& n) { mix(seed, text_hash(n.name)); },
                 [&](const GroupName& n) {
                   mix(seed, text_hash(n.name));
                   mix(seed, text_hash(n.origin));
                 },
                 [&](const PolicyName& n) {
                   mix(seed, text_hash(n.name));
                   mix(seed, text_hash(n.origin));
                 },
                 [&](const AssetName& n) {
                   mix(seed, text_hash(n.connector));
                   // The added 1 keeps a missing type, mixed in as 0, apart from a type whose text
                   // happens to hash to 0.
                   mix(seed, n.asset_type ? 1 + text_hash(n.asset_type->value) : 0);
                   // The segment count goes in before the segments, so the path's length takes
                   // part in the hash as well as its texts.
                   mix(seed, n.path.segments.size());
                   for (const auto& s : n.path.segments) mix(seed, text_hash(s));
                 },
                 [&](const DefaultPolicyName& n) {
                   // The nested names bring their stored hashes.
                   mix(seed, n.root_node->hash());
                   mix(seed, text_hash(n.matching_path));
                   mix(seed, text_hash(n.target_type.value));
                   mix(seed, n.grantee->hash());
                 },
             },
             value);
  return seed;
}

}  // namespace corbel::core::model
