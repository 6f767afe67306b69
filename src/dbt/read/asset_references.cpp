/*
 * Builds one node's reference by looking up what is built from it in the manifest and writing both
 * ends as cuals through the same `RelationCual`.
 */
#include "dbt/read/asset_references.hpp"

#include <utility>

namespace corbel::dbt::read {

core::connectors::RawAssetReference to_raw_asset_reference(const model::RelationCual& cual_value,
                                                           const DbtNode& node,
                                                           const DbtProjectManifest& manifest) {
  core::connectors::CualTextSet derived_to;
  if (auto dependencies = manifest.get_dependencies(node.relation_name)) {
    // `cual_for_node` throws for a name outside the node map, so one such dependency fails the
    // whole reference.
    for (const auto& dependency : *dependencies) {
      derived_to.insert(manifest.cual_for_node(dependency, cual_value).to_string());
    }
  }
  core::connectors::RawAssetReference reference{
      .cual = cual_value.cual_from_relation_name(node.relation_name)};
  if (node.kind == DbtNode::Kind::Model) {
    reference.metadata.emplace("enabled", node.enabled ? "true" : "false");
  }
  reference.derived_to = std::move(derived_to);
  return reference;
}

}  // namespace corbel::dbt::read
