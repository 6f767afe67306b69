#pragma once
// The identity translator between connector-local names and the graph's global node names. It is
// kept inside the access graph and stored with it in the graph file. The records here are
// header-only so that the graph library can store them without linking the translation code.

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/graph/node_name.hpp"

namespace corbel::core::translate {

using access_graph::ConnectorNamespace;
using access_graph::NodeName;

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

// Two-way map between a connector's locator prefix (absent for connectors without one) and the
// connector. Each prefix and each connector occurs at most once: inserting a pair removes any pair
// with the same prefix or the same connector.
class CualPrefixMap {
 public:
  using Prefix = std::optional<std::string>;

  void insert(Prefix prefix, ConnectorNamespace connector) {
    if (auto it = by_prefix_.find(prefix); it != by_prefix_.end()) {
      by_connector_.erase(it->second);
      by_prefix_.erase(it);
    }
    if (auto it = by_connector_.find(connector); it != by_connector_.end()) {
      by_prefix_.erase(it->second);
      by_connector_.erase(it);
    }
    by_prefix_.emplace(prefix, connector);
    by_connector_.emplace(std::move(connector), std::move(prefix));
  }
  const ConnectorNamespace* connector_for(const Prefix& prefix) const {
    auto it = by_prefix_.find(prefix);
    return it == by_prefix_.end() ? nullptr : &it->second;
  }
  const Prefix* prefix_for(const ConnectorNamespace& connector) const {
    auto it = by_connector_.find(connector);
    return it == by_connector_.end() ? nullptr : &it->second;
  }
  std::size_t size() const { return by_prefix_.size(); }
  bool empty() const { return by_prefix_.empty(); }
  // Pairs ordered by prefix.
  const std::map<Prefix, ConnectorNamespace>& pairs() const { return by_prefix_; }

  bool operator==(const CualPrefixMap& o) const { return by_prefix_ == o.by_prefix_; }

 private:
  std::map<Prefix, ConnectorNamespace> by_prefix_;
  std::map<ConnectorNamespace, Prefix> by_connector_;
};

class Translator {
 public:
  GlobalToLocalIdentifiers global_to_local;
  LocalToGlobalIdentifiers local_to_global;
  CualPrefixMap cual_prefixes;

  bool operator==(const Translator&) const = default;
};

}  // namespace corbel::core::translate
