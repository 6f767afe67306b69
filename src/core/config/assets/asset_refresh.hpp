#pragma once
// Keeping the set of asset files in step with the graph after a fetch: the files of new assets
// are written, the files of assets gone from the platforms deleted (none after a fetch that did
// not complete), and empty directories pruned, all inside assets/ (see asset_files.hpp for the
// rules every change there keeps).

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/diagnostics.hpp"
#include "common/glob.hpp"
#include "core/config/files/tree_changes.hpp"
#include "core/graph/access_graph.hpp"
#include "core/project/corbel.hpp"

namespace corbel::core::config::assets {

using model::NodeId;

// Asset id -> the file carrying it.
using AssetFileMap = std::map<NodeId, std::filesystem::path>;

// Reads every file of the search (in its order) for its identifier's id; a later file with the
// same id replaces the earlier one. A symbolic link is not read: it is left out of the map and
// reported as "skipping symbolic link <path>". Errors: a search error as "unable to read
// directory <dir>: <reason>"; a read error; "unable to generate asset -> file map; problem with
// configuration file: <path>" caused by the parse error; a malformed id as "invalid asset id
// \"<id>\" in <path>: <reason>".
AssetFileMap build_asset_file_map(glob::Paths paths,
                                  diagnostics::Sink& sink = diagnostics::silent());

// Whether the fetch that produced the graph read everything. After an incomplete one, a file
// whose asset is missing from the graph may belong to an asset the fetch did not reach, so the
// refresh deletes nothing.
enum class FetchCompleteness { Complete, Incomplete };

// What a refresh did, paths relative to the project.
struct RefreshSummary {
  std::vector<std::filesystem::path> created;  // files of assets that had none
  std::vector<std::filesystem::path> removed;  // files of assets gone from the graph
  std::vector<std::filesystem::path> kept;     // such files left because the fetch was partial
  std::vector<std::filesystem::path> pruned;   // empty directories removed
  bool operator==(const RefreshSummary&) const = default;
};

// Brings the asset files of the project at `project_dir` (the Corbel handle's) in step with the
// graph: every asset without a file gets a file with the policies and default policies it holds
// now, as bootstrap writes them (identifier-only for an asset without any), at its layout place
// (or, when something is already there, at a place made distinct with its id); after a complete
// fetch, every file whose id no graph asset has is deleted, unless `known_asset_ids` (the assets of
// the graph before the fetch) is given and lacks its id: a file no fetch ever read an asset for was
// written by a person, and is kept with the warning "kept asset file <path>: its identifier names
// no asset of the platforms; ..." (counted under `kept`); then every directory below assets/ is
// tried once as an empty directory, each before its subdirectories. Files of existing assets are
// never rewritten or moved. Every removed file is reported to `sink` as "removed asset file
// <path>"; files kept after an incomplete fetch as "kept asset file <path>: the last fetch did not
// complete".
//
// With `stage`, the changes go to a copy of assets/ that its first change makes (see
// files::TreeChanges), which the caller swaps in; paths reported stay those of the project.
//
// After a fetch of some connectors only, `fetched_connectors` names them: a file whose identifier
// names another connector belongs to an asset that fetch did not read, and is neither deleted nor
// reported.
//
// Errors: no graph; those of build_asset_file_map (before any change); the layout's; "refusing
// to use <dir>: it is a symbolic link" / "<dir> is not a directory" for a directory in the way;
// a write error; "removing nonexistent assets from config" caused by a failed deletion;
// "trouble generating config directory paths" caused by a bad prune pattern; a directory that
// cannot be listed during the prune.
using FetchedConnectors = std::optional<std::set<std::string>>;
RefreshSummary update_asset_configs_from_graph(const graph::AccessGraph& graph,
                                               const std::filesystem::path& project_dir,
                                               FetchCompleteness fetch,
                                               diagnostics::Sink& sink = diagnostics::silent(),
                                               const FetchedConnectors& fetched_connectors = {},
                                               const std::set<NodeId>* known_asset_ids = nullptr,
                                               const files::TreeChanges::Stage& stage = {});

}  // namespace corbel::core::config::assets
