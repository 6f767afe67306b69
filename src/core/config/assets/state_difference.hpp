#pragma once
// What one side of a policy comparison holds and the other lacks: privileges by name, metadata
// by whole key-value pair; and the walk over two keyed maps of states that finds the added,
// changed and removed keys.

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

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

// Compares the states of `config` with those of `env` key by key: `on_add(key, state)` for a
// key only the config holds, `on_modify(key, config_state, env_state)` for one both hold with
// unequal states, then `on_remove(key, state)` for each key only the environment holds, in
// `env`'s order. A state `absent` answers true for counts as not held. Both maps are sorted by
// the same order, so one walk over the two pairs their keys.
template <class Map, class Absent, class Add, class Modify, class Remove>
void diff_keyed_states(const Map& config, const Map& env, Absent&& absent, Add&& on_add,
                       Modify&& on_modify, Remove&& on_remove) {
  const auto before = config.key_comp();
  std::vector<const typename Map::value_type*> env_only;
  auto found = env.begin();
  for (const auto& [key, state] : config) {
    for (; found != env.end() && before(found->first, key); ++found) env_only.push_back(&*found);
    const bool held = found != env.end() && !before(key, found->first);
    if (absent(state)) continue;
    if (!held) {
      on_add(key, state);
      continue;
    }
    if (state != found->second) on_modify(key, state, found->second);
    ++found;
  }
  for (; found != env.end(); ++found) env_only.push_back(&*found);
  for (const auto* entry : env_only) {
    if (!absent(entry->second)) on_remove(entry->first, entry->second);
  }
}

// The values of `by_key`, moved out and stably sorted by `before`.
template <class Map, class Before>
std::vector<typename Map::mapped_type> sorted_values(Map& by_key, Before&& before) {
  std::vector<typename Map::mapped_type> out;
  out.reserve(by_key.size());
  for (auto& entry : by_key) out.push_back(std::move(entry.second));
  std::stable_sort(out.begin(), out.end(), before);
  return out;
}

}  // namespace corbel::core::config::assets
