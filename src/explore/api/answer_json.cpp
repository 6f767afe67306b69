/*
 * Turns graph nodes, paths, permissions and tags into the JSON of the explore answers. Graph data
 * is first copied into small records whose field tables pair JSON keys with members, and a generic
 * writer turns these into JSON. NodeSummary is the common piece: from_node reads a node, to_json
 * picks the record for its kind, and the *_json functions combine summaries into larger answers.
 * Names and summaries are variants whose position selects the key, so the order of alternatives
 * and key tables must agree. nodes_with_paths_text builds one of these answers directly as text.
 */
#include "explore/api/answer_json.hpp"

#include <array>
#include <boost/uuid/uuid_io.hpp>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>

#include "common/fields/fields.hpp"
#include "common/fields/json_writer.hpp"

namespace corbel::explore {

using core::graph::AccessGraph;
using core::graph::queries::NodePath;
using core::graph::queries::PathSet;
using core::graph::queries::TagsForAsset;
using core::model::AssetAttributes;
using core::model::AssetName;
using core::model::ConnectorSet;
using core::model::CorbelNode;
using core::model::EffectivePermission;
using core::model::EffectivePermissionSet;
using core::model::GroupName;
using core::model::NodeIndex;
using core::model::NodeKind;
using core::model::NodeName;
using core::model::PermissionMode;
using core::model::PolicyName;
using core::model::TagAttributes;
using core::model::TagName;
using core::model::UserName;

namespace {

// The answers' records, written by their field tables (common/fields/json_writer.hpp). Names,
// node summaries and modes are externally tagged: an object with one key naming the variant.

// A node name, as {"User": "alice"}, {"Group": {"name": ..., "origin": ...}} and so on.
struct ExploreNameCodec {
  // Only declared here: the field table of default policy names below needs this codec, while the
  // definition needs the variant that contains that record.
  Json write(const model::NodeName& name) const;
};

// A group's or a policy's name.
struct ExploreNameInConnector {
  std::string name{};
  std::string origin{};
};

// The unused type_identity argument lets the overload be chosen by record type without an
// instance. A member missing from such a table is missing from the JSON.
constexpr auto record_fields(std::type_identity<ExploreNameInConnector>) {
  using N = ExploreNameInConnector;
  return fields::fields("struct NameInConnector", fields::field("name", &N::name),
                        fields::field("origin", &N::origin));
}

struct ExploreAssetName {
  std::string connector{};
  std::optional<std::string> asset_type{};
  std::vector<std::string> path{};
};

constexpr auto record_fields(std::type_identity<ExploreAssetName>) {
  using N = ExploreAssetName;
  return fields::fields("struct AssetName", fields::field("connector", &N::connector),
                        fields::field("asset_type", &N::asset_type),
                        fields::field("path", &N::path));
}

// A default policy is named by two other nodes, so this record holds whole names.
struct ExploreDefaultPolicyName {
  model::NodeName root_node{};
  std::string matching_path{};
  std::string target_type{};
  model::NodeName grantee{};
};

// root_node and grantee go through ExploreNameCodec again, which nests a tagged name object inside
// this one.
constexpr auto record_fields(std::type_identity<ExploreDefaultPolicyName>) {
  using N = ExploreDefaultPolicyName;
  return fields::fields("struct DefaultPolicyName",
                        fields::field("root_node", &N::root_node, ExploreNameCodec{}),
                        fields::field("matching_path", &N::matching_path),
                        fields::field("target_type", &N::target_type),
                        fields::field("grantee", &N::grantee, ExploreNameCodec{}));
}

// In the order of NodeName's alternatives.
using ExploreNameRecord =
    std::variant<std::string, ExploreNameInConnector, ExploreAssetName, ExploreNameInConnector,
                 std::string, ExploreDefaultPolicyName>;
// Parallel to ExploreNameRecord: alternative 3 is written under "Policy", for example. Reordering
// one means reordering the other and the emplace indices in ExploreNameCodec::write.
constexpr std::array<std::string_view, 6> kExploreNameKeys = {"User",   "Group", "Asset",
                                                              "Policy", "Tag",   "DefaultPolicy"};
constexpr fields::Tagged kExploreNameTags{"enum NodeName", kExploreNameKeys};

Json ExploreNameCodec::write(const model::NodeName& name) const {
  // Starts out as alternative 0; the visit below then replaces it according to the name's real
  // type.
  ExploreNameRecord out{};
  // Alternatives are set by index, not by type, because types repeat: std::string is both User (0)
  // and Tag (4), and ExploreNameInConnector is both Group (1) and Policy (3). The index alone
  // tells them apart and decides the key.
  std::visit(
      [&](const auto& n) {
        using N = std::decay_t<decltype(n)>;
        if constexpr (std::is_same_v<N, model::UserName>) {
          out.emplace<0>(n.name);
        } else if constexpr (std::is_same_v<N, model::GroupName>) {
          out.emplace<1>(ExploreNameInConnector{.name = n.name, .origin = n.origin});
        } else if constexpr (std::is_same_v<N, model::AssetName>) {
          out.emplace<2>(ExploreAssetName{
              .connector = n.connector,
              .asset_type = n.asset_type ? std::optional(n.asset_type->value) : std::nullopt,
              .path = n.path.segments});
        } else if constexpr (std::is_same_v<N, model::PolicyName>) {
          out.emplace<3>(ExploreNameInConnector{.name = n.name, .origin = n.origin});
        } else if constexpr (std::is_same_v<N, model::TagName>) {
          out.emplace<4>(n.name);
        } else {
          // Takes what remains, the default policy name. Both node names are held indirectly and
          // must be set, since they are dereferenced here and copied into the record.
          out.emplace<5>(ExploreDefaultPolicyName{.root_node = *n.root_node,
                                                  .matching_path = n.matching_path,
                                                  .target_type = n.target_type.value,
                                                  .grantee = *n.grantee});
        }
      },
      name.variant());
  return fields::json::write_field_value(out, kExploreNameTags);
}

// The fields of a node summary. Every kind has the name and the connectors; the id is left out
// where a summary has none (policies and default policies).
struct ExploreSummaryFields {
  model::NodeName name{};
  std::optional<std::string> id{};
  model::ConnectorSet connectors{};
};

// omit_default drops the "id" key altogether when there is no id.
constexpr auto record_fields(std::type_identity<ExploreSummaryFields>) {
  using S = ExploreSummaryFields;
  return fields::fields("struct NodeSummary", fields::field("name", &S::name, ExploreNameCodec{}),
                        fields::omit_default(fields::optional_field("id", &S::id)),
                        fields::field("connectors", &S::connectors));
}

struct ExploreAssetSummaryFields {
  model::NodeName name{};
  std::optional<std::string> id{};
  std::string asset_type{};
  model::ConnectorSet connectors{};
};

constexpr auto record_fields(std::type_identity<ExploreAssetSummaryFields>) {
  using S = ExploreAssetSummaryFields;
  return fields::fields("struct AssetSummary", fields::field("name", &S::name, ExploreNameCodec{}),
                        fields::omit_default(fields::optional_field("id", &S::id)),
                        fields::field("asset_type", &S::asset_type),
                        fields::field("connectors", &S::connectors));
}

// Only the id is wrapped in omit_default in the table below; the description and both flags are
// listed as ordinary fields.
struct ExploreTagSummaryFields {
  model::NodeName name{};
  std::optional<std::string> id{};
  std::optional<std::string> description{};
  bool pass_through_hierarchy = false;
  bool pass_through_lineage = false;
  model::ConnectorSet connectors{};
};

constexpr auto record_fields(std::type_identity<ExploreTagSummaryFields>) {
  using S = ExploreTagSummaryFields;
  using fields::field;
  return fields::fields("struct TagSummary", field("name", &S::name, ExploreNameCodec{}),
                        fields::omit_default(fields::optional_field("id", &S::id)),
                        field("description", &S::description),
                        field("pass_through_hierarchy", &S::pass_through_hierarchy),
                        field("pass_through_lineage", &S::pass_through_lineage),
                        field("connectors", &S::connectors));
}

// In the order of NodeKind.
using ExploreSummaryRecord =
    std::variant<ExploreSummaryFields, ExploreSummaryFields, ExploreAssetSummaryFields,
                 ExploreTagSummaryFields, ExploreSummaryFields, ExploreSummaryFields>;
// Not the order of kExploreNameKeys: here Group comes before User and Tag before Policy. The two
// tables cannot be exchanged, although they hold the same six words.
constexpr std::array<std::string_view, 6> kExploreKindKeys = {"Group", "User",   "Asset",
                                                              "Tag",   "Policy", "DefaultPolicy"};
constexpr fields::Tagged kExploreKindTags{"enum NodeSummary", kExploreKindKeys};

// "Allow", "Deny", "None", or {"Other": "<text>"}.
struct ExploreModeCodec {
  // The three fixed modes become plain strings; only Other needs an object, because it carries
  // text. A mode of kind Other with the text "x" gives {"Other": "x"}.
  Json write(const model::PermissionMode& mode) const {
    switch (mode.kind) {
      case model::PermissionMode::Kind::Allow:
        return "Allow";
      case model::PermissionMode::Kind::Deny:
        return "Deny";
      case model::PermissionMode::Kind::None:
        return "None";
      case model::PermissionMode::Kind::Other:
        break;
    }
    Json out = Json::object();
    fields::json::append_member(out, "Other", mode.other);
    return out;
  }
};

// A copy of the model's permission, so that the field table can give `mode` its own codec.
struct ExplorePermission {
  std::string privilege{};
  model::PermissionMode mode{};
  std::vector<std::string> reasons{};
};

constexpr auto record_fields(std::type_identity<ExplorePermission>) {
  using P = ExplorePermission;
  return fields::fields("struct EffectivePermission", fields::field("privilege", &P::privilege),
                        fields::field("mode", &P::mode, ExploreModeCodec{}),
                        fields::field("reasons", &P::reasons));
}

// Keeps the iteration order of the set, so the answer lists privileges in that order.
std::vector<ExplorePermission> explore_permissions(
    const model::EffectivePermissionSet& permissions) {
  std::vector<ExplorePermission> out{};
  out.reserve(permissions.size());
  for (const model::EffectivePermission& p : permissions) {
    out.push_back({.privilege = p.privilege, .mode = p.mode, .reasons = p.reasons});
  }
  return out;
}

// The summaries of the nodes at `indices`, plain or typed node indices, in their order.
template <class Indices>
std::vector<NodeSummary> explore_summaries(const graph::AccessGraph& g, const Indices& indices) {
  std::vector<NodeSummary> out{};
  out.reserve(indices.size());
  for (const auto& i : indices) {
    // Typed indices wrap the plain one in `index`, and the graph is read by the plain one. The
    // branch is settled at compile time, so one function serves node lists, paths and tag lists.
    if constexpr (std::is_same_v<std::decay_t<decltype(i)>, model::NodeIndex>) {
      out.push_back(NodeSummary::from_node(g.graph()[i]));
    } else {
      out.push_back(NodeSummary::from_node(g.graph()[i.index]));
    }
  }
  return out;
}

// The outer list has one entry per path, the inner one the nodes along it.
struct ExploreNodeWithPaths {
  NodeSummary node{};
  std::vector<std::vector<NodeSummary>> paths{};
};

constexpr auto record_fields(std::type_identity<ExploreNodeWithPaths>) {
  using N = ExploreNodeWithPaths;
  return fields::fields("struct NodeWithPaths", fields::field("node", &N::node),
                        fields::field("paths", &N::paths));
}

struct ExploreNodeWithPrivileges {
  NodeSummary node{};
  std::vector<ExplorePermission> privileges{};
};

constexpr auto record_fields(std::type_identity<ExploreNodeWithPrivileges>) {
  using N = ExploreNodeWithPrivileges;
  return fields::fields("struct NodeWithPrivileges", fields::field("node", &N::node),
                        fields::field("privileges", &N::privileges));
}

struct ExploreNodeWithAssociations {
  NodeSummary node{};
  std::vector<NodeSummary> associations{};
};

constexpr auto record_fields(std::type_identity<ExploreNodeWithAssociations>) {
  using N = ExploreNodeWithAssociations;
  return fields::fields("struct NodeWithAssociations", fields::field("node", &N::node),
                        fields::field("associations", &N::associations));
}

// The three lists are written separately and not compared, so a tag found in more than one way is
// not merged here.
struct ExploreAssetTags {
  std::vector<NodeSummary> direct{};
  std::vector<NodeSummary> via_lineage{};
  std::vector<NodeSummary> via_hierarchy{};
};

constexpr auto record_fields(std::type_identity<ExploreAssetTags>) {
  using T = ExploreAssetTags;
  return fields::fields("struct AssetTags", fields::field("direct", &T::direct),
                        fields::field("via_lineage", &T::via_lineage),
                        fields::field("via_hierarchy", &T::via_hierarchy));
}

}  // namespace

NodeSummary NodeSummary::from_node(const CorbelNode& node) {
  NodeSummary s{};
  s.kind = node.kind();
  s.name = node.name();
  // Policies and default policies keep an empty id, which later leaves the key out of their JSON.
  if (s.kind != NodeKind::Policy && s.kind != NodeKind::DefaultPolicy) s.id = node.id();
  // Every kind of attributes has connectors; the asset and tag members are filled only for their
  // own kind and otherwise keep their defaults. `kind` tells a reader which of them mean anything.
  std::visit(
      [&](const auto& a) {
        using A = std::decay_t<decltype(a)>;
        s.connectors = a.connectors;
        if constexpr (std::is_same_v<A, AssetAttributes>) s.asset_type = a.asset_type;
        if constexpr (std::is_same_v<A, TagAttributes>) {
          s.description = a.description;
          s.pass_through_hierarchy = a.pass_through_hierarchy;
          s.pass_through_lineage = a.pass_through_lineage;
        }
      },
      node.variant());
  return s;
}

Json NodeSummary::to_json() const {
  std::optional<std::string> id_text{};
  if (id) id_text = boost::uuids::to_string(*id);
  // The alternative chosen below must have the index of the node's kind, since that index selects
  // the key in kExploreKindKeys.
  ExploreSummaryRecord out{};
  switch (kind) {
    case model::NodeKind::Asset:
      out.emplace<2>(ExploreAssetSummaryFields{
          .name = name, .id = id_text, .asset_type = asset_type.value, .connectors = connectors});
      break;
    case model::NodeKind::Tag:
      out.emplace<3>(ExploreTagSummaryFields{.name = name,
                                             .id = id_text,
                                             .description = description,
                                             .pass_through_hierarchy = pass_through_hierarchy,
                                             .pass_through_lineage = pass_through_lineage,
                                             .connectors = connectors});
      break;
    case model::NodeKind::Group:
    case model::NodeKind::User:
    case model::NodeKind::Policy:
    case model::NodeKind::DefaultPolicy: {
      ExploreSummaryFields fields{.name = name, .id = id_text, .connectors = connectors};
      // emplace needs its index at compile time, but `kind` is known only at run time, so the fold
      // tries 0, 1, 4 and 5 in turn and stops at the match. For User (1), index 0 fails and
      // emplace<1> runs, giving the key "User". Indices 2 and 3 are absent because assets and tags
      // have records of their own.
      [&]<std::size_t... I>(std::index_sequence<I...>) {
        (void)((static_cast<std::size_t>(kind) == I ? (out.emplace<I>(fields), true) : false) ||
               ...);
      }
      (std::index_sequence<0, 1, 4, 5>{});
      break;
    }
  }
  return fields::json::write_field_value(out, kExploreKindTags);
}

// Free-function form of to_json, so that generic writing code can handle a summary without calling
// a member.
Json write_json_value(const NodeSummary& summary) { return summary.to_json(); }

// Gives code outside this file a way to the codec, which the unnamed namespace hides.
Json TEST_name_json(const model::NodeName& name) { return ExploreNameCodec{}.write(name); }

// Fills the same record as explore_permissions does, for a single permission.
Json TEST_permission_json(const model::EffectivePermission& permission) {
  return fields::json::write_record(ExplorePermission{
      .privilege = permission.privilege, .mode = permission.mode, .reasons = permission.reasons});
}

Json summary_json(const graph::AccessGraph& g, model::NodeIndex index) {
  return NodeSummary::from_node(g.graph()[index]).to_json();
}

// The array follows the order of `indices`, and a repeated index is written again.
Json summaries_json(const graph::AccessGraph& g, const std::vector<model::NodeIndex>& indices) {
  return fields::json::write_value(explore_summaries(g, indices));
}

Json node_with_paths_json(const graph::AccessGraph& g, model::NodeIndex node,
                          const graph::queries::PathSet& paths) {
  ExploreNodeWithPaths out{.node = NodeSummary::from_node(g.graph()[node]), .paths = {}};
  // An empty path set leaves "paths" an empty array; the node itself is still written.
  for (const graph::queries::NodePath& path : paths)
    out.paths.push_back(explore_summaries(g, path));
  return fields::json::write_record(out);
}

Json node_with_privileges_json(const graph::AccessGraph& g, model::NodeIndex node,
                               const model::EffectivePermissionSet& privileges) {
  // The privileges are copied into records first, because the model's own type has no field table
  // here.
  return fields::json::write_record(
      ExploreNodeWithPrivileges{.node = NodeSummary::from_node(g.graph()[node]),
                                .privileges = explore_permissions(privileges)});
}

Json node_with_associations_json(const graph::AccessGraph& g, model::NodeIndex node,
                                 const std::vector<model::NodeIndex>& associated) {
  return fields::json::write_record(
      ExploreNodeWithAssociations{.node = NodeSummary::from_node(g.graph()[node]),
                                  .associations = explore_summaries(g, associated)});
}

Json asset_tags_json(const graph::AccessGraph& g, const graph::queries::TagsForAsset& tags) {
  return fields::json::write_record(
      ExploreAssetTags{.direct = explore_summaries(g, tags.direct),
                       .via_lineage = explore_summaries(g, tags.via_lineage),
                       .via_hierarchy = explore_summaries(g, tags.via_hierarchy)});
}

Json nodes_with_paths_json(const graph::AccessGraph& g,
                           const std::map<model::NodeIndex, graph::queries::PathSet>& found) {
  Json out = Json::array();
  // Entries come out in ascending node index, the order of the map, so equal input gives the same
  // array order.
  for (const auto& [node, paths] : found) out.push_back(node_with_paths_json(g, node, paths));
  return out;
}
// Writes the structure of nodes_with_paths_json without building a Json tree for the whole answer.
// Paths tend to share nodes, so each node's summary is serialized once and its text reused. One
// node S3 with the path S3, S5 gives [{"node":S3,"paths":[[S3,S5]]}], and an empty map gives [].
std::string nodes_with_paths_text(const AccessGraph& g, const std::map<NodeIndex, PathSet>& found) {
  std::unordered_map<NodeIndex, std::string> summaries{};
  // Returning a reference avoids copying the text at each use. It stays valid while the cache
  // grows, since unordered_map does not move its elements on a rehash.
  auto summary = [&](NodeIndex i) -> const std::string& {
    // try_emplace finds or inserts in one lookup; `fresh` is true only the first time an index is
    // seen, so only then is the summary built.
    auto [it, fresh] = summaries.try_emplace(i);
    if (fresh) it->second = compact(summary_json(g, i));
    return it->second;
  };
  std::string out = "[";
  for (auto entry = found.begin(); entry != found.end(); ++entry) {
    if (entry != found.begin()) out += ',';
    // The keys must match those in the field table of ExploreNodeWithPaths, since no table is
    // consulted here.
    out += R"({"node":)";
    out += summary(entry->first);
    out += R"(,"paths":[)";
    for (auto path = entry->second.begin(); path != entry->second.end(); ++path) {
      if (path != entry->second.begin()) out += ',';
      out += '[';
      for (std::size_t i = 0; i < path->size(); ++i) {
        // The comma goes before every element but the first, as for paths and entries above, so no
        // trailing comma has to be removed.
        if (i != 0) out += ',';
        out += summary((*path)[i]);
      }
      out += ']';
    }
    out += "]}";
  }
  out += ']';
  return out;
}

std::string compact(const Json& value) {
  // An indent of -1 keeps the text on one line, and false leaves non-ASCII characters unescaped.
  // With the replace handler, invalid UTF-8 in a name becomes the replacement character; the
  // default handler would throw and lose the whole answer.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace corbel::explore
