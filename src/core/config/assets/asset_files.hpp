#pragma once
// The asset files on disk: where each asset's file lives under assets/, the identifier written
// into it, writing the documents of a bootstrap, and keeping the set of files in step with the
// graph after a fetch.
//
// Layout: assets/<connector>/<stem of the topmost ancestor>/.../<stem of the asset>/<stem of the
// asset>.yaml, ancestors found over the first ChildOf parent. A stem is the asset's last path
// segment with " (<type>)" appended when it has a type, made safe as a file name.
//
// Safety rules kept by every function here:
// - files are replaced through a temporary file and a rename, so a failed write keeps the old
//   file; a batch of files is forced to the disk once, after its last file;
// - a connector name is used as a directory only when it is one plain path component;
// - no symbolic link below (or at) assets/ is followed, written through, replaced or deleted;
// - two assets never share one file: siblings whose stems are equal each get their id's first
//   eight hexadecimal digits appended (" ~1a2b3c4d"), and a file found in the way of a new one
//   is never overwritten by the refresh;
// - after a fetch that did not complete, the refresh deletes nothing.

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/glob.hpp"
#include "common/progress.hpp"
#include "core/config/files/file_names.hpp"
#include "core/config/files/project_files.hpp"
#include "core/graph/access_graph.hpp"
#include "core/project/corbel.hpp"

namespace corbel::core::config::assets {

using model::AssetIndex;
using model::NodeId;

using files::sanitize_file_name;

// The file stem of an asset name: its last path segment, with " (<type>)" when it has a type,
// sanitized. Errors: "not an asset name" for another kind of name.
std::string asset_file_stem(const model::NodeName& asset);

// Refuses a connector name that cannot be one directory below assets/: empty, holding "/", "\\"
// or "..", starting with ".", or holding a control character. Error: "connector name \"<name>\"
// cannot be used as a directory under assets/: <reason>".
void check_connector_dir_name(std::string_view connector);

// The identifier written into an asset's file: its path segments joined with "/", its type when
// it has one, its connector and its id in lower-case hyphenated form.
files::YamlAssetIdentifier yaml_asset_identifier(const model::AssetAttributes& asset);

// The relative directory of every asset of a graph (relative to assets/), computed once. Each
// ChildOf chain is walked with a visited set. Siblings (same first parent, or both topmost under
// the same connector) whose stems are equal all get " ~<first 8 hex digits of the id>" appended,
// or the whole id when that is still not unique; so the directory of an asset does not depend
// on the order in which the graph keeps its nodes. A topmost asset without any connector in its
// connector set uses its name's connector.
//
// Errors: "the asset hierarchy has a cycle through <asset>"; the connector name check; "the
// assets <a> and <b> map to the same directory <dir>" should the suffixes still collide.
class AssetLayout {
 public:
  explicit AssetLayout(const graph::AccessGraph& graph);

  // The directory of the asset relative to assets/, connector first. Errors: "not an asset
  // node" for an index that is not an asset of the graph.
  const std::filesystem::path& rel_dir(AssetIndex asset) const;
  // The components of rel_dir from the asset's own directory name up to the connector.
  std::vector<std::string> components(AssetIndex asset) const;
  std::size_t size() const { return dirs_.size(); }

 private:
  std::unordered_map<model::NodeIndex, std::filesystem::path> dirs_;
};

// One asset's place, for a caller with a single asset; builds the whole layout (use AssetLayout
// for many).
std::filesystem::path asset_config_rel_path(const graph::AccessGraph& graph, AssetIndex asset);
std::vector<std::string> asset_path_components(const graph::AccessGraph& graph, AssetIndex asset);

// The file of an asset directory in the project at `project_dir`:
// <project_dir>/assets/<rel_dir>/<last>.yaml.
std::filesystem::path asset_file_path(const std::filesystem::path& project_dir,
                                      const std::filesystem::path& rel_dir);

// Writes each document as the whole content of <project_dir>/assets/<rel dir>/<last
// component>.yaml, creating
// the directories, in the order of the map. An existing file at that place is replaced; two
// entries that land on one file (a file system that folds case) fail with "the asset files <a>
// and <b> are the same file". The first error is returned; files written before stay. Nothing
// is removed. Returns the files written.
std::vector<std::filesystem::path> write_asset_docs(
    const std::map<std::filesystem::path, std::string>& docs,
    const std::filesystem::path& project_dir);

// Asset id -> the file carrying it.
using AssetFileMap = std::map<NodeId, std::filesystem::path>;

// Reads every file of the search (in its order) for its identifier's id; a later file with the
// same id replaces the earlier one. A symbolic link is not read: it is left out of the map and
// reported as "skipping symbolic link <path>". Errors: a search error as "unable to read
// directory <dir>: <reason>"; a read error; "unable to generate asset -> file map; problem with
// configuration file: <path>" caused by the parse error; a malformed id as "invalid asset id
// \"<id>\" in <path>: <reason>".
AssetFileMap build_asset_file_map(glob::Paths paths,
                                  progress::Reporter& reporter = progress::silent());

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
// never rewritten or moved. Every removed file is reported to `reporter` as "removed asset file
// <path>"; files kept after an incomplete fetch as "kept asset file <path>: the last fetch did not
// complete".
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
                                               progress::Reporter& reporter = progress::silent(),
                                               const FetchedConnectors& fetched_connectors = {},
                                               const std::set<NodeId>* known_asset_ids = nullptr);
RefreshSummary update_asset_configs_from_graph(const project::Corbel& corbel,
                                               FetchCompleteness fetch,
                                               progress::Reporter& reporter = progress::silent(),
                                               const FetchedConnectors& fetched_connectors = {},
                                               const std::set<NodeId>* known_asset_ids = nullptr);

}  // namespace corbel::core::config::assets
