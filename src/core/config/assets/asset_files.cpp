#include "core/config/assets/asset_files.hpp"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <boost/uuid/string_generator.hpp>
#include <boost/uuid/uuid_io.hpp>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <set>
#include <tuple>
#include <unordered_set>
#include <utility>

#include "common/concurrency.hpp"
#include "common/error.hpp"
#include "common/fs.hpp"
#include "common/logging.hpp"
#include "common/text/control_chars.hpp"
#include "core/config/assets/asset_config.hpp"
#include "core/config/assets/asset_docs.hpp"
#include "core/config/files/parallel_reads.hpp"
#include "core/graph/queries/reachability.hpp"
#include "core/model/log_targets.hpp"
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

// What lstat says about a path: nothing there, a symbolic link, a directory or something else.
enum class Entry { Missing, Link, Directory, Other };

Entry entry_at(const stdfs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return Entry::Missing;
    throw Error(fmt::format("{}: {}", path.string(), fs::os_error_text(errno)));
  }
  if (S_ISLNK(st.st_mode)) return Entry::Link;
  if (S_ISDIR(st.st_mode)) return Entry::Directory;
  return Entry::Other;
}

// Makes `dir` a real directory: an existing directory is kept, a missing one created; a
// symbolic link or anything else in its place is refused.
void ensure_real_dir(const stdfs::path& dir) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    switch (entry_at(dir)) {
      case Entry::Directory:
        return;
      case Entry::Link:
        throw Error(fmt::format("refusing to use {}: it is a symbolic link", dir.string()));
      case Entry::Other:
        throw Error(fmt::format("{} is not a directory", dir.string()));
      case Entry::Missing:
        if (::mkdir(dir.c_str(), 0777) == 0) return;
        if (errno != EEXIST) {
          throw Error(
              fmt::format("creating directory {}: {}", dir.string(), fs::os_error_text(errno)));
        }
        break;  // made by someone else meanwhile: look again
    }
  }
  throw Error(fmt::format("{} is not a directory", dir.string()));
}

// Creates assets/ and every directory of `rel_dir` below it, one component at a time, so that
// none of them is a symbolic link and the result cannot leave assets/. Returns the directory.
stdfs::path make_asset_dir(const stdfs::path& project_dir, const stdfs::path& rel_dir) {
  if (rel_dir.empty() || rel_dir.has_root_path()) {
    throw Error(
        fmt::format("the asset directory \"{}\" is not a path below assets/", rel_dir.string()));
  }
  stdfs::path dir = project::assets_dir(project_dir);
  ensure_real_dir(dir);
  for (const auto& component : rel_dir) {
    if (!fs::is_safe_path_component(component.string())) {
      throw Error(
          fmt::format("the asset directory \"{}\" is not a path below assets/", rel_dir.string()));
    }
    dir /= component;
    ensure_real_dir(dir);
  }
  return dir;
}

stdfs::path file_in(const stdfs::path& dir) { return dir / (dir.filename().string() + ".yaml"); }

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
  return file_in(project::assets_dir(project_dir) / rel_dir);
}

std::vector<stdfs::path> write_asset_docs(const std::map<stdfs::path, std::string>& docs,
                                          const stdfs::path& project_dir) {
  std::vector<stdfs::path> written;
  written.reserve(docs.size());
  // (device, inode) of each file written, to tell two names of one file apart from two files.
  std::map<std::pair<dev_t, ino_t>, stdfs::path> identities;
  for (const auto& [rel_dir, text] : docs) {
    const stdfs::path file = file_in(make_asset_dir(project_dir, rel_dir));
    struct stat st {};
    if (::lstat(file.c_str(), &st) == 0) {
      if (S_ISLNK(st.st_mode)) {
        throw Error(fmt::format("refusing to replace {}: it is a symbolic link", file.string()));
      }
      auto same = identities.find({st.st_dev, st.st_ino});
      if (same != identities.end()) {
        throw Error(fmt::format("the asset files {} and {} are the same file",
                                same->second.string(), file.string()));
      }
    }
    fs::write_file_atomic(file, text, std::nullopt, fs::Durability::Deferred);
    if (::lstat(file.c_str(), &st) == 0) identities.emplace(std::pair{st.st_dev, st.st_ino}, file);
    written.push_back(file);
  }
  // One wait for the disk for the whole batch instead of one per file.
  if (!written.empty()) fs::sync_file_system(project::assets_dir(project_dir));
  return written;
}

namespace {

// The id in the asset file at `path`, or none for a symbolic link (which is not read).
std::optional<NodeId> asset_file_id(const stdfs::path& path) {
  if (entry_at(path) == Entry::Link) return std::nullopt;
  const std::string text = fs::read_file(path);
  const files::YamlAssetDoc doc = with_context(
      fmt::format("unable to generate asset -> file map; problem with configuration file: {}",
                  path.string()),
      [&] { return parse_asset_doc(text); });
  try {
    return boost::uuids::string_generator()(doc.identifier.id);
  } catch (const std::exception& e) {
    throw Error(fmt::format("invalid asset id \"{}\" in {}: {}", doc.identifier.id, path.string(),
                            e.what()));
  }
}

// The connector that the identifier of the asset file at `path` names (a file that was read for
// its id already, so it parses).
std::string asset_file_connector(const stdfs::path& path) {
  return parse_asset_doc(fs::read_file(path)).identifier.connector;
}

}  // namespace

AssetFileMap build_asset_file_map(glob::Paths paths, progress::Reporter& reporter) {
  const std::vector<glob::GlobItem> items = paths.collect();
  // The files are read on several threads; the map is filled, the links reported and the first
  // error thrown in walk order.
  auto ids = concurrency::map_all_bounded(
      files::file_read_threads(), items, [](const glob::GlobItem& item) {
        return item.error ? std::nullopt : asset_file_id(item.path);
      });
  AssetFileMap out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const glob::GlobItem& item = items[i];
    glob::throw_if_unreadable(item);
    const std::optional<NodeId>& id = ids[i].get();
    if (!id) {
      reporter.message(fmt::format("skipping symbolic link {}", item.path.string()));
      continue;
    }
    out.insert_or_assign(*id, item.path);
  }
  return out;
}

namespace {

// Writes a new identifier-only file for the asset at its layout place, or, when anything is
// already there, at a place whose last directory carries the asset's id.
stdfs::path write_new_asset_file(const stdfs::path& project_dir, const stdfs::path& rel_dir,
                                 const std::string& id, const std::string& text) {
  const std::string last = rel_dir.filename().string();
  for (const stdfs::path& candidate :
       {rel_dir, rel_dir.parent_path() / (last + " ~" + id.substr(0, 8)),
        rel_dir.parent_path() / (last + " ~" + id)}) {
    const stdfs::path file = file_in(make_asset_dir(project_dir, candidate));
    if (entry_at(file) != Entry::Missing) continue;
    fs::write_file_atomic(file, text, std::nullopt, fs::Durability::Deferred);
    return file;
  }
  throw Error(fmt::format("unable to find a free file for the asset {} under {}", id,
                          (project::assets_dir(project_dir) / rel_dir).string()));
}

}  // namespace

RefreshSummary update_asset_configs_from_graph(const project::Corbel& corbel,
                                               FetchCompleteness fetch,
                                               progress::Reporter& reporter,
                                               const FetchedConnectors& fetched_connectors,
                                               const std::set<NodeId>* known_asset_ids) {
  return update_asset_configs_from_graph(corbel.try_access_graph(), corbel.project_dir, fetch,
                                         reporter, fetched_connectors, known_asset_ids);
}

RefreshSummary update_asset_configs_from_graph(const graph::AccessGraph& graph,
                                               const stdfs::path& project_dir,
                                               FetchCompleteness fetch,
                                               progress::Reporter& reporter,
                                               const FetchedConnectors& fetched_connectors,
                                               const std::set<NodeId>* known_asset_ids) {
  RefreshSummary summary;
  const AssetFileMap present = build_asset_file_map(get_asset_config_paths(project_dir), reporter);
  const AssetLayout layout(graph);

  // In id order, so that two new assets competing for one place always resolve the same way.
  std::vector<std::pair<NodeId, NodeIndex>> wanted(graph.store().node_ids.assets.begin(),
                                                   graph.store().node_ids.assets.end());
  std::sort(wanted.begin(), wanted.end());

  // A file written for an asset says the access the asset holds now, as bootstrap writes it: an
  // empty file would have the next plan revoke all of it.
  std::optional<PoliciesByAsset> current;
  for (const auto& [id, index] : wanted) {
    if (present.contains(id)) continue;
    const auto* node = graph.graph().node_weight(index);
    const auto* attributes = node ? node->get_if<AssetAttributes>() : nullptr;
    if (attributes == nullptr) throw Error("not an asset node");
    if (!current) current = bootstrap_policies_by_asset(graph);
    files::YamlAssetDoc doc{
        .identifier = yaml_asset_identifier(*attributes), .policies = {}, .default_policies = {}};
    if (const auto found = current->find(AssetIndex{index}); found != current->end()) {
      doc.policies = found->second.policies;
      doc.default_policies = found->second.default_policies;
    }
    summary.created.push_back(write_new_asset_file(project_dir, layout.rel_dir(AssetIndex{index}),
                                                   id_text(id), files::to_yaml(doc)));
  }

  const auto& wanted_ids = graph.store().node_ids.assets;
  for (const auto& [id, path] : present) {
    if (wanted_ids.find(id) != wanted_ids.end()) continue;
    if (fetched_connectors && !fetched_connectors->contains(asset_file_connector(path))) continue;
    if (fetch == FetchCompleteness::Incomplete) {
      reporter.message(
          fmt::format("kept asset file {}: the last fetch did not complete", path.string()));
      summary.kept.push_back(path);
      continue;
    }
    // A file whose asset no fetch ever read was written by a person (an asset still to be made,
    // a slip in the identifier): it stays, and the diff names it, until someone mends or deletes
    // it.
    if (known_asset_ids && !known_asset_ids->contains(id)) {
      logging::warn(log_targets::kWriteAssets,
                    "kept asset file {}: its identifier names no asset of the platforms; mend the "
                    "identifier, or delete the file",
                    path.string());
      summary.kept.push_back(path);
      continue;
    }
    with_context("removing nonexistent assets from config", [&] {
      // Only the file itself goes; a symbolic link put there since the search is left alone.
      if (entry_at(path) == Entry::Link) {
        throw Error(fmt::format("refusing to delete {}: it is a symbolic link", path.string()));
      }
      if (::unlink(path.c_str()) != 0) {
        throw Error(fmt::format("{}: {}", path.string(), fs::os_error_text(errno)));
      }
    });
    reporter.message(fmt::format("removed asset file {}", path.string()));
    summary.removed.push_back(path);
  }

  const std::string pattern = project::assets_dir(project_dir).string() + "/**/";
  auto dirs = with_context("trouble generating config directory paths",
                           [&] { return glob::glob(pattern); });
  if (!summary.created.empty() || !summary.removed.empty()) {
    fs::sync_file_system(project::assets_dir(project_dir));
  }

  // The whole listing first: removing a directory while the walk still has to enter it would
  // make the walk fail on it. Each directory comes before its subdirectories.
  for (const auto& item : dirs.collect()) {
    glob::throw_if_unreadable(item);
    // rmdir removes only an empty directory and never a symbolic link's target.
    if (entry_at(item.path) == Entry::Directory && ::rmdir(item.path.c_str()) == 0) {
      summary.pruned.push_back(item.path);
    }
  }
  return summary;
}

}  // namespace corbel::core::config::assets
