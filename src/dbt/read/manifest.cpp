#include "dbt/read/manifest.hpp"

#include <map>
#include <vector>

#include "common/error.hpp"
#include "common/fs.hpp"
#include "common/logging.hpp"
#include "dbt/model/relation_locator.hpp"

namespace corbel::dbt::read {

namespace {

using RawDependencies = std::map<DbtNodeName, std::set<DbtNodeName>>;

constexpr std::string_view kTarget = "corbel_dbt::manifest";
constexpr std::string_view kSchemaPrefix = "https://schemas.getdbt.com/dbt/manifest/v";

bool kept_resource_type(const std::string& type) {
  return type == "model" || type == "seed" || type == "snapshot" || type == "table" ||
         type == "view";
}

// Ids of tests, analyses and exposures take no part in lineage.
bool ignored_in_lineage(const std::string& unique_id) {
  return unique_id.starts_with("test") || unique_id.starts_with("analysis") ||
         unique_id.starts_with("exposure");
}

RawDependencies collect_dependency_names(const DbtManifestJson& manifest) {
  RawDependencies raw;
  for (const auto& [unique_id, children] : manifest.child_map) {
    if (ignored_in_lineage(unique_id)) continue;
    std::set<DbtNodeName> names;
    for (const auto& child : children) {
      if (!ignored_in_lineage(child)) names.insert(name_for_unique_id(manifest, child));
    }
    raw.insert_or_assign(name_for_unique_id(manifest, unique_id), std::move(names));
  }
  return raw;
}

// Links the parents of every ephemeral model to its children. Every set is rewritten, those of
// ephemeral models not handled yet included, so a chain of them is bridged end to end.
void resolve_ephemeral_nodes(RawDependencies& raw) {
  std::vector<DbtNodeName> ephemeral;
  for (const auto& [name, children] : raw) {
    if (name.kind == DbtNodeName::Kind::Ephemeral) ephemeral.push_back(name);
  }
  for (const auto& node : ephemeral) {
    std::set<DbtNodeName> children = raw[node];
    children.erase(node);
    for (auto& [name, members] : raw) {
      if (members.erase(node) > 0) members.insert(children.begin(), children.end());
    }
    raw.erase(node);
  }
}

}  // namespace

bool is_known_schema_version(std::string_view version) {
  if (!version.starts_with(kSchemaPrefix) || !version.ends_with(".json")) return false;
  const std::string_view number =
      version.substr(kSchemaPrefix.size(), version.size() - kSchemaPrefix.size() - 5);
  if (number.empty() || number.size() > 2 || number.front() == '0') return false;
  int value = 0;
  for (const char c : number) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return value <= kLastKnownSchemaVersion;
}

DbtNodeName name_for_node(const DbtManifestNode& node) {
  if (node.relation_name) return DbtNodeName::relation(*node.relation_name);
  if (node.config.materialized != "ephemeral") {
    if (!node.fqn_last) throw Error("node " + node.unique_id + " has an empty fqn");
    return DbtNodeName::relation(node.database + "." + node.schema + "." + *node.fqn_last);
  }
  return DbtNodeName::ephemeral(node.unique_id);
}

DbtNodeName name_for_unique_id(const DbtManifestJson& manifest, const std::string& unique_id) {
  if (unique_id.starts_with("source")) {
    auto found = manifest.sources.find(unique_id);
    if (found == manifest.sources.end()) {
      throw Error("child_map names " + unique_id + ", which is not among the sources");
    }
    if (!found->second.relation_name) {
      throw Error("source " + unique_id + " has no relation_name");
    }
    return DbtNodeName::relation(*found->second.relation_name);
  }
  auto found = manifest.nodes.find(unique_id);
  if (found == manifest.nodes.end()) {
    throw Error("child_map names " + unique_id + ", which is not among the nodes");
  }
  return name_for_node(found->second);
}

void DbtManifest::init(const std::optional<std::filesystem::path>& manifest_path) {
  const std::filesystem::path path =
      manifest_path ? *manifest_path
                    : std::filesystem::path(project_dir_) / "target" / "manifest.json";
  const std::string text =
      with_context("reading file " + path.string(), [&] { return fs::read_file(path); });
  const DbtManifestJson manifest = with_context("deserializing manifest json from " + path.string(),
                                                [&] { return read_manifest_json(text); });
  if (manifest.schema_version && !is_known_schema_version(*manifest.schema_version)) {
    logging::warn(kTarget,
                  "the dbt manifest {} has the schema version \"{}\", which is not a known one "
                  "(known: {}1.json to v{}.json); it is read as the known versions are",
                  path.string(), *manifest.schema_version, kSchemaPrefix, kLastKnownSchemaVersion);
  }
  index(manifest);
}

void DbtManifest::index(const DbtManifestJson& manifest) {
  // Everything is built aside first, so a failure leaves the object as it was.
  DbtNodeMap nodes;
  nodes.reserve(manifest.nodes.size() + manifest.sources.size());
  for (const auto& [unique_id, node] : manifest.nodes) {
    if (!kept_resource_type(node.resource_type)) continue;
    if (node.config.materialized == "ephemeral") continue;
    DbtNodeName name = name_for_node(node);
    nodes.insert_or_assign(name.text, DbtNode::model(name.text, node.config.enabled));
  }
  for (const auto& [unique_id, source] : manifest.sources) {
    if (!source.relation_name) throw Error("source " + unique_id + " has no relation_name");
    nodes.insert_or_assign(*source.relation_name, DbtNode::source(*source.relation_name));
  }

  RawDependencies raw = collect_dependency_names(manifest);
  resolve_ephemeral_nodes(raw);
  std::unordered_map<std::string, RelationNameSet> dependencies = dependencies_;
  for (const auto& [name, members] : raw) {
    auto& entry = dependencies[name.text];
    for (const auto& member : members) {
      if (member.kind == DbtNodeName::Kind::Ephemeral) {
        throw Error("Tried to get inner value of ephemeral node without relation name");
      }
      entry.insert(member.text);
    }
  }

  nodes_ = std::move(nodes);
  dependencies_ = std::move(dependencies);
  initialized_ = true;
}

DbtNodeMap DbtManifest::get_nodes() const {
  if (!initialized_) throw Error("manifest was not initialized");
  return nodes_;
}

std::optional<RelationNameSet> DbtManifest::get_dependencies(
    const std::string& relation_name) const {
  if (!initialized_) throw Error("manifest was not initialized");
  auto found = dependencies_.find(relation_name);
  if (found == dependencies_.end()) return std::nullopt;
  return found->second;
}

core::model::cual::Cual DbtManifest::cual_for_node(const std::string& relation_name) const {
  auto found = nodes_.find(relation_name);
  if (found == nodes_.end()) throw Error("couldn't get node for name " + relation_name);
  return model::cual_from_relation_name(found->second.relation_name);
}

}  // namespace corbel::dbt::read
