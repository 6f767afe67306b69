/*
 * Turns nodes, names, permissions and query results into the JSON of the explore answers. A node
 * is first copied into a NodeSummary and then written by to_json; summary_json joins the two
 * steps, and the list, path and tag builders all go through it, so a node looks the same wherever
 * it appears. Path answers can be built as a Json value or, with less repeated work, directly as
 * text, and both forms must stay alike.
 */
#include "explore/records.hpp"

#include <boost/uuid/uuid_io.hpp>
#include <unordered_map>

#include "core/graph/queries/reachability.hpp"
#include "core/graph/queries/tags.hpp"

namespace corbel::explore {

using namespace graph;
using namespace model;

namespace {

// The key that wraps a node's summary. DefaultPolicy leaves the switch and shares the final
// return, which gives the function a result on every path.
const char* kind_key(NodeKind kind) {
  switch (kind) {
    case NodeKind::Group:
      return "Group";
    case NodeKind::User:
      return "User";
    case NodeKind::Asset:
      return "Asset";
    case NodeKind::Tag:
      return "Tag";
    case NodeKind::Policy:
      return "Policy";
    case NodeKind::DefaultPolicy:
      break;
  }
  return "DefaultPolicy";
}

// Builds an object with a single key that names the variant: the key "User" with the value "ann"
// gives {"User":"ann"}.
Json tagged(const char* key, Json value) {
  Json out = Json::object();
  out[key] = std::move(value);
  return out;
}

// Starts as an array, so an empty set is written as [] and not as null.
Json connectors_json(const ConnectorSet& connectors) {
  Json out = Json::array();
  for (const auto& c : connectors) out.push_back(c);
  return out;
}

// A reader must expect two shapes: a plain string for the three fixed modes, and an object such as
// {"Other":"x"} for the rest, which keeps the mode's own text.
Json mode_json(const PermissionMode& mode) {
  switch (mode.kind) {
    case PermissionMode::Kind::Allow:
      return "Allow";
    case PermissionMode::Kind::Deny:
      return "Deny";
    case PermissionMode::Kind::None:
      return "None";
    case PermissionMode::Kind::Other:
      break;
  }
  return tagged("Other", mode.other);
}

}  // namespace

NodeSummary NodeSummary::from_node(const CorbelNode& node) {
  NodeSummary s;
  s.kind = node.kind();
  s.name = node.name();
  // Policies of both kinds leave the id unset, and to_json then omits the key.
  if (s.kind != NodeKind::Policy && s.kind != NodeKind::DefaultPolicy) s.id = node.id();
  // Every attribute type must have connectors, or this doesn't compile; the other fields are
  // copied just for the types that have them and keep their defaults elsewhere.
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

// The kind decides which keys exist: asset_type for assets, the description and pass-through flags
// for tags. A missing id drops its key, whereas a tag without a description keeps the key with
// null.
Json NodeSummary::to_json() const {
  Json fields = Json::object();
  fields["name"] = name_json(name);
  if (id) fields["id"] = boost::uuids::to_string(*id);
  if (kind == NodeKind::Asset) fields["asset_type"] = asset_type.value;
  if (kind == NodeKind::Tag) {
    fields["description"] = description ? Json(*description) : Json(nullptr);
    fields["pass_through_hierarchy"] = pass_through_hierarchy;
    fields["pass_through_lineage"] = pass_through_lineage;
  }
  fields["connectors"] = connectors_json(connectors);
  return tagged(kind_key(kind), std::move(fields));
}

// Chooses the form by the name's type at compile time. Users and tags carry a bare string, the
// others an object of fields.
Json name_json(const NodeName& name) {
  return std::visit(
      [](const auto& n) -> Json {
        using N = std::decay_t<decltype(n)>;
        if constexpr (std::is_same_v<N, UserName>) {
          return tagged("User", n.name);
        } else if constexpr (std::is_same_v<N, GroupName>) {
          return tagged("Group", Json{{"name", n.name}, {"origin", n.origin}});
        } else if constexpr (std::is_same_v<N, AssetName>) {
          Json fields = Json::object();
          fields["connector"] = n.connector;
          // A name without an asset type still has the key, with null.
          fields["asset_type"] = n.asset_type ? Json(n.asset_type->value) : Json(nullptr);
          fields["path"] = n.path.segments;
          return tagged("Asset", std::move(fields));
        } else if constexpr (std::is_same_v<N, PolicyName>) {
          return tagged("Policy", Json{{"name", n.name}, {"origin", n.origin}});
        } else if constexpr (std::is_same_v<N, TagName>) {
          return tagged("Tag", n.name);
        } else {
          // The remaining case is a default policy's name, which contains two further names. Each
          // is written by a recursive call, so both pointers must be set.
          Json fields = Json::object();
          fields["root_node"] = name_json(*n.root_node);
          fields["matching_path"] = n.matching_path;
          fields["target_type"] = n.target_type.value;
          fields["grantee"] = name_json(*n.grantee);
          return tagged("DefaultPolicy", std::move(fields));
        }
      },
      name.variant());
}

Json permission_json(const EffectivePermission& permission) {
  Json out = Json::object();
  out["privilege"] = permission.privilege;
  out["mode"] = mode_json(permission.mode);
  out["reasons"] = permission.reasons;
  return out;
}

Json permissions_json(const EffectivePermissionSet& permissions) {
  Json out = Json::array();
  for (const auto& p : permissions) out.push_back(permission_json(p));
  return out;
}

// The index must belong to this graph; it is used without a check.
Json summary_json(const AccessGraph& g, NodeIndex index) {
  return NodeSummary::from_node(g.graph()[index]).to_json();
}

// Keeps the order and any repeats of the input, which the path lists rely on.
Json summaries_json(const AccessGraph& g, const std::vector<NodeIndex>& indices) {
  Json out = Json::array();
  for (NodeIndex i : indices) out.push_back(summary_json(g, i));
  return out;
}

// Every node on every path is summarised in full, so a node on ten paths is built ten times.
Json node_with_paths_json(const AccessGraph& g, NodeIndex node, const queries::PathSet& paths) {
  Json out = Json::object();
  out["node"] = summary_json(g, node);
  Json list = Json::array();
  for (const queries::NodePath& path : paths) list.push_back(summaries_json(g, path));
  out["paths"] = std::move(list);
  return out;
}

Json node_with_privileges_json(const AccessGraph& g, NodeIndex node,
                               const EffectivePermissionSet& privileges) {
  Json out = Json::object();
  out["node"] = summary_json(g, node);
  out["privileges"] = permissions_json(privileges);
  return out;
}

Json node_with_associations_json(const AccessGraph& g, NodeIndex node,
                                 const std::vector<NodeIndex>& associated) {
  Json out = Json::object();
  out["node"] = summary_json(g, node);
  out["associations"] = summaries_json(g, associated);
  return out;
}

// The three ways a tag can apply stay in separate lists and are not merged.
Json asset_tags_json(const AccessGraph& g, const queries::TagsForAsset& tags) {
  Json out = Json::object();
  out["direct"] = summaries_json(g, tags.direct);
  out["via_lineage"] = summaries_json(g, tags.via_lineage);
  out["via_hierarchy"] = summaries_json(g, tags.via_hierarchy);
  return out;
}

Json nodes_with_paths_json(const AccessGraph& g,
                           const std::map<NodeIndex, queries::PathSet>& found) {
  Json out = Json::array();
  for (const auto& [node, paths] : found) out.push_back(node_with_paths_json(g, node, paths));
  return out;
}

// Writes the same structure as nodes_with_paths_json without building the whole tree. With A and B
// as summaries, node B with the single path A, B gives [{"node":B,"paths":[[A,B]]}]; an empty map
// gives [].
std::string nodes_with_paths_text(const AccessGraph& g,
                                  const std::map<NodeIndex, queries::PathSet>& found) {
  std::unordered_map<NodeIndex, std::string> summaries;
  auto summary = [&](NodeIndex i) -> const std::string& {
    // Builds a node's text on first use and reuses it afterwards. References into an unordered_map
    // survive later insertions, so the returned one stays valid.
    auto [it, fresh] = summaries.try_emplace(i);
    if (fresh) it->second = compact(summary_json(g, i));
    return it->second;
  };
  std::string out = "[";
  for (auto entry = found.begin(); entry != found.end(); ++entry) {
    if (entry != found.begin()) out += ',';
    out += R"({"node":)";
    out += summary(entry->first);
    out += R"(,"paths":[)";
    for (auto path = entry->second.begin(); path != entry->second.end(); ++path) {
      if (path != entry->second.begin()) out += ',';
      out += '[';
      for (std::size_t i = 0; i < path->size(); ++i) {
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

// No indentation, and non-ASCII text stays as UTF-8. Invalid UTF-8 is replaced by U+FFFD; the
// default handler would throw, and one badly encoded name would then cost the whole answer.
std::string compact(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace corbel::explore
