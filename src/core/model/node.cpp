#include "core/model/node.hpp"

#include <boost/uuid/uuid_io.hpp>

#include "common/error.hpp"
#include "core/model/debug_form.hpp"

namespace corbel::core::model {

namespace {

using debug_form::quote_text;

std::string id_debug(const NodeId& id) { return boost::uuids::to_string(id); }
std::string flag_debug(bool b) { return b ? "true" : "false"; }
std::string optional_text_debug(const std::optional<std::string>& s) {
  return debug_form::optional_of(s ? std::optional<std::string>(quote_text(*s)) : std::nullopt);
}
std::string node_asset_type_debug(const AssetType& t) {
  return "AssetType(" + quote_text(t.value) + ")";
}

std::string identifiers_debug(const std::set<UserIdentifier>& ids) {
  return debug_form::joined(ids, '{', '}', [](const UserIdentifier& i) { return i.debug(); });
}

// Runs one field's merge rule under the field's context label (none when `label` is null).
template <class F>
auto field(const char* label, F&& rule) {
  if (label == nullptr) return rule();
  return with_context(label, std::forward<F>(rule));
}

template <class T, class D>
T must_match(const T& existing, const T& incoming, D&& debug) {
  if (!(existing == incoming)) {
    throw Error("unable to merge: fields don't match: " + debug(existing) + ", " + debug(incoming));
  }
  return existing;
}

NodeName name_must_match(const NodeName& a, const NodeName& b) {
  return must_match(a, b, [](const NodeName& n) { return n.debug(); });
}

bool flag_must_match(bool a, bool b) { return must_match(a, b, flag_debug); }

Metadata metadata_merge(const Metadata& existing, const Metadata& incoming) {
  for (const auto& [key, value] : incoming) {
    auto it = existing.find(key);
    if (it != existing.end() && it->second != value) {
      throw Error("unable to merge: conflicting data on key " + key + ": " + it->second + ", " +
                  value);
    }
  }
  Metadata out = existing;
  out.insert(incoming.begin(), incoming.end());
  return out;
}

template <class Set>
Set set_union(const Set& a, const Set& b) {
  Set out = a;
  out.insert(b.begin(), b.end());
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
      break;
  }
  return "Unknown";
}

UserAttributes UserAttributes::new_user(const NodeName& name,
                                        const std::set<UserIdentifier>& identifiers,
                                        const Metadata& metadata,
                                        const std::optional<ConnectorNamespace>& connector) {
  UserAttributes out{name, node_id_for(name), identifiers, metadata, {}};
  if (connector) out.connectors.insert(*connector);
  return out;
}

std::string UserAttributes::debug() const {
  return "UserAttributes { name: " + name.debug() + ", id: " + id_debug(id) +
         ", identifiers: " + identifiers_debug(identifiers) +
         ", metadata: " + debug_form::text_map(metadata) +
         ", connectors: " + debug_form::connector_set(connectors) + " }";
}

std::string GroupAttributes::debug() const {
  return "GroupAttributes { name: " + name.debug() + ", id: " + id_debug(id) +
         ", metadata: " + debug_form::text_map(metadata) +
         ", connectors: " + debug_form::connector_set(connectors) + " }";
}

std::string AssetAttributes::debug() const {
  return "AssetAttributes { name: " + name.debug() + ", id: " + id_debug(id) +
         ", asset_type: " + node_asset_type_debug(asset_type) +
         ", metadata: " + debug_form::text_map(metadata) +
         ", connectors: " + debug_form::connector_set(connectors) + " }";
}

std::string TagAttributes::debug() const {
  return "TagAttributes { name: " + name.debug() + ", id: " + id_debug(id) +
         ", description: " + optional_text_debug(description) +
         ", value: " + optional_text_debug(value) +
         ", pass_through_hierarchy: " + flag_debug(pass_through_hierarchy) +
         ", pass_through_lineage: " + flag_debug(pass_through_lineage) +
         ", connectors: " + debug_form::connector_set(connectors) + " }";
}

std::string PolicyAttributes::debug() const {
  return "PolicyAttributes { name: " + name.debug() + ", id: " + id_debug(id) +
         ", privileges: " + debug_form::text_set(privileges) +
         ", pass_through_hierarchy: " + flag_debug(pass_through_hierarchy) +
         ", pass_through_lineage: " + flag_debug(pass_through_lineage) +
         ", connectors: " + debug_form::connector_set(connectors) + " }";
}

std::string DefaultPolicyAttributes::debug() const {
  return "DefaultPolicyAttributes { name: " + name.debug() + ", id: " + id_debug(id) +
         ", privileges: " + debug_form::text_set(privileges) +
         ", matching_path: " + quote_text(matching_path) +
         ", metadata: " + debug_form::text_map(metadata) +
         ", target_type: " + node_asset_type_debug(target_type) +
         ", connectors: " + debug_form::connector_set(connectors) + " }";
}

const NodeName& CorbelNode::name() const {
  return std::visit([](const auto& a) -> const NodeName& { return a.name; }, value_);
}

const NodeId& CorbelNode::id() const {
  return std::visit([](const auto& a) -> const NodeId& { return a.id; }, value_);
}

std::string CorbelNode::debug() const {
  static constexpr const char* kNames[] = {"Group", "User",   "Asset",
                                           "Tag",   "Policy", "DefaultPolicy"};
  std::string inner = std::visit([](const auto& a) { return a.debug(); }, value_);
  return std::string(kNames[value_.index()]) + "(" + inner + ")";
}

ConnectorSet CorbelNode::get_node_connectors() const {
  if (kind() == NodeKind::Tag) return {};
  return std::visit([](const auto& a) { return a.connectors; }, value_);
}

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
  switch (existing.kind()) {
    case NodeKind::Group: {
      const auto& e = std::get<GroupAttributes>(existing.value_);
      const auto& i = std::get<GroupAttributes>(incoming.value_);
      GroupAttributes out = e;
      out.name =
          field("field: GroupAttributes.name", [&] { return name_must_match(e.name, i.name); });
      out.metadata = field("field: GroupAttributes.metadata",
                           [&] { return metadata_merge(e.metadata, i.metadata); });
      out.connectors = set_union(e.connectors, i.connectors);
      return out;
    }
    case NodeKind::User: {
      const auto& e = std::get<UserAttributes>(existing.value_);
      const auto& i = std::get<UserAttributes>(incoming.value_);
      UserAttributes out = e;
      out.name =
          field("field: UserAttributes.name", [&] { return name_must_match(e.name, i.name); });
      out.identifiers = set_union(e.identifiers, i.identifiers);
      out.metadata = field("field: UserAttributes.metadata",
                           [&] { return metadata_merge(e.metadata, i.metadata); });
      out.connectors = set_union(e.connectors, i.connectors);
      return out;
    }
    case NodeKind::Asset: {
      const auto& e = std::get<AssetAttributes>(existing.value_);
      const auto& i = std::get<AssetAttributes>(incoming.value_);
      AssetAttributes out = e;
      out.name = field(nullptr, [&] { return name_must_match(e.name, i.name); });
      out.metadata = field("field: AssetAttributes.metadata",
                           [&] { return metadata_merge(e.metadata, i.metadata); });
      out.connectors = set_union(e.connectors, i.connectors);
      return out;
    }
    case NodeKind::Tag: {
      const auto& e = std::get<TagAttributes>(existing.value_);
      const auto& i = std::get<TagAttributes>(incoming.value_);
      TagAttributes out = e;
      out.name =
          field("field: TagAttributes.name", [&] { return name_must_match(e.name, i.name); });
      out.description = field("field: TagAttributes.description", [&] {
        return must_match(e.description, i.description, optional_text_debug);
      });
      out.value = field("field: TagAttributes.value",
                        [&] { return must_match(e.value, i.value, optional_text_debug); });
      out.pass_through_hierarchy = field("field: TagAttributes.pass_through_hierarchy", [&] {
        return flag_must_match(e.pass_through_hierarchy, i.pass_through_hierarchy);
      });
      out.pass_through_lineage = field("field: TagAttributes.pass_through_lineage", [&] {
        return flag_must_match(e.pass_through_lineage, i.pass_through_lineage);
      });
      out.connectors = set_union(e.connectors, i.connectors);
      return out;
    }
    case NodeKind::Policy: {
      const auto& e = std::get<PolicyAttributes>(existing.value_);
      const auto& i = std::get<PolicyAttributes>(incoming.value_);
      PolicyAttributes out = e;
      out.name =
          field("field: PolicyAttributes.name", [&] { return name_must_match(e.name, i.name); });
      out.privileges = field("field: PolicyAttributes.privileges", [&] {
        return must_match(e.privileges, i.privileges,
                          [](const auto& s) { return debug_form::text_set(s); });
      });
      out.pass_through_hierarchy = field("field: PolicyAttributes.pass_through_hierarchy", [&] {
        return flag_must_match(e.pass_through_hierarchy, i.pass_through_hierarchy);
      });
      out.pass_through_lineage = field("field: PolicyAttributes.pass_through_lineage", [&] {
        return flag_must_match(e.pass_through_lineage, i.pass_through_lineage);
      });
      out.connectors = set_union(e.connectors, i.connectors);
      return out;
    }
    case NodeKind::DefaultPolicy:
      break;
  }
  throw Error("Unable to merge nodes of different types: " + existing.debug() + ", " +
              incoming.debug());
}

}  // namespace corbel::core::model
