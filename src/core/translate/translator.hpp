#pragma once
// The identity translator between connector-local names and the graph's global node names. It is
// kept inside the access graph and stored with it in the graph file. The stored records are
// header-only so that the graph library can store them without linking the translation code; the
// translating operations are declared here over forward-declared records and built in the
// translate library.

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/diagnostics.hpp"
#include "core/model/node_name.hpp"
#include "core/translate/two_way_map.hpp"

namespace corbel::core::model::cual {
class Cual;
}

namespace corbel::core::connectors {
struct ConnectorData;
struct RawUser;
struct RawGroup;
struct RawAsset;
struct RawAssetReference;
struct RawTag;
struct RawPolicy;
struct RawDefaultPolicy;
struct LocalConnectorDiffs;
struct LocalGroupDiff;
struct LocalUserDiff;
struct LocalPolicyDiff;
struct LocalDefaultPolicyDiff;
}  // namespace corbel::core::connectors

namespace corbel::core::translate {

struct ProcessedConnectorData;
struct ProcessedUser;
struct ProcessedGroup;
struct ProcessedAsset;
struct ProcessedAssetReference;
struct ProcessedTag;
struct ProcessedPolicy;
struct ProcessedDefaultPolicy;
class NameCache;

using model::ConnectorNamespace;
using model::NodeName;

struct GlobalDiffs;
struct GroupDiff;
struct UserDiff;
struct PolicyDiff;
struct DefaultPolicyDiff;

// Per connector: global name -> the connector's local name.
using GlobalToLocalMap = std::map<ConnectorNamespace, std::map<NodeName, std::string>>;
// Per connector: local name -> global name.
using LocalToGlobalMap = std::map<ConnectorNamespace, std::map<std::string, NodeName>>;

struct GlobalToLocalIdentifiers {
  GlobalToLocalMap users;
  GlobalToLocalMap groups;
  GlobalToLocalMap policies;
  bool operator==(const GlobalToLocalIdentifiers&) const = default;
};

struct LocalToGlobalIdentifiers {
  LocalToGlobalMap users;
  LocalToGlobalMap groups;
  LocalToGlobalMap policies;
  bool operator==(const LocalToGlobalIdentifiers&) const = default;
};

// Two-way map between a connector's cual prefix (absent for connectors without one) and the
// connector. Each prefix and each connector occurs at most once: inserting a pair removes any pair
// with the same prefix or the same connector.
class CualPrefixMap {
 public:
  using Prefix = std::optional<std::string>;

  void insert(Prefix prefix, ConnectorNamespace connector) {
    map_.insert(std::move(prefix), std::move(connector));
  }
  const ConnectorNamespace* connector_for(const Prefix& prefix) const {
    return map_.right_for(prefix);
  }
  const Prefix* prefix_for(const ConnectorNamespace& connector) const {
    return map_.left_for(connector);
  }
  std::size_t size() const { return map_.size(); }
  bool empty() const { return map_.empty(); }
  // Pairs ordered by prefix.
  const std::map<Prefix, ConnectorNamespace>& pairs() const { return map_.pairs(); }

  bool operator==(const CualPrefixMap& o) const { return map_ == o.map_; }

 private:
  TwoWayMap<Prefix, ConnectorNamespace> map_;
};

// The users configuration's identities, used while a translator is built: per connector, the
// configured user's global name paired with the user's local name on that connector.
using UserIdentityMap = TwoWayMap<NodeName, std::string>;
using IdentityTable = std::map<ConnectorNamespace, UserIdentityMap>;

// The fetched data of every connector with the connector's name, in fetch order.
using ConnectorDataList = std::vector<std::pair<connectors::ConnectorData, ConnectorNamespace>>;

class Translator {
 public:
  GlobalToLocalIdentifiers global_to_local;
  LocalToGlobalIdentifiers local_to_global;
  CualPrefixMap cual_prefixes;

  // --- Construction ---

  // The translator of one fetch: every connector's cual prefix, and the global name of every
  // user, group and policy record of `data`. A user listed in `identities` (the users
  // configuration's, see config::users::configured_user_identities) gets the configured user's
  // name; otherwise its Email identifier or, without one, its local name.
  static Translator new_translator(const ConnectorDataList& data, const IdentityTable& identities);

  // Moves a connector's local user from its old global name to a new one. Throws Error("unable
  // to find connector for user map update") and changes nothing when the connector has no users.
  void update_user_map(const ConnectorNamespace& connector, const std::string& local_name,
                       const NodeName& old_name, const NodeName& new_name);

  // --- Fetched data to processed records ---

  // All connectors' data with global names, in the list's order, with a timed step per stage
  // through `sink`. Never fails: an entry that breaks the rules of connector data (an unknown
  // local name, a required cual that matches no connector) is left out and told to `sink` (the
  // records of translate/events.hpp), as is a default policy granted to a user its connector does
  // not know.
  translate::ProcessedConnectorData local_to_processed_data(
      ConnectorDataList data, diagnostics::Sink& sink = diagnostics::silent()) const;

  // One record each. A record whose own name (or, for assets and default policies, own cual)
  // is unknown throws Error naming the connector, the kind and the name; unknown entries of its
  // relation sets are left out, with a warning to `sink` where the relation is required. `names`
  // is the name cache of a run over many records (see name_cache.hpp); without one the record has
  // a cache of its own.
  translate::ProcessedUser translate_user(connectors::RawUser user, ConnectorNamespace connector,
                                          diagnostics::Sink& sink = diagnostics::silent(),
                                          NameCache* names = nullptr) const;
  translate::ProcessedGroup translate_group(connectors::RawGroup group,
                                            ConnectorNamespace connector,
                                            diagnostics::Sink& sink = diagnostics::silent(),
                                            NameCache* names = nullptr) const;
  translate::ProcessedAsset translate_asset(connectors::RawAsset asset,
                                            ConnectorNamespace connector,
                                            diagnostics::Sink& sink = diagnostics::silent(),
                                            NameCache* names = nullptr) const;
  translate::ProcessedTag translate_tag(connectors::RawTag tag, ConnectorNamespace connector,
                                        diagnostics::Sink& sink = diagnostics::silent(),
                                        NameCache* names = nullptr) const;
  translate::ProcessedPolicy translate_policy(connectors::RawPolicy policy,
                                              ConnectorNamespace connector,
                                              diagnostics::Sink& sink = diagnostics::silent(),
                                              NameCache* names = nullptr) const;
  translate::ProcessedDefaultPolicy translate_default_policy(
      connectors::RawDefaultPolicy policy, ConnectorNamespace connector,
      diagnostics::Sink& sink = diagnostics::silent(), NameCache* names = nullptr) const;
  // None when the reference's own cual matches no connector.
  std::optional<translate::ProcessedAssetReference> translate_asset_reference(
      connectors::RawAssetReference reference, ConnectorNamespace connector,
      diagnostics::Sink& sink = diagnostics::silent(), NameCache* names = nullptr) const;

  // --- Names and cuals ---

  // The asset name of a cual: its prefix's connector, its "type" query and its decoded path.
  // Throws Error("unable to match cual prefix (<prefix>)").
  NodeName cual_to_asset_name(model::cual::Cual cual) const;
  // The cual of an asset name. Throws Error("cannot convert non-asset to cual"),
  // Error("unable to find cual prefix") or the cual parser's error.
  model::cual::Cual asset_name_to_cual(const NodeName& name) const;
  // The local name on `connector` of a user, group, policy, tag or default-policy name: users and
  // policies through the connector's map, groups and tags by their name part, default policies
  // the empty text. For names the caller has tied to the connector; a missing entry throws the
  // same errors as the checked form.
  std::string translate_node_name_to_local(const NodeName& name,
                                           const ConnectorNamespace& connector) const;
  // The same, for names that may be missing. Errors: "unable to find connector for node
  // translation", "unable to find username for connection" (users), "unable to find username for
  // collection" (policies), "cannot translate an asset to a local name" (assets).
  std::string try_translate_node_name_to_local(const NodeName& name,
                                               const ConnectorNamespace& connector) const;

  // --- Diffs to connector-local form ---

  // One connector's share of the diffs in the connector's own names, lists in the share's order.
  connectors::LocalConnectorDiffs translate_diffs_to_local(
      const GlobalDiffs& diffs, const ConnectorNamespace& connector) const;
  connectors::LocalGroupDiff translate_group_diff(const GroupDiff& diff) const;
  // None for a user diff without a membership change.
  std::optional<connectors::LocalUserDiff> translate_user_diff(
      const UserDiff& diff, const ConnectorNamespace& connector) const;
  connectors::LocalPolicyDiff translate_policy_diff(const PolicyDiff& diff) const;
  connectors::LocalDefaultPolicyDiff translate_default_policy_diff(
      const DefaultPolicyDiff& diff) const;

  bool operator==(const Translator&) const = default;
};

}  // namespace corbel::core::translate
