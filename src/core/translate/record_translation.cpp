// One fetched record to its processed form: the record's own global name (an unknown one ends the
// record), each relation set through the connector map of its kind, and each cual set resolved
// to asset names. Entries that break the rules of connector data are left out with a warning;
// optional lineage and references to unconfigured connectors are dropped silently.

#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "common/diagnostics.hpp"
#include "common/error.hpp"
#include "core/connectors/connector_data.hpp"
#include "core/model/cual.hpp"
#include "core/model/debug_form.hpp"
#include "core/translate/events.hpp"
#include "core/translate/name_cache.hpp"
#include "core/translate/processed_nodes.hpp"
#include "core/translate/translator.hpp"

namespace corbel::core::translate {
namespace {

using connectors::CualTextSet;
using connectors::NameSet;
using model::cual::Cual;
using translate::NodeNameSet;

// The record's own global name; a name the translator does not know ends the record.
NodeName own_name(const LocalToGlobalMap& maps, const ConnectorNamespace& connector,
                  const std::string& local, const char* kind) {
  // The name is returned as a copy, so the processed record keeps its own NodeName instead of
  // pointing into the translator's map.
  if (const NodeName* found = find_name(connector_map(maps, connector), local)) return *found;
  // The message joins the kind, the local name and the connector, so the caller can tell which
  // record was lost without adding context of its own.
  throw Error(describe(kind, local, connector) + ": unknown to the translator");
}

// Each local name of a relation set through one connector map; unknown names are left out with a
// warning. `record()` names the record; it is called only for a warning.
template <class Record>
NodeNameSet relation_names(const LocalToGlobalMap& maps, const ConnectorNamespace& connector,
                           const NameSet& locals, const char* kind, const char* field,
                           const Record& record, diagnostics::Sink& sink) {
  NodeNameSet out;
  // An empty set returns before the connector is looked up, so a record without this relation
  // gives an empty result and no warning, even when the connector has no map of this kind.
  if (locals.empty()) return out;
  // The connector's map is fetched once for the whole set; only the lookup by name is repeated in
  // the loop.
  const NameMap* map = connector_map(maps, connector);
  for (const auto& local : locals) {
    // The result can be smaller than `locals` without any warning: two local names that map to the
    // same global name become one element of the set.
    if (const NodeName* found = find_name(map, local)) {
      out.insert(*found);
    } else {
      // The loop goes on after the warning, so one bad entry costs only itself: for {"a", "b"}
      // with only "a" in the map, the result holds one name and one event is emitted.
      events::emit(sink, events::UnknownNameLeftOut{
                             .kind = kind, .name = local, .field = field, .record = record()});
    }
  }
  return out;
}

// Unlike the other relation helpers this one takes neither a connector nor a sink. The global name
// comes from the tag text alone, so the same text fetched from two connectors asks the cache for
// the same name, and no entry is left out as unknown.
NodeNameSet tag_names(NameCache& names, const NameSet& tags) {
  NodeNameSet out;
  for (const auto& tag : tags) out.insert(names.tag(tag));
  return out;
}

// Cual sets: each text is parsed and resolved. In a required set an entry that does not
// resolve breaks the rules of connector data and is left out with a warning; in an optional set
// (lineage, references) it is left out silently.
enum class Resolution { Required, Optional };

template <class Record>
NodeNameSet cual_names(NameCache& names, const CualTextSet& texts, Resolution resolution,
                       const char* field, const Record& record, diagnostics::Sink& sink) {
  NodeNameSet out;
  // The try block sits inside the loop so that a text that fails to parse or to match a connector
  // loses only its own entry; around the loop, the first failure would drop all the texts after
  // it.
  for (const auto& text : texts) {
    try {
      out.insert(names.cual_text(text));
    } catch (const std::exception& e) {
      // Both modes drop the entry and differ only in the event. `record()` is evaluated inside
      // this branch, so the description is not built for optional sets, where misses are expected.
      if (resolution == Resolution::Required) {
        events::emit(
            sink,
            events::CualLeftOut{
                .cual_value = text, .field = field, .record = record(), .reason = error_text(e)});
      }
    }
  }
  return out;
}

// The record's own cual; one that matches no connector ends the record.
template <class Record>
NodeName own_cual_name(NameCache& names, const Cual& cual, const Record& record) {
  try {
    return names.cual_value(cual);
  } catch (...) {
    // This has to run inside the handler, because std::throw_with_nested attaches the exception
    // being handled. The outer Error then says which record failed and the nested one says why its
    // cual did not resolve.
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

  // The `record` lambda holds references to `user.name` and `connector` and reads them only when a
  // warning is emitted. Both must therefore stay unmoved until the last relation set is
  // translated, while fields it does not read can be moved earlier.
  translate::ProcessedUser user(connectors::RawUser user, ConnectorNamespace connector) const {
    auto record = [&] { return describe("user", user.name, connector); };
    translate::ProcessedUser out;
    // The own name comes first, so a user that is not in the map throws before any relation is
    // looked up and before any warning about its entries goes out.
    out.name = own_name(maps_.users, connector, user.name, "user");
    out.identifiers = std::move(user.identifiers);
    out.metadata = std::move(user.metadata);
    out.member_of = relation_names(maps_.groups, connector, user.member_of, "group", "member_of",
                                   record, sink_);
    out.granted_by = relation_names(maps_.policies, connector, user.granted_by, "policy",
                                    "granted_by", record, sink_);
    // The connector is moved last: the relation lookups above use it as the map key and the
    // `record` lambda puts it into warnings.
    out.connector = std::move(connector);
    return out;
  }

  // Works as for users, with the four relation sets split over three maps: parent and child groups
  // through the group map, member users through the user map, grants through the policy map.
  // Passing the wrong map would turn valid entries into unknown names.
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
    // Moved only now, since every lookup and warning above still reads it.
    out.connector = std::move(connector);
    return out;
  }

  // The cual, not a local name, identifies the asset, so no connector map is consulted for its own
  // name. `asset.cual` must stay intact to the end because `record` describes the asset by it.
  translate::ProcessedAsset asset(connectors::RawAsset asset, ConnectorNamespace connector) const {
    auto record = [&] { return describe_cual("asset", asset.cual, connector); };
    translate::ProcessedAsset out;
    // The display name is not carried over: the cual alone names the asset.
    out.name = own_cual_name(names_, asset.cual, record);
    out.asset_type = std::move(asset.asset_type);
    out.metadata = std::move(asset.metadata);
    // `asset` is already partly moved from here, which is fine as long as `relations` reads only
    // the relation sets and the `record` lambda only the cual. With Required, an unresolved parent
    // or child gives a warning, while unresolved lineage stays silent.
    out.relations = relations(asset, connector, Resolution::Required, record);
    out.connector = std::move(connector);
    return out;
  }

  // The connector here is the one that supplied the reference, not necessarily the asset's owner.
  // It serves for policy lookups and messages and is not stored in the result, which has no
  // connector field.
  std::optional<translate::ProcessedAssetReference> asset_reference(
      connectors::RawAssetReference reference, ConnectorNamespace connector) const {
    auto record = [&] { return describe_cual("asset reference", reference.cual, connector); };
    translate::ProcessedAssetReference out;
    try {
      // The cache is called directly instead of through own_cual_name because a failure here is an
      // ordinary outcome: the caller gets an empty optional rather than an Error.
      out.name = names_.cual_value(reference.cual);
    } catch (const std::exception&) {
      // A reference to an asset of a connector that is not configured.
      return std::nullopt;
    }
    out.metadata = std::move(reference.metadata);
    // Optional silences only the cual sets. An unknown name in `governed_by` still gives a
    // warning, since relation_names has no silent mode.
    out.relations = relations(reference, connector, Resolution::Optional, record);
    return out;
  }

  // The six relations an asset and an asset reference share; `containment` says whether an
  // unresolved containment cual breaks the rules of connector data. Lineage is always optional.
  template <class RawRecord, class Record>
  translate::AssetRelations relations(const RawRecord& raw, const ConnectorNamespace& connector,
                                      Resolution containment, const Record& record) const {
    // The designated initializers have to follow the member order of AssetRelations, and they are
    // evaluated in that order, so warnings about policies come before those about containment.
    return {
        .governed_by = relation_names(maps_.policies, connector, raw.governed_by, "policy",
                                      "governed_by", record, sink_),
        .child_of = cual_names(names_, raw.child_of, containment, "child_of", record, sink_),
        .parent_of = cual_names(names_, raw.parent_of, containment, "parent_of", record, sink_),
        .derived_from = cual_names(names_, raw.derived_from, Resolution::Optional, "derived_from",
                                   record, sink_),
        .derived_to =
            cual_names(names_, raw.derived_to, Resolution::Optional, "derived_to", record, sink_),
        .tagged_as = tag_names(names_, raw.tagged_as),
    };
  }

  // The tag's own name is made from its text by the cache, without a lookup in a connector map, so
  // there is no unknown-name error as there is for users, groups and policies.
  translate::ProcessedTag tag(connectors::RawTag tag, ConnectorNamespace connector) const {
    auto record = [&] { return describe("tag", tag.name, connector); };
    translate::ProcessedTag out;
    out.name = names_.tag(tag.name);
    out.value = std::move(tag.value);
    out.description = std::move(tag.description);
    out.pass_through_hierarchy = tag.pass_through_hierarchy;
    out.pass_through_lineage = tag.pass_through_lineage;
    // Both asset sets are Required: a cual that does not resolve is reported under its field name
    // and left out, and the tag itself survives.
    out.applied_to =
        cual_names(names_, tag.applied_to, Resolution::Required, "applied_to", record, sink_);
    out.removed_from =
        cual_names(names_, tag.removed_from, Resolution::Required, "removed_from", record, sink_);
    out.governed_by = relation_names(maps_.policies, connector, tag.governed_by, "policy",
                                     "governed_by", record, sink_);
    out.connector = std::move(connector);
    return out;
  }

  // Its own name needs an entry in the policy map, but what it governs does not: assets are
  // resolved by cual and tags by text. Only the grantees go through connector maps, groups and
  // users each through their own.
  translate::ProcessedPolicy policy(connectors::RawPolicy policy,
                                    ConnectorNamespace connector) const {
    auto record = [&] { return describe("policy", policy.name, connector); };
    translate::ProcessedPolicy out;
    out.name = own_name(maps_.policies, connector, policy.name, "policy");
    out.privileges = std::move(policy.privileges);
    out.governs_assets = cual_names(names_, policy.governs_assets, Resolution::Required,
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

  // Order matters throughout: root asset and grantee are resolved first because the policy's own
  // name is derived from them. If either is unknown the whole record fails, unlike an unknown
  // entry in a relation set.
  translate::ProcessedDefaultPolicy default_policy(connectors::RawDefaultPolicy policy,
                                                   ConnectorNamespace connector) const {
    using Kind = connectors::RawDefaultPolicyGrantee::Kind;
    // Built eagerly as a string, unlike the lazy lambdas of the other records, because
    // with_context below takes the text itself. `label` wraps it for own_cual_name, which expects
    // something to call.
    const std::string record = describe_cual("default policy on", policy.root_asset, connector);
    auto label = [&] { return record; };
    translate::ProcessedDefaultPolicy out;
    out.root_node = own_cual_name(names_, policy.root_asset, label);

    const std::string& grantee = policy.grantee.name;
    // This block only reports. It tells a connector without a user map apart from a user missing
    // in an existing map, then falls through, and own_name below throws the actual error. A
    // missing group grantee gets no such event.
    if (policy.grantee.kind == Kind::User) {
      const NameMap* users = connector_map(maps_.users, connector);
      if (users == nullptr) {
        events::emit(sink_, events::DefaultPolicyConnectorUnknown{.connector = connector});
      } else if (users->find(grantee) == users->end()) {
        auto entry = [](const auto& e) {
          return model::debug_form::quote_text(e.first) + ": " + e.second.debug();
        };
        // `known` lists the connector's entire user map as local name and global name pairs, so
        // the event grows with the number of users.
        events::emit(sink_, events::DefaultPolicyUserUnknown{
                                .user = grantee,
                                .known = model::debug_form::joined(*users, '{', '}', entry)});
      }
    }
    // The kind picks the map, so a user and a group with the same local name on one connector are
    // looked up separately.
    out.grantee = with_context(record, [&] {
      return policy.grantee.kind == Kind::User
                 ? own_name(maps_.users, connector, grantee, "user")
                 : own_name(maps_.groups, connector, grantee, "group");
    });

    // Must run before the moves below, which would leave `matching_path` and `target_type`
    // unspecified. Privileges and metadata are not part of the name, so two policies that differ
    // only in those get the same one.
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
  // The translation methods are const, yet they can still fill the cache through this reference.
  // The object owns none of its three members, so cache, translator and sink must outlive it.
  NameCache& names_;
  const LocalToGlobalIdentifiers& maps_;
  diagnostics::Sink& sink_;
};

// Runs one record translation with the run's name cache, or with a cache of its own when the
// record is translated alone.
template <class Translate>
auto with_names(const Translator& translator, NameCache* names, diagnostics::Sink& sink,
                Translate translate) {
  // Exactly one of the two returns runs, so `translate` is called once; the callers depend on
  // that, as their lambdas move the record away. Both calls must also give the same type for the
  // `auto` return.
  if (names != nullptr) return translate(RecordTranslation(translator, *names, sink));
  // This cache lives only until the return, so names resolved for one record are not reused for
  // the next; pass a shared cache when translating many.
  NameCache own(translator);
  return translate(RecordTranslation(translator, own, sink));
}

}  // namespace

translate::ProcessedUser Translator::translate_user(connectors::RawUser user,
                                                    ConnectorNamespace connector,
                                                    diagnostics::Sink& sink,
                                                    NameCache* names) const {
  // Capturing by reference is sound because with_names calls the lambda before it returns, while
  // the by-value parameters are still alive.
  return with_names(*this, names, sink, [&](const RecordTranslation& translation) {
    return translation.user(std::move(user), std::move(connector));
  });
}

translate::ProcessedGroup Translator::translate_group(connectors::RawGroup group,
                                                      ConnectorNamespace connector,
                                                      diagnostics::Sink& sink,
                                                      NameCache* names) const {
  return with_names(*this, names, sink, [&](const RecordTranslation& translation) {
    return translation.group(std::move(group), std::move(connector));
  });
}

translate::ProcessedAsset Translator::translate_asset(connectors::RawAsset asset,
                                                      ConnectorNamespace connector,
                                                      diagnostics::Sink& sink,
                                                      NameCache* names) const {
  // If the asset's own cual does not resolve, the Error that leaves here carries the cause as a
  // nested exception, so a handler that prints only the outer text misses the reason.
  return with_names(*this, names, sink, [&](const RecordTranslation& translation) {
    return translation.asset(std::move(asset), std::move(connector));
  });
}

std::optional<translate::ProcessedAssetReference> Translator::translate_asset_reference(
    connectors::RawAssetReference reference, ConnectorNamespace connector, diagnostics::Sink& sink,
    NameCache* names) const {
  // The lambda's result type, and so that of with_names, is the optional itself; an empty one
  // passes through unchanged.
  return with_names(*this, names, sink, [&](const RecordTranslation& translation) {
    return translation.asset_reference(std::move(reference), std::move(connector));
  });
}

translate::ProcessedTag Translator::translate_tag(connectors::RawTag tag,
                                                  ConnectorNamespace connector,
                                                  diagnostics::Sink& sink, NameCache* names) const {
  return with_names(*this, names, sink, [&](const RecordTranslation& translation) {
    return translation.tag(std::move(tag), std::move(connector));
  });
}

translate::ProcessedPolicy Translator::translate_policy(connectors::RawPolicy policy,
                                                        ConnectorNamespace connector,
                                                        diagnostics::Sink& sink,
                                                        NameCache* names) const {
  return with_names(*this, names, sink, [&](const RecordTranslation& translation) {
    return translation.policy(std::move(policy), std::move(connector));
  });
}

translate::ProcessedDefaultPolicy Translator::translate_default_policy(
    connectors::RawDefaultPolicy policy, ConnectorNamespace connector, diagnostics::Sink& sink,
    NameCache* names) const {
  // For an unknown user grantee, `sink` receives its event before the Error is thrown, so a caller
  // that catches the Error and reports it as well produces two messages for one record.
  return with_names(*this, names, sink, [&](const RecordTranslation& translation) {
    return translation.default_policy(std::move(policy), std::move(connector));
  });
}

}  // namespace corbel::core::translate
