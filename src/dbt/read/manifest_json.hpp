#pragma once
// The parts of a dbt manifest (`target/manifest.json`) the connector uses, read with a streaming
// reader that keeps only these fields, so a large manifest never needs a full document tree.
//
// The reader's rules: in a record object (the document, a node, a source, a node's config) a key
// given twice is an error, and so is a missing required key; a record given as a JSON array
// takes its fields in declaration order. In "nodes", "sources" and "child_map" a unique id given
// twice keeps its last value. Every other key, at any level, is skipped unread.

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace corbel::dbt::read {

struct DbtManifestConfig {
  bool enabled = false;
  // None when the node's config leaves it out (a node that dbt does not build, or an older or
  // hand-written manifest).
  std::optional<std::string> materialized;
  bool operator==(const DbtManifestConfig&) const = default;
};

struct DbtManifestNode {
  std::string unique_id;
  std::optional<std::string> relation_name;
  std::string resource_type;
  DbtManifestConfig config;
  // Of "fqn" only its last element is used (the node's name); none for an empty "fqn".
  std::optional<std::string> fqn_last;
  // Only a fallback for the name; null or left out where the platform has no catalogs.
  std::optional<std::string> database;
  std::string schema;
  bool operator==(const DbtManifestNode&) const = default;
};

struct DbtManifestSourceNode {
  std::optional<std::string> relation_name;
  bool operator==(const DbtManifestSourceNode&) const = default;
};

struct DbtManifestJson {
  // "metadata"."dbt_schema_version" ("https://schemas.getdbt.com/dbt/manifest/v12.json"), when
  // the document gives it as text. A "metadata" of another shape is skipped like any other key.
  std::optional<std::string> schema_version;
  std::unordered_map<std::string, DbtManifestNode> nodes;
  std::unordered_map<std::string, DbtManifestSourceNode> sources;
  // Unique id -> the unique ids of the nodes built from it, as listed (read as a set later).
  std::unordered_map<std::string, std::vector<std::string>> child_map;
};

// Reads one manifest document. Throws corbel::Error with the reader's message: a JSON syntax
// error with its position, or a record error such as
//   invalid type: integer `5`, expected a string at nodes."model.p.a".database
//   invalid type: sequence, expected struct DbtManifestNode at nodes."model.p.a"
//   missing field `child_map` in struct DbtManifestJson
//   duplicate field `schema` in struct DbtManifestNode at nodes."model.p.a"
DbtManifestJson read_manifest_json(std::string_view text);

}  // namespace corbel::dbt::read
