#pragma once
// Manifest nodes as references to the Snowflake objects they build or read, located by the
// connector's relation cual.

#include "core/connectors/connector_data.hpp"
#include "dbt/model/relation_cual.hpp"
#include "dbt/read/manifest.hpp"

namespace corbel::dbt::read {

// The reference of one node: its own cual, the cuals of the relations built from it as
// `derived_to`, and for a model the metadata "enabled" = "true" / "false".
core::connectors::RawAssetReference to_raw_asset_reference(const model::RelationCual& cual_value,
                                                           const DbtNode& node,
                                                           const DbtProjectManifest& manifest);

}  // namespace corbel::dbt::read
