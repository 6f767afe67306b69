#pragma once
// What one side of a policy comparison holds and the other lacks: privileges by name, metadata
// by whole key-value pair.

#include <set>
#include <string>

#include "core/model/node.hpp"

namespace corbel::core::config::assets {

inline std::set<std::string> missing_from(const std::set<std::string>& from,
                                          const std::set<std::string>& in) {
  std::set<std::string> out;
  for (const auto& item : from) {
    if (!in.contains(item)) out.insert(item);
  }
  return out;
}

inline model::Metadata missing_from(const model::Metadata& from, const model::Metadata& in) {
  model::Metadata out;
  for (const auto& [key, value] : from) {
    auto it = in.find(key);
    if (it == in.end() || it->second != value) out.emplace(key, value);
  }
  return out;
}

}  // namespace corbel::core::config::assets
