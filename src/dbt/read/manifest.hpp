#pragma once
// The dbt manifest object: from a project's manifest it keeps a node map (relation name to node)
// and a dependency map (relation name to the relation names built from it). Lineage is reported
// between warehouse objects, so both maps are keyed by relation names; the manifest's unique ids
// serve only while the maps are built. Ephemeral models get no node and are bridged: their
// parents are linked directly to their children.
//
//   DbtManifest manifest("/path/to/dbt_project");
//   manifest.init();                       // reads <project>/target/manifest.json
//   for (const auto& [name, node] : manifest.get_nodes()) ...

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

#include "common/diagnostics.hpp"
#include "core/model/cual.hpp"
#include "dbt/model/relation_cual.hpp"
#include "dbt/read/manifest_json.hpp"

namespace corbel::dbt::read {

// An entry of the node map: a model (seeds, snapshots and the like included) with its enabled
// flag, or a source.
struct DbtNode {
  enum class Kind { Model, Source };
  Kind kind = Kind::Model;
  std::string relation_name;
  bool enabled = false;  // models only

  static DbtNode model(std::string relation_name, bool enabled) {
    return {Kind::Model, std::move(relation_name), enabled};
  }
  static DbtNode source(std::string relation_name) {
    return {Kind::Source, std::move(relation_name), false};
  }
  bool operator==(const DbtNode&) const = default;
};

// How a node is named while the dependency map is built: its relation name, or the unique id of
// an ephemeral model that has none.
struct DbtNodeName {
  enum class Kind { Relation, Ephemeral };
  Kind kind = Kind::Relation;
  std::string text;

  static DbtNodeName relation(std::string name) { return {Kind::Relation, std::move(name)}; }
  static DbtNodeName ephemeral(std::string unique_id) {
    return {Kind::Ephemeral, std::move(unique_id)};
  }
  auto operator<=>(const DbtNodeName&) const = default;
};

using DbtNodeMap = std::unordered_map<std::string, DbtNode>;
using RelationNameSet = std::set<std::string>;

// What the conversion of nodes into references asks of a manifest.
class DbtProjectManifest {
 public:
  virtual ~DbtProjectManifest() = default;
  // Reads and indexes the manifest at `manifest_path`, or at the project directory's
  // "target/manifest.json" when none is given; what the reading leaves out is said to `sink`.
  virtual void init(const std::optional<std::filesystem::path>& manifest_path = std::nullopt,
                    diagnostics::Sink& sink = diagnostics::silent()) = 0;
  virtual std::string get_project_dir() const = 0;
  // Throws Error("manifest was not initialized") before a successful `init`.
  virtual DbtNodeMap get_nodes() const = 0;
  // The relation names built from `relation_name`; none when no entry was built for it.
  virtual std::optional<RelationNameSet> get_dependencies(
      const std::string& relation_name) const = 0;
  // The cual of the node-map entry `relation_name` under the connector's `cual`; throws
  // Error("couldn't get node for name <name>") when there is none.
  virtual core::model::cual::Cual cual_for_node(const std::string& relation_name,
                                                const model::RelationCual& cual_value) const = 0;
};

// The manifest schema versions whose documents this reader was made for: the texts
// "<kManifestSchemaPrefix><N>.json" for N from 1 to kLastKnownSchemaVersion.
inline constexpr std::string_view kManifestSchemaPrefix =
    "https://schemas.getdbt.com/dbt/manifest/v";
inline constexpr int kLastKnownSchemaVersion = 12;
bool is_known_schema_version(std::string_view version);

// How a node is named from the document: its relation name, else (unless it is ephemeral) its
// database, schema and the last item of its fqn joined with "." (the database left out when the
// node has none), else its unique id as an ephemeral name. Throws Error("node <id> has an empty
// fqn").
DbtNodeName name_for_node(const DbtManifestNode& node);

class DbtManifest final : public DbtProjectManifest {
 public:
  // Touches no file: the object starts empty and uninitialised.
  explicit DbtManifest(std::string project_dir) : project_dir_(std::move(project_dir)) {}

  // Errors carry the context "reading file <path>" (the file cannot be read), "deserializing
  // manifest json from <path>" (it is not a manifest) or "indexing manifest json from <path>"
  // (its lineage cannot be built); the object then stays as it was. A manifest whose schema
  // version is not one of the known ones (see is_known_schema_version) is read all the same,
  // after one events::UnknownSchemaVersion.
  void init(const std::optional<std::filesystem::path>& manifest_path = std::nullopt,
            diagnostics::Sink& sink = diagnostics::silent()) override;
  std::string get_project_dir() const override { return project_dir_; }
  DbtNodeMap get_nodes() const override;
  std::optional<RelationNameSet> get_dependencies(const std::string& relation_name) const override;
  core::model::cual::Cual cual_for_node(const std::string& relation_name,
                                        const model::RelationCual& cual_value) const override;

  // Indexes an already read document (what `init` does after reading and parsing);
  // `manifest_name` names it in events and debug lines.
  //
  // A model, seed or snapshot without "materialized" in its config, a source without a relation
  // name and a relation name of more than three parts (a quoted name that holds a dot) name no
  // table: each such node is left out, said to `sink` as events::NodeLeftOut, and so is its
  // lineage; the rest is read. Ids in "child_map" that are neither nodes nor sources (metrics,
  // semantic models, saved queries, unit tests) name no table either and are skipped, with one
  // debug line per kind. Entries of "child_map" whose nodes have the same relation name (a seed
  // and the source that reads its table) are merged.
  void index(const DbtManifestJson& manifest, const std::string& manifest_name,
             diagnostics::Sink& sink = diagnostics::silent());

 private:
  DbtNodeMap nodes_;
  std::unordered_map<std::string, RelationNameSet> dependencies_;
  std::string project_dir_;
  bool initialized_ = false;
};

}  // namespace corbel::dbt::read
