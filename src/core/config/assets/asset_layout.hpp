#pragma once
// Where each asset's file lives under assets/, and the identifier written into it.
//
// Layout: assets/<connector>/<stem of the topmost ancestor>/.../<stem of the asset>/<stem of the
// asset>.yaml, ancestors found over the first ChildOf parent. A stem is the asset's last path
// segment with " (<type>)" appended when it has a type, made safe as a file name. A connector
// name is used as a directory only when it is one plain path component, and two assets never
// share one directory: siblings whose stems are equal each get their id's first eight
// hexadecimal digits appended (" ~1a2b3c4d").

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/config/files/file_names.hpp"
#include "core/config/files/project_files.hpp"
#include "core/graph/access_graph.hpp"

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

// The file of the asset directory `dir`: <dir>/<last component of dir>.yaml.
std::filesystem::path asset_file_in(const std::filesystem::path& dir);

}  // namespace corbel::core::config::assets
