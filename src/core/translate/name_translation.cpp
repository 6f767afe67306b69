// Single names: a cual to its global asset name and back, and a global user, group, policy,
// tag or default-policy name to the local name one connector uses for it.

#include <string>
#include <utility>

#include "common/error.hpp"
#include "core/model/cual.hpp"
#include "core/translate/translator.hpp"

namespace corbel::core::translate {

using model::AssetName;
using model::AssetType;
using model::GroupName;
using model::TagName;
using model::cual::Cual;

NodeName Translator::cual_to_asset_name(Cual cual) const {
  std::string prefix = cual.prefix();
  const ConnectorNamespace* connector = cual_prefixes.connector_for(prefix);
  if (connector == nullptr) throw Error("unable to match cual prefix (" + prefix + ")");
  std::optional<AssetType> asset_type;
  if (auto type = cual.asset_type()) asset_type = AssetType{std::move(*type)};
  return NodeName::asset(*connector, std::move(asset_type), cual.path());
}

Cual Translator::asset_name_to_cual(const NodeName& name) const {
  const auto* asset = name.get_if<AssetName>();
  if (asset == nullptr) throw Error("cannot convert non-asset to cual");
  const CualPrefixMap::Prefix* prefix = cual_prefixes.prefix_for(asset->connector);
  if (prefix == nullptr) throw Error("unable to find cual prefix");

  // A connector registered without a prefix gives a text that starts with "/", which the parser
  // rejects as a relative cual.
  std::string text = prefix->value_or(std::string());
  text += '/';
  const auto& segments = asset->path.segments;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (i > 0) text += '/';
    text += model::cual::encode_cual_segment(segments[i]);
  }
  Cual cual_value(text);
  if (asset->asset_type) return cual_value.with_query("type=" + asset->asset_type->value);
  return cual_value;
}

std::string Translator::try_translate_node_name_to_local(
    const NodeName& name, const ConnectorNamespace& connector) const {
  // Users and policies are looked up in the connector's map; the other kinds carry their local
  // name themselves (a group's global name is its local name with the connector as origin).
  auto lookup = [&](const GlobalToLocalMap& maps, const char* missing_entry) {
    auto per_connector = maps.find(connector);
    if (per_connector == maps.end()) throw Error("unable to find connector for node translation");
    auto it = per_connector->second.find(name);
    if (it == per_connector->second.end()) throw Error(missing_entry);
    return it->second;
  };
  switch (name.kind()) {
    case model::NameKind::User:
      return lookup(global_to_local.users, "unable to find username for connection");
    case model::NameKind::Policy:
      return lookup(global_to_local.policies, "unable to find username for collection");
    case model::NameKind::Group:
      return name.get_if<GroupName>()->name;
    case model::NameKind::Tag:
      return name.get_if<TagName>()->name;
    case model::NameKind::DefaultPolicy:
      return std::string();
    case model::NameKind::Asset:
      break;
  }
  throw Error("cannot translate an asset to a local name");
}

std::string Translator::translate_node_name_to_local(const NodeName& name,
                                                     const ConnectorNamespace& connector) const {
  // The callers have tied the name to the connector already; should that guarantee break, the
  // command ends with the lookup's error rather than with a made-up name.
  return try_translate_node_name_to_local(name, connector);
}

}  // namespace corbel::core::translate
