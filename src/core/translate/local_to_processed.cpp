// Fetched connector data to processed records: every user, group and policy by its global name
// through the reporting connector's maps, every asset by the name its locator resolves to, every
// tag by its own name, and all connectors' effective permissions merged into one matrix.
//
// The translation has no error result. Connector data that breaks its own rules (a local name no
// record of the connector defines, a required locator no connector owns) loses just the offending
// entry or record, with a warning; optional lineage that points at unconfigured connectors is
// dropped silently, as it is expected.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/diagnostics.hpp"
#include "common/error.hpp"
#include "common/flat_hash_map.hpp"
#include "core/connectors/connector_data.hpp"
#include "core/model/cell_row_renaming.hpp"
#include "core/model/cual.hpp"
#include "core/model/debug_form.hpp"
#include "core/model/matrix.hpp"
#include "core/translate/events.hpp"
#include "core/translate/processed_nodes.hpp"
#include "core/translate/translator.hpp"

namespace corbel::core::translate {
namespace {

using connectors::CualTextSet;
using connectors::NameSet;
using model::cual::Cual;
using translate::NodeNameSet;

using NameMap = std::map<std::string, NodeName>;

const NameMap* connector_map(const LocalToGlobalMap& maps, const ConnectorNamespace& connector) {
  auto it = maps.find(connector);
  return it == maps.end() ? nullptr : &it->second;
}

const NodeName* find_name(const NameMap* map, const std::string& local) {
  if (map == nullptr) return nullptr;
  auto it = map->find(local);
  return it == map->end() ? nullptr : &it->second;
}

// How a record is named in warnings and errors: user "alice" of connector sf.
std::string describe(const char* kind, const std::string& name,
                     const ConnectorNamespace& connector) {
  return fmt::format("{} {} of connector {}", kind, model::debug_form::quote_text(name), connector);
}

std::string describe_locator(const char* kind, const Cual& cual,
                             const ConnectorNamespace& connector) {
  return describe(kind, cual.to_string(), connector);
}

// The asset and tag names of one translation, by their texts. Every mention of a locator (the
// asset's own, its neighbours' relations, policies, permission cells) then shares one name, so
// each locator text is parsed once and the graph build compares these names by identity. A
// locator that does not resolve is not remembered: each mention reports its own error.
class NameCache {
 public:
  explicit NameCache(const Translator& translator) : translator_(translator) {}

  // Room for `count` asset names, so that the table does not grow step by step.
  void reserve(std::size_t count) { assets_.reserve(count); }

  // Throws what parsing or resolving the locator throws.
  NodeName locator_text(const std::string& text) {
    if (auto it = assets_.find(text); it != assets_.end()) return it->second;
    NodeName name = translator_.cual_to_asset_name(Cual(text));
    assets_.try_emplace(text, name);
    return name;
  }
  NodeName locator(const Cual& cual) {
    const auto& text = cual.to_string();
    if (auto it = assets_.find(text); it != assets_.end()) return it->second;
    NodeName name = translator_.cual_to_asset_name(cual);
    assets_.try_emplace(text, name);
    return name;
  }
  NodeName tag(const std::string& text) {
    if (auto it = tags_.find(text); it != tags_.end()) return it->second;
    return tags_.emplace(text, NodeName::tag(text)).first->second;
  }

 private:
  const Translator& translator_;
  // The busiest table of the translation: one lookup per permission cell.
  FlatHashMap<std::string, NodeName> assets_;
  std::map<std::string, NodeName, std::less<>> tags_;
};

// The record's own global name; a name the translator does not know ends the record.
NodeName own_name(const LocalToGlobalMap& maps, const ConnectorNamespace& connector,
                  const std::string& local, const char* kind) {
  if (const NodeName* found = find_name(connector_map(maps, connector), local)) return *found;
  throw Error(describe(kind, local, connector) + ": unknown to the translator");
}

// Each local name of a relation set through one connector map; unknown names are left out with a
// warning. `record()` names the record; it is called only for a warning.
template <class Record>
NodeNameSet relation_names(const LocalToGlobalMap& maps, const ConnectorNamespace& connector,
                           const NameSet& locals, const char* kind, const char* field,
                           const Record& record, diagnostics::Sink& sink) {
  NodeNameSet out;
  if (locals.empty()) return out;
  const NameMap* map = connector_map(maps, connector);
  for (const auto& local : locals) {
    if (const NodeName* found = find_name(map, local)) {
      out.insert(*found);
    } else {
      events::emit(sink, events::UnknownNameLeftOut{
                             .kind = kind, .name = local, .field = field, .record = record()});
    }
  }
  return out;
}

NodeNameSet tag_names(NameCache& names, const NameSet& tags) {
  NodeNameSet out;
  for (const auto& tag : tags) out.insert(names.tag(tag));
  return out;
}

// Locator sets: each text is parsed and resolved. In a required set an entry that does not
// resolve breaks the rules of connector data and is left out with a warning; in an optional set
// (lineage, references) it is left out silently.
enum class Resolution { Required, Optional };

template <class Record>
NodeNameSet locator_names(NameCache& names, const CualTextSet& texts, Resolution resolution,
                          const char* field, const Record& record, diagnostics::Sink& sink) {
  NodeNameSet out;
  for (const auto& text : texts) {
    try {
      out.insert(names.locator_text(text));
    } catch (const std::exception& e) {
      if (resolution == Resolution::Required) {
        events::emit(
            sink,
            events::LocatorLeftOut{
                .locator = text, .field = field, .record = record(), .reason = error_text(e)});
      }
    }
  }
  return out;
}

// The record's own locator; one that matches no connector ends the record.
template <class Record>
NodeName own_locator_name(NameCache& names, const Cual& cual, const Record& record) {
  try {
    return names.locator(cual);
  } catch (...) {
    std::throw_with_nested(Error(record()));
  }
}

// The record translations of one `local_to_processed_data` run, sharing its name cache. The raw
// records are consumed: their texts, maps and sets are moved into the processed records.
class RecordTranslation {
 public:
  // Messages about records that name someone unknown go to `sink`.
  RecordTranslation(const Translator& translator, NameCache& names, diagnostics::Sink& sink)
      : names_(names), maps_(translator.local_to_global), sink_(sink) {}

  translate::ProcessedUser user(connectors::RawUser user, ConnectorNamespace connector) const {
    auto record = [&] { return describe("user", user.name, connector); };
    translate::ProcessedUser out;
    out.name = own_name(maps_.users, connector, user.name, "user");
    out.identifiers = std::move(user.identifiers);
    out.metadata = std::move(user.metadata);
    out.member_of = relation_names(maps_.groups, connector, user.member_of, "group", "member_of",
                                   record, sink_);
    out.granted_by = relation_names(maps_.policies, connector, user.granted_by, "policy",
                                    "granted_by", record, sink_);
    out.connector = std::move(connector);
    return out;
  }

  translate::ProcessedGroup group(connectors::RawGroup group, ConnectorNamespace connector) const {
    auto record = [&] { return describe("group", group.name, connector); };
    translate::ProcessedGroup out;
    out.name = own_name(maps_.groups, connector, group.name, "group");
    out.metadata = std::move(group.metadata);
    out.member_of = relation_names(maps_.groups, connector, group.member_of, "group", "member_of",
                                   record, sink_);
    out.includes_users = relation_names(maps_.users, connector, group.includes_users, "user",
                                        "includes_users", record, sink_);
    out.includes_groups = relation_names(maps_.groups, connector, group.includes_groups, "group",
                                         "includes_groups", record, sink_);
    out.granted_by = relation_names(maps_.policies, connector, group.granted_by, "policy",
                                    "granted_by", record, sink_);
    out.connector = std::move(connector);
    return out;
  }

  translate::ProcessedAsset asset(connectors::RawAsset asset, ConnectorNamespace connector) const {
    auto record = [&] { return describe_locator("asset", asset.cual, connector); };
    translate::ProcessedAsset out;
    // The display name is not carried over: the locator alone names the asset.
    out.name = own_locator_name(names_, asset.cual, record);
    out.asset_type = std::move(asset.asset_type);
    out.metadata = std::move(asset.metadata);
    out.governed_by = relation_names(maps_.policies, connector, asset.governed_by, "policy",
                                     "governed_by", record, sink_);
    out.child_of =
        locator_names(names_, asset.child_of, Resolution::Required, "child_of", record, sink_);
    out.parent_of =
        locator_names(names_, asset.parent_of, Resolution::Required, "parent_of", record, sink_);
    out.derived_from = locator_names(names_, asset.derived_from, Resolution::Optional,
                                     "derived_from", record, sink_);
    out.derived_to =
        locator_names(names_, asset.derived_to, Resolution::Optional, "derived_to", record, sink_);
    out.tagged_as = tag_names(names_, asset.tagged_as);
    out.connector = std::move(connector);
    return out;
  }

  std::optional<translate::ProcessedAssetReference> asset_reference(
      connectors::RawAssetReference reference, ConnectorNamespace connector) const {
    auto record = [&] { return describe_locator("asset reference", reference.cual, connector); };
    translate::ProcessedAssetReference out;
    try {
      out.name = names_.locator(reference.cual);
    } catch (const std::exception&) {
      // A reference to an asset of a connector that is not configured.
      return std::nullopt;
    }
    out.metadata = std::move(reference.metadata);
    out.governed_by = relation_names(maps_.policies, connector, reference.governed_by, "policy",
                                     "governed_by", record, sink_);
    out.child_of =
        locator_names(names_, reference.child_of, Resolution::Optional, "child_of", record, sink_);
    out.parent_of = locator_names(names_, reference.parent_of, Resolution::Optional, "parent_of",
                                  record, sink_);
    out.derived_from = locator_names(names_, reference.derived_from, Resolution::Optional,
                                     "derived_from", record, sink_);
    out.derived_to = locator_names(names_, reference.derived_to, Resolution::Optional, "derived_to",
                                   record, sink_);
    out.tagged_as = tag_names(names_, reference.tagged_as);
    return out;
  }

  translate::ProcessedTag tag(connectors::RawTag tag, ConnectorNamespace connector) const {
    auto record = [&] { return describe("tag", tag.name, connector); };
    translate::ProcessedTag out;
    out.name = names_.tag(tag.name);
    out.value = std::move(tag.value);
    out.description = std::move(tag.description);
    out.pass_through_hierarchy = tag.pass_through_hierarchy;
    out.pass_through_lineage = tag.pass_through_lineage;
    out.applied_to =
        locator_names(names_, tag.applied_to, Resolution::Required, "applied_to", record, sink_);
    out.removed_from = locator_names(names_, tag.removed_from, Resolution::Required, "removed_from",
                                     record, sink_);
    out.governed_by = relation_names(maps_.policies, connector, tag.governed_by, "policy",
                                     "governed_by", record, sink_);
    out.connector = std::move(connector);
    return out;
  }

  translate::ProcessedPolicy policy(connectors::RawPolicy policy,
                                    ConnectorNamespace connector) const {
    auto record = [&] { return describe("policy", policy.name, connector); };
    translate::ProcessedPolicy out;
    out.name = own_name(maps_.policies, connector, policy.name, "policy");
    out.privileges = std::move(policy.privileges);
    out.governs_assets = locator_names(names_, policy.governs_assets, Resolution::Required,
                                       "governs_assets", record, sink_);
    out.governs_tags = tag_names(names_, policy.governs_tags);
    out.granted_to_groups = relation_names(maps_.groups, connector, policy.granted_to_groups,
                                           "group", "granted_to_groups", record, sink_);
    out.granted_to_users = relation_names(maps_.users, connector, policy.granted_to_users, "user",
                                          "granted_to_users", record, sink_);
    out.pass_through_hierarchy = policy.pass_through_hierarchy;
    out.pass_through_lineage = policy.pass_through_lineage;
    out.connector = std::move(connector);
    return out;
  }

  translate::ProcessedDefaultPolicy default_policy(connectors::RawDefaultPolicy policy,
                                                   ConnectorNamespace connector) const {
    using Kind = connectors::RawDefaultPolicyGrantee::Kind;
    const std::string record = describe_locator("default policy on", policy.root_asset, connector);
    auto label = [&] { return record; };
    translate::ProcessedDefaultPolicy out;
    out.root_node = own_locator_name(names_, policy.root_asset, label);

    const std::string& grantee = policy.grantee.name;
    if (policy.grantee.kind == Kind::User) {
      const NameMap* users = connector_map(maps_.users, connector);
      if (users == nullptr) {
        events::emit(sink_, events::DefaultPolicyConnectorUnknown{.connector = connector});
      } else if (users->find(grantee) == users->end()) {
        auto entry = [](const auto& e) {
          return model::debug_form::quote_text(e.first) + ": " + e.second.debug();
        };
        events::emit(sink_, events::DefaultPolicyUserUnknown{
                                .user = grantee,
                                .known = model::debug_form::joined(*users, '{', '}', entry)});
      }
    }
    out.grantee = with_context(record, [&] {
      return policy.grantee.kind == Kind::User
                 ? own_name(maps_.users, connector, grantee, "user")
                 : own_name(maps_.groups, connector, grantee, "group");
    });

    out.name = NodeName::default_policy(out.root_node, policy.matching_path, policy.target_type,
                                        out.grantee);
    out.matching_path = std::move(policy.matching_path);
    out.target_type = std::move(policy.target_type);
    out.privileges = std::move(policy.privileges);
    out.metadata = std::move(policy.metadata);
    out.connector = std::move(connector);
    return out;
  }

 private:
  NameCache& names_;
  const LocalToGlobalIdentifiers& maps_;
  diagnostics::Sink& sink_;
};

}  // namespace

// A record translated on its own has a name cache of its own.
translate::ProcessedUser Translator::translate_user(connectors::RawUser user,
                                                    ConnectorNamespace connector) const {
  NameCache names(*this);
  return RecordTranslation(*this, names, diagnostics::silent())
      .user(std::move(user), std::move(connector));
}

translate::ProcessedGroup Translator::translate_group(connectors::RawGroup group,
                                                      ConnectorNamespace connector) const {
  NameCache names(*this);
  return RecordTranslation(*this, names, diagnostics::silent())
      .group(std::move(group), std::move(connector));
}

translate::ProcessedAsset Translator::translate_asset(connectors::RawAsset asset,
                                                      ConnectorNamespace connector) const {
  NameCache names(*this);
  return RecordTranslation(*this, names, diagnostics::silent())
      .asset(std::move(asset), std::move(connector));
}

std::optional<translate::ProcessedAssetReference> Translator::translate_asset_reference(
    connectors::RawAssetReference reference, ConnectorNamespace connector) const {
  NameCache names(*this);
  return RecordTranslation(*this, names, diagnostics::silent())
      .asset_reference(std::move(reference), std::move(connector));
}

translate::ProcessedTag Translator::translate_tag(connectors::RawTag tag,
                                                  ConnectorNamespace connector) const {
  NameCache names(*this);
  return RecordTranslation(*this, names, diagnostics::silent())
      .tag(std::move(tag), std::move(connector));
}

translate::ProcessedPolicy Translator::translate_policy(connectors::RawPolicy policy,
                                                        ConnectorNamespace connector) const {
  NameCache names(*this);
  return RecordTranslation(*this, names, diagnostics::silent())
      .policy(std::move(policy), std::move(connector));
}

translate::ProcessedDefaultPolicy Translator::translate_default_policy(
    connectors::RawDefaultPolicy policy, ConnectorNamespace connector,
    diagnostics::Sink& sink) const {
  NameCache names(*this);
  return RecordTranslation(*this, names, sink)
      .default_policy(std::move(policy), std::move(connector));
}

namespace {

// Merges one connector's effective permissions into the matrix in the order of the connector's
// rows. A user's first row whose every locator resolves to a name of its own is renamed whole
// (each layout and each distinct row once), and so is a row that joins it from another connector
// with names of its own; any other row is merged cell by cell. The rows are
// let go as they are merged: the caller consumes the data.
void merge_connector_permissions(const Translator& translator, NameCache& names,
                                 connectors::LocalEffectivePermissions& local,
                                 const ConnectorNamespace& connector,
                                 translate::ProcessedEffectivePermissions& matrix,
                                 diagnostics::Sink& sink) {
  const NameMap* users = connector_map(translator.local_to_global.users, connector);
  const auto rename = [&names](const Cual& locator) -> std::optional<NodeName> {
    try {
      return names.locator(locator);
    } catch (const std::exception&) {
      return std::nullopt;
    }
  };
  model::CellRowRenamer<Cual, NodeName> renamer(rename);
  model::CellRowRenameJoiner<Cual, NodeName> joiner(rename);
  for (auto& [local_user, row] : local) {
    if (row.empty()) continue;
    const NodeName* user = find_name(users, local_user);
    if (user == nullptr) {
      events::emit(sink, events::UnknownUserPermissionsLeftOut{
                             .user = describe("user", local_user, connector)});
      continue;
    }
    if (auto made = matrix.find(*user); made == matrix.end()) {
      if (auto renamed = renamer.rename(row)) {
        matrix.emplace(*user, std::move(*renamed));
        row = {};
        continue;
      }
    } else if (auto joined = joiner.join(made->second, row)) {
      // The user's row from another connector, joined with this one side by side.
      made->second = std::move(*joined);
      row = {};
      continue;
    }
    model::CellRow<NodeName>* target = nullptr;
    std::size_t unresolved = 0;
    std::string first_error;
    for (const auto& [locator, permissions] : row) {
      NodeName asset;
      try {
        asset = names.locator(locator);
      } catch (const std::exception& e) {
        if (unresolved++ == 0) first_error = error_text(e);
        continue;
      }
      if (target == nullptr) {
        target = &matrix[*user];
        target->reserve(target->size() + row.size());
      }
      if (!target->try_emplace(asset, permissions)) {
        model::merge_effective_permission_cells((*target)[asset], permissions);
      }
    }
    row = {};
    if (unresolved > 0) {
      events::emit(sink,
                   events::PermissionCellsLeftOut{.count = unresolved,
                                                  .user = describe("user", local_user, connector),
                                                  .first_reason = first_error});
    }
  }
}

// One timed step: translates the raw records in order and appends the results to `output`. A
// record that cannot be translated is left out with a warning.
template <class Raw, class Processed, class Translate>
void translate_step(diagnostics::Sink& sink, const char* label, std::vector<Raw>& raw,
                    std::vector<Processed>& output, Translate translate) {
  diagnostics::Step step(sink, label);
  output.reserve(output.size() + raw.size());
  for (auto& record : raw) {
    try {
      std::optional<Processed> result = translate(std::move(record));
      if (result) output.push_back(std::move(*result));
    } catch (const std::exception& e) {
      events::emit(sink, events::RecordLeftOut{.reason = error_text(e)});
    }
  }
  raw.clear();
  raw.shrink_to_fit();
  step.done();
}

}  // namespace

translate::ProcessedConnectorData Translator::local_to_processed_data(
    ConnectorDataList data, diagnostics::Sink& sink) const {
  NameCache names(*this);
  std::size_t assets = 0;
  for (const auto& [connector_data, connector] : data) {
    assets += connector_data.assets.size() + connector_data.asset_references.size();
  }
  names.reserve(assets);
  translate::ProcessedEffectivePermissions matrix;
  {
    diagnostics::Step step(sink, "translate ep axes");
    for (auto& [connector_data, connector] : data) {
      merge_connector_permissions(*this, names, connector_data.effective_permissions, connector,
                                  matrix, sink);
    }
    step.done();
  }

  const RecordTranslation translation(*this, names, sink);
  translate::ProcessedConnectorData out;
  out.effective_permissions = std::move(matrix);
  for (auto& [d, connector] : data) {
    const ConnectorNamespace& c = connector;
    auto wrap = [](auto processed) { return std::optional(std::move(processed)); };
    translate_step(sink, "translate users", d.users, out.users,
                   [&](connectors::RawUser r) { return wrap(translation.user(std::move(r), c)); });
    translate_step(sink, "translate groups", d.groups, out.groups, [&](connectors::RawGroup r) {
      return wrap(translation.group(std::move(r), c));
    });
    translate_step(sink, "translate assets", d.assets, out.assets, [&](connectors::RawAsset r) {
      return wrap(translation.asset(std::move(r), c));
    });
    translate_step(sink, "translate tags", d.tags, out.tags,
                   [&](connectors::RawTag r) { return wrap(translation.tag(std::move(r), c)); });
    translate_step(
        sink, "translate policies", d.policies, out.policies,
        [&](connectors::RawPolicy r) { return wrap(translation.policy(std::move(r), c)); });
    // References are timed under the assets' label as well.
    translate_step(sink, "translate assets", d.asset_references, out.asset_references,
                   [&](connectors::RawAssetReference r) {
                     return translation.asset_reference(std::move(r), c);
                   });
    translate_step(sink, "translate default policies", d.default_policies, out.default_policies,
                   [&](connectors::RawDefaultPolicy r) {
                     return wrap(translation.default_policy(std::move(r), c));
                   });
    // The emptied data is dropped as soon as its connector is done.
    d = connectors::ConnectorData{};
  }
  return out;
}

}  // namespace corbel::core::translate
