#include "core/config/assets/asset_refresh.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <boost/uuid/string_generator.hpp>
#include <boost/uuid/uuid_io.hpp>
#include <future>
#include <optional>
#include <utility>

#include "common/concurrency.hpp"
#include "common/error.hpp"
#include "common/fs.hpp"
#include "core/config/assets/asset_config.hpp"
#include "core/config/assets/asset_docs.hpp"
#include "core/config/assets/asset_files.hpp"
#include "core/config/events.hpp"
#include "core/config/files/parallel_reads.hpp"
#include "core/config/files/tree_changes.hpp"
#include "core/project/paths.hpp"

namespace corbel::core::config::assets {

namespace {

namespace stdfs = std::filesystem;
using model::AssetAttributes;
using model::NodeIndex;

// The id in the asset file at `path`, or none for a symbolic link (which is not read).
std::optional<NodeId> asset_file_id(const stdfs::path& path) {
  if (fs::entry_at(path) == fs::EntryKind::Link) return std::nullopt;
  const std::string text = fs::read_file(path);
  const files::YamlAssetDoc doc = with_context(
      fmt::format("unable to generate asset -> file map; problem with configuration file: {}",
                  path.string()),
      [&] { return read_asset_doc(path, text).doc; });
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
  return read_asset_doc(path, fs::read_file(path)).doc.identifier.connector;
}

}  // namespace

AssetFileMap build_asset_file_map(glob::Paths paths, diagnostics::Sink& sink) {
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
      events::emit(sink, events::SymbolicLinkSkipped{.path = item.path});
      continue;
    }
    out.insert_or_assign(*id, item.path);
  }
  return out;
}

namespace {

// Writes a new identifier-only file for the asset at its layout place, or, when anything is
// already there, at a place whose last directory carries the asset's id.
stdfs::path write_new_asset_file(files::TreeChanges& tree, const stdfs::path& rel_dir,
                                 const std::string& id, const std::string& text) {
  const fs::ConfinedDir& assets = tree.for_change();
  const std::string last = rel_dir.filename().string();
  for (const stdfs::path& candidate :
       {rel_dir, rel_dir.parent_path() / (last + " ~" + id.substr(0, 8)),
        rel_dir.parent_path() / (last + " ~" + id)}) {
    const stdfs::path file = asset_file_in(make_asset_dir(assets, candidate));
    if (fs::entry_at(file) != fs::EntryKind::Missing) continue;
    assets.write_file(file, text, fs::Durability::Deferred);
    return tree.shown(file);
  }
  throw Error(fmt::format("unable to find a free file for the asset {} under {}", id,
                          (tree.original().root() / rel_dir).string()));
}

}  // namespace

RefreshSummary update_asset_configs_from_graph(const graph::AccessGraph& graph,
                                               const stdfs::path& project_dir,
                                               FetchCompleteness fetch, diagnostics::Sink& sink,
                                               const FetchedConnectors& fetched_connectors,
                                               const std::set<NodeId>* known_asset_ids,
                                               const files::TreeChanges::Stage& stage) {
  RefreshSummary summary;
  files::TreeChanges assets(project::assets_dir(project_dir), stage);
  // The layout is made from the graph alone while the files are read; its error, if any, still
  // comes after theirs.
  std::future<AssetLayout> laid_out =
      std::async(std::launch::async, [&graph] { return AssetLayout(graph); });
  const AssetFileMap present = build_asset_file_map(get_asset_config_paths(project_dir), sink);
  const AssetLayout layout = laid_out.get();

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
    summary.created.push_back(write_new_asset_file(assets, layout.rel_dir(AssetIndex{index}),
                                                   boost::uuids::to_string(id),
                                                   files::to_yaml(doc)));
  }

  const auto& wanted_ids = graph.store().node_ids.assets;
  for (const auto& [id, path] : present) {
    if (wanted_ids.find(id) != wanted_ids.end()) continue;
    if (fetched_connectors && !fetched_connectors->contains(asset_file_connector(path))) continue;
    if (fetch == FetchCompleteness::Incomplete) {
      events::emit(sink, events::AssetFileKept{.path = path,
                                               .why = events::AssetFileKept::Why::FetchIncomplete});
      summary.kept.push_back(path);
      continue;
    }
    // A file whose asset no fetch ever read was written by a person (an asset still to be made,
    // a slip in the identifier): it stays, and the diff names it, until someone mends or deletes
    // it.
    if (known_asset_ids && !known_asset_ids->contains(id)) {
      events::emit(sink, events::AssetFileKept{.path = path,
                                               .why = events::AssetFileKept::Why::NamesNoAsset});
      summary.kept.push_back(path);
      continue;
    }
    with_context("removing nonexistent assets from config", [&] {
      // Only the file itself goes; a symbolic link put there since the search is left alone.
      if (fs::entry_at(path) == fs::EntryKind::Link) {
        throw Error(fmt::format("refusing to delete {}: it is a symbolic link", path.string()));
      }
      const fs::ConfinedDir& dir = assets.for_change();
      if (const std::error_code failed = dir.remove_file(assets.current(path))) {
        throw Error(fmt::format("{}: {}", path.string(), fs::os_error_text(failed.value())));
      }
    });
    events::emit(sink, events::AssetFileRemoved{.path = path});
    summary.removed.push_back(path);
  }

  if (!summary.created.empty() || !summary.removed.empty()) assets.current().sync();
  for (const stdfs::path& dir : assets.current().prune_empty_dirs()) {
    summary.pruned.push_back(assets.shown(dir));
  }
  return summary;
}

}  // namespace corbel::core::config::assets
