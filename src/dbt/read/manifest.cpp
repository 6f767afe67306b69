#include "dbt/read/manifest.hpp"

#include <algorithm>
#include <map>
#include <unordered_set>
#include <vector>

#include "common/error.hpp"
#include "common/fs.hpp"
#include "common/logging.hpp"
#include "common/text/split.hpp"
#include "dbt/events.hpp"
#include "dbt/log_targets.hpp"
#include "dbt/model/relation_cual.hpp"

namespace corbel::dbt::read {

namespace {

using RawDependencies = std::map<DbtNodeName, std::set<DbtNodeName>>;

// A relation name of more parts than database, schema and object names no Snowflake object.
constexpr std::size_t kMostRelationParts = 3;

bool kept_resource_type(const std::string& type) {
  return type == "model" || type == "seed" || type == "snapshot" || type == "table" ||
         type == "view";
}

// Ids of tests, analyses and exposures take no part in lineage.
bool ignored_in_lineage(const std::string& unique_id) {
  return unique_id.starts_with("test") || unique_id.starts_with("analysis") ||
         unique_id.starts_with("exposure");
}

// The resource kind a unique id begins with ("metric" of "metric.shop.revenue").
std::string_view id_kind(std::string_view unique_id) {
  return unique_id.substr(0, unique_id.find('.'));
}

// The parts of a relation name that cannot name a Snowflake object (too many of them), or
// nothing when it can.
std::optional<std::size_t> excess_relation_parts(const std::string& relation_name) {
  const std::size_t parts = text::split(relation_name, '.').size();
  if (parts <= kMostRelationParts) return std::nullopt;
  return parts;
}

// The name of every unique id of the manifest that stands for a table or an ephemeral model.
// Nodes and sources that cannot be named are left out with one events::NodeLeftOut each; the ids
// of other resources (metrics, semantic models, saved queries, unit tests and the like) name no
// table and are counted by kind.
class ManifestNames {
 public:
  using Why = events::NodeLeftOut::Why;

  ManifestNames(const DbtManifestJson& manifest, const std::string& manifest_name,
                diagnostics::Sink& sink)
      : manifest_name_(manifest_name), sink_(sink) {
    for (const auto& [unique_id, node] : manifest.nodes) {
      if (ignored_in_lineage(unique_id)) continue;
      if (!kept_resource_type(node.resource_type)) {
        // Named for lineage all the same, as far as it can be.
        try {
          names_.emplace(unique_id, name_for_node(node));
        } catch (const Error&) {
        }
        continue;
      }
      if (!node.config.materialized) {
        skip(unique_id, Why::NoMaterialized);
        continue;
      }
      try {
        DbtNodeName name = name_for_node(node);
        if (name.kind == DbtNodeName::Kind::Relation) {
          if (auto parts = excess_relation_parts(name.text)) {
            skip(unique_id, Why::RelationNameTooLong, name.text, *parts);
            continue;
          }
          tables_.push_back({.relation_name = name.text, .enabled = node.config.enabled});
        }
        names_.emplace(unique_id, std::move(name));
      } catch (const Error& e) {
        skip(unique_id, Why::Unnamed, {}, 0, e.what());
      }
    }
    for (const auto& [unique_id, source] : manifest.sources) {
      if (!source.relation_name) {
        skip(unique_id, Why::NoRelationName);
        continue;
      }
      if (auto parts = excess_relation_parts(*source.relation_name)) {
        skip(unique_id, Why::RelationNameTooLong, *source.relation_name, *parts);
        continue;
      }
      sources_.push_back(*source.relation_name);
      names_.emplace(unique_id, DbtNodeName::relation(*source.relation_name));
    }
  }

  // The name of `unique_id`; none for an id that names no table (counted for `log_unnamed`) or
  // a node that was left out.
  const DbtNodeName* find(const std::string& unique_id) {
    if (auto found = names_.find(unique_id); found != names_.end()) return &found->second;
    if (!skipped_.contains(unique_id) && unnamed_.insert(unique_id).second) {
      ++unnamed_kinds_[std::string(id_kind(unique_id))];
    }
    return nullptr;
  }

  // One debug line per kind of id that named no table.
  void log_unnamed() const {
    for (const auto& [kind, count] : unnamed_kinds_) {
      logging::debug(log_targets::kManifest,
                     "the dbt manifest {} lists {} {} {} in its child_map; they name no table and "
                     "take no part in lineage",
                     manifest_name_, count, kind, count == 1 ? "id" : "ids");
    }
  }

  struct Table {
    std::string relation_name;
    bool enabled;
  };
  // The models, seeds and snapshots that name a table, in no order.
  const std::vector<Table>& tables() const { return tables_; }
  // The relation names of the sources, in no order.
  const std::vector<std::string>& sources() const { return sources_; }

 private:
  void skip(const std::string& unique_id, Why why, std::string relation_name = {},
            std::size_t parts = 0, std::string error = {}) {
    skipped_.insert(unique_id);
    events::emit(sink_, events::NodeLeftOut{.unique_id = unique_id,
                                            .manifest = manifest_name_,
                                            .why = why,
                                            .relation_name = std::move(relation_name),
                                            .parts = parts,
                                            .error = std::move(error)});
  }

  const std::string& manifest_name_;
  diagnostics::Sink& sink_;
  std::unordered_map<std::string, DbtNodeName> names_;
  std::unordered_set<std::string> skipped_;
  std::unordered_set<std::string> unnamed_;
  std::map<std::string, std::size_t> unnamed_kinds_;
  std::vector<Table> tables_;
  std::vector<std::string> sources_;
};

// Entries of the same name (a seed and the source that reads its table, say) are one entry whose
// children are those of all of them.
RawDependencies collect_dependency_names(const DbtManifestJson& manifest, ManifestNames& names) {
  RawDependencies raw;
  for (const auto& [unique_id, children] : manifest.child_map) {
    if (ignored_in_lineage(unique_id)) continue;
    const DbtNodeName* name = names.find(unique_id);
    if (name == nullptr) continue;
    std::set<DbtNodeName>& members = raw[*name];
    for (const auto& child : children) {
      if (ignored_in_lineage(child)) continue;
      if (const DbtNodeName* child_name = names.find(child)) members.insert(*child_name);
    }
  }
  names.log_unnamed();
  return raw;
}

// Links the parents of every ephemeral model to the relations it leads to, a chain of ephemeral
// models bridged end to end, and removes the ephemeral models' own entries. Each entry that has
// ephemeral members is rewritten by one walk that visits every ephemeral model it reaches once,
// so the work grows with what each table reaches, never with the whole map once per ephemeral
// model. An ephemeral member without an entry of its own stays as it is.
void resolve_ephemeral_nodes(RawDependencies& raw) {
  using Members = std::set<DbtNodeName>;
  std::unordered_map<std::string, const Members*> ephemeral;  // by unique id
  for (const auto& [name, children] : raw) {
    if (name.kind == DbtNodeName::Kind::Ephemeral) ephemeral.emplace(name.text, &children);
  }
  if (ephemeral.empty()) return;
  auto has_entry = [&](const DbtNodeName& name) {
    return name.kind == DbtNodeName::Kind::Ephemeral && ephemeral.contains(name.text);
  };
  std::unordered_map<std::string, std::size_t> reached_by;  // ephemeral id -> the last walk
  std::size_t walk = 0;
  std::vector<const Members*> pending;
  for (auto& [name, members] : raw) {
    if (name.kind == DbtNodeName::Kind::Ephemeral) continue;
    if (std::none_of(members.begin(), members.end(), has_entry)) continue;
    ++walk;
    Members out;
    auto visit = [&](const DbtNodeName& member) {
      if (!has_entry(member)) {
        out.insert(member);
        return;
      }
      std::size_t& last = reached_by[member.text];
      if (last == walk) return;
      last = walk;
      pending.push_back(ephemeral.at(member.text));
    };
    for (const auto& member : members) visit(member);
    while (!pending.empty()) {
      const Members* children = pending.back();
      pending.pop_back();
      for (const auto& child : *children) visit(child);
    }
    members = std::move(out);
  }
  std::erase_if(raw,
                [](const auto& entry) { return entry.first.kind == DbtNodeName::Kind::Ephemeral; });
}

}  // namespace

bool is_known_schema_version(std::string_view version) {
  if (!version.starts_with(kManifestSchemaPrefix) || !version.ends_with(".json")) return false;
  const std::string_view number = version.substr(kManifestSchemaPrefix.size(),
                                                 version.size() - kManifestSchemaPrefix.size() - 5);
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
    std::string name = node.database ? *node.database + "." : std::string();
    return DbtNodeName::relation(name + node.schema + "." + *node.fqn_last);
  }
  return DbtNodeName::ephemeral(node.unique_id);
}

void DbtManifest::init(const std::optional<std::filesystem::path>& manifest_path,
                       diagnostics::Sink& sink) {
  const std::filesystem::path path =
      manifest_path ? *manifest_path
                    : std::filesystem::path(project_dir_) / "target" / "manifest.json";
  const std::string text =
      with_context("reading file " + path.string(), [&] { return fs::read_file(path); });
  const DbtManifestJson manifest = with_context("deserializing manifest json from " + path.string(),
                                                [&] { return read_manifest_json(text); });
  if (manifest.schema_version && !is_known_schema_version(*manifest.schema_version)) {
    events::emit(sink, events::UnknownSchemaVersion{.manifest = path.string(),
                                                    .version = *manifest.schema_version,
                                                    .last_known = kLastKnownSchemaVersion});
  }
  with_context("indexing manifest json from " + path.string(),
               [&] { index(manifest, path.string(), sink); });
}

void DbtManifest::index(const DbtManifestJson& manifest, const std::string& manifest_name,
                        diagnostics::Sink& sink) {
  // Everything is built aside first, so a failure leaves the object as it was.
  ManifestNames names(manifest, manifest_name, sink);
  DbtNodeMap nodes;
  nodes.reserve(names.tables().size() + names.sources().size());
  for (const auto& table : names.tables()) {
    nodes.insert_or_assign(table.relation_name, DbtNode::model(table.relation_name, table.enabled));
  }
  // A source replaces a model of the same relation name.
  for (const auto& source : names.sources()) {
    nodes.insert_or_assign(source, DbtNode::source(source));
  }

  RawDependencies raw = collect_dependency_names(manifest, names);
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

core::model::cual::Cual DbtManifest::cual_for_node(const std::string& relation_name,
                                                   const model::RelationCual& cual_value) const {
  auto found = nodes_.find(relation_name);
  if (found == nodes_.end()) throw Error("couldn't get node for name " + relation_name);
  return cual_value.cual_from_relation_name(found->second.relation_name);
}

}  // namespace corbel::dbt::read
