#pragma once
// The names one translation run shares: which connector map a local name is looked up in, how a
// record is named in warnings, and the cache that gives every mention of a cual or tag text one
// name.

#include <fmt/format.h>

#include <cstddef>
#include <functional>
#include <map>
#include <string>

#include "common/flat_hash_map.hpp"
#include "core/model/cual.hpp"
#include "core/model/debug_form.hpp"
#include "core/translate/translator.hpp"

namespace corbel::core::translate {

using NameMap = std::map<std::string, NodeName>;

inline const NameMap* connector_map(const LocalToGlobalMap& maps,
                                    const ConnectorNamespace& connector) {
  auto it = maps.find(connector);
  return it == maps.end() ? nullptr : &it->second;
}

inline const NodeName* find_name(const NameMap* map, const std::string& local) {
  if (map == nullptr) return nullptr;
  auto it = map->find(local);
  return it == map->end() ? nullptr : &it->second;
}

// How a record is named in warnings and errors: user "alice" of connector sf.
inline std::string describe(const char* kind, const std::string& name,
                            const ConnectorNamespace& connector) {
  return fmt::format("{} {} of connector {}", kind, model::debug_form::quote_text(name), connector);
}

inline std::string describe_cual(const char* kind, const model::cual::Cual& cual,
                                 const ConnectorNamespace& connector) {
  return describe(kind, cual.to_string(), connector);
}

// The asset and tag names of one translation, by their texts. Every mention of a cual (the
// asset's own, its neighbours' relations, policies, permission cells) then shares one name, so
// each cual text is parsed once and the graph build compares these names by identity. A
// cual that does not resolve is not remembered: each mention reports its own error.
class NameCache {
 public:
  explicit NameCache(const Translator& translator) : translator_(translator) {}

  // Room for `count` asset names, so that the table does not grow step by step.
  void reserve(std::size_t count) { assets_.reserve(count); }

  // Throws what parsing or resolving the cual throws.
  NodeName cual_text(const std::string& text) {
    if (auto it = assets_.find(text); it != assets_.end()) return it->second;
    NodeName name = translator_.cual_to_asset_name(model::cual::Cual(text));
    assets_.try_emplace(text, name);
    return name;
  }
  NodeName cual_value(const model::cual::Cual& cual) {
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

}  // namespace corbel::core::translate
