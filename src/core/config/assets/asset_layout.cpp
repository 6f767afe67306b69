#include "core/config/assets/asset_layout.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <boost/uuid/uuid_io.hpp>
#include <cstdint>
#include <map>
#include <optional>
#include <tuple>
#include <unordered_set>
#include <utility>

#include "common/error.hpp"
#include "common/text/control_chars.hpp"
#include "core/graph/queries/reachability.hpp"
#include "core/project/connector_names.hpp"
#include "core/project/paths.hpp"

namespace corbel::core::config::assets {

namespace {

namespace stdfs = std::filesystem;
using model::AssetAttributes;
using model::AssetName;
using model::EdgeType;
using model::NodeIndex;
using model::NodeName;

bool no_child_matches(const model::CorbelNode&) { return false; }

// A stem that the file system can hold as one name: sanitizing leaves an empty text empty and
// keeps NUL bytes, which no file name may be or hold.
std::string path_safe(std::string stem) {
  std::replace(stem.begin(), stem.end(), '\0', '_');
  if (stem.empty()) stem = "_";
  return stem;
}

std::string id_text(const NodeId& id) { return boost::uuids::to_string(id); }

// Sibling key: the first parent, or for a topmost asset its connector.
using SiblingKey = std::tuple<std::optional<std::uint32_t>, std::string>;

}  // namespace

std::string asset_file_stem(const NodeName& asset) {
  const auto* name = asset.get_if<AssetName>();
  if (name == nullptr || name->path.segments.empty()) throw Error("not an asset name");
  std::string stem = name->path.segments.back();
  if (name->asset_type) stem += " (" + name->asset_type->value + ")";
  return sanitize_file_name(stem);
}

void check_connector_dir_name(std::string_view connector) {
  if (const auto reason = project::connector_name_refusal(connector)) {
    throw Error(fmt::format("connector name \"{}\" cannot be used as a directory under assets/: {}",
                            text::escape_control(connector), *reason));
  }
}

files::YamlAssetIdentifier yaml_asset_identifier(const AssetAttributes& asset) {
  const auto* name = asset.name.get_if<AssetName>();
  if (name == nullptr) throw Error("not an asset name");
  std::optional<std::string> type;
  if (name->asset_type) type = name->asset_type->value;
  return files::YamlAssetIdentifier{.name = name->path.display(),
                                    .asset_type = std::move(type),
                                    .connector = name->connector,
                                    .id = id_text(asset.id)};
}

AssetLayout::AssetLayout(const graph::AccessGraph& graph) {
  struct Info {
    std::optional<NodeIndex> parent;
    std::string connector;  // for a topmost asset
    std::string stem;
    std::string id;
    std::string component;
  };
  std::unordered_map<NodeIndex, Info> infos;
  infos.reserve(graph.store().nodes.assets.size());

  for (const auto& [name, index] : graph.store().nodes.assets) {
    const auto* node = graph.graph().node_weight(index);
    const auto* attributes = node ? node->get_if<AssetAttributes>() : nullptr;
    if (attributes == nullptr) continue;
    Info info;
    const auto parents = graph::queries::matching_descendants<AssetIndex>(
        graph, index, graph::queries::edges_of({EdgeType::ChildOf}), no_child_matches, 1, 1);
    if (!parents.empty()) {
      info.parent = parents.front().index;
    } else {
      // The connector set is ordered, so "the first connector" is the same on every run.
      info.connector = attributes->connectors.empty() ? name.get_if<AssetName>()->connector
                                                      : *attributes->connectors.begin();
      check_connector_dir_name(info.connector);
    }
    info.stem = path_safe(asset_file_stem(name));
    info.id = id_text(attributes->id);
    infos.emplace(index, std::move(info));
  }

  // Directory names: siblings with one stem are told apart by their ids; a name made that way
  // that still meets another sibling's name takes the whole id.
  auto sibling_key = [](const Info& info) {
    return SiblingKey{info.parent ? std::optional<std::uint32_t>(info.parent->value) : std::nullopt,
                      info.parent ? std::string() : info.connector};
  };
  std::map<std::pair<SiblingKey, std::string>, std::vector<NodeIndex>> by_stem;
  for (const auto& [index, info] : infos) by_stem[{sibling_key(info), info.stem}].push_back(index);
  std::map<std::pair<SiblingKey, std::string>, std::vector<NodeIndex>> by_component;
  for (auto& [key, members] : by_stem) {
    for (NodeIndex member : members) {
      Info& info = infos.at(member);
      info.component = members.size() == 1 ? info.stem : info.stem + " ~" + info.id.substr(0, 8);
      by_component[{key.first, info.component}].push_back(member);
    }
  }
  for (auto& [key, members] : by_component) {
    if (members.size() < 2) continue;
    for (NodeIndex member : members) {
      Info& info = infos.at(member);
      info.component = info.stem + " ~" + info.id;
    }
  }

  // Directories, from the topmost ancestor down, each chain walked with a visited set.
  dirs_.reserve(infos.size());
  for (const auto& [start, unused] : infos) {
    std::vector<NodeIndex> chain;
    std::unordered_set<NodeIndex> visited;
    std::optional<NodeIndex> at = start;
    while (at && !dirs_.contains(*at)) {
      if (!visited.insert(*at).second) {
        throw Error(fmt::format("the asset hierarchy has a cycle through {}",
                                graph.graph().node_weight(*at)->name().display()));
      }
      chain.push_back(*at);
      const auto found = infos.find(*at);
      at = found->second.parent;
      if (at && !infos.contains(*at)) at.reset();
    }
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      const Info& info = infos.at(*it);
      stdfs::path dir;
      if (info.parent && dirs_.contains(*info.parent)) {
        dir = dirs_.at(*info.parent) / info.component;
      } else {
        std::string connector = info.connector;
        if (connector.empty()) {
          connector = graph.graph().node_weight(*it)->name().get_if<AssetName>()->connector;
          check_connector_dir_name(connector);
        }
        dir = stdfs::path(connector) / info.component;
      }
      dirs_.emplace(*it, std::move(dir));
    }
  }

  std::unordered_map<std::string, NodeIndex> seen;
  seen.reserve(dirs_.size());
  for (const auto& [index, dir] : dirs_) {
    auto [it, inserted] = seen.emplace(dir.string(), index);
    if (!inserted) {
      auto a = graph.graph().node_weight(it->second)->name().display();
      auto b = graph.graph().node_weight(index)->name().display();
      if (b < a) std::swap(a, b);
      throw Error(
          fmt::format("the assets {} and {} map to the same directory {}", a, b, dir.string()));
    }
  }
}

const stdfs::path& AssetLayout::rel_dir(AssetIndex asset) const {
  auto it = dirs_.find(asset.index);
  if (it == dirs_.end()) throw Error("not an asset node");
  return it->second;
}

std::vector<std::string> AssetLayout::components(AssetIndex asset) const {
  std::vector<std::string> out;
  for (const auto& component : rel_dir(asset)) out.push_back(component.string());
  std::reverse(out.begin(), out.end());
  return out;
}

stdfs::path asset_config_rel_path(const graph::AccessGraph& graph, AssetIndex asset) {
  return AssetLayout(graph).rel_dir(asset);
}

std::vector<std::string> asset_path_components(const graph::AccessGraph& graph, AssetIndex asset) {
  return AssetLayout(graph).components(asset);
}

stdfs::path asset_file_path(const stdfs::path& project_dir, const stdfs::path& rel_dir) {
  return asset_file_in(project::assets_dir(project_dir) / rel_dir);
}

stdfs::path asset_file_in(const stdfs::path& dir) {
  return dir / (dir.filename().string() + ".yaml");
}

}  // namespace corbel::core::config::assets
