#pragma once
// The user and asset files of a project, listed and parsed while something else runs. A diff
// against the saved graph reads the graph file and then every project file; neither depends on the
// other, so the files are listed, read and parsed on other threads while the graph is read. The
// parsed records go to the parse caches of the user and asset readers (files::ParsedTexts), which
// the diff's own reading then finds; the listings and the texts are handed to the diff, so that
// each tree is listed, and each file read, once. A listing's error, and every file's read or
// parse error, comes again where the diff reads that file, in the order in which it always comes.
//
//   auto ahead = diff::ProjectFilesAhead::start(project.project_dir);
//   auto graph = read_the_graph();
//   auto diffs = diff::diff_project_files(project, std::move(graph), sink, &ahead);

#include <filesystem>
#include <future>
#include <vector>

#include "core/config/files/parallel_reads.hpp"

namespace corbel::core::config::diff {

class ProjectFilesAhead {
 public:
  // Starts listing and parsing the files below `project_dir` on other threads.
  static ProjectFilesAhead start(const std::filesystem::path& project_dir);

  // The walk over the user files (users::get_user_config_paths) with their texts, once parsed; a
  // listing error is thrown here. Each listing is taken once.
  std::vector<files::ListedFile> take_user_files();
  // The walk over the asset files (assets::get_asset_config_paths), as take_user_files().
  std::vector<files::ListedFile> take_asset_files();

 private:
  ProjectFilesAhead() = default;
  // Futures of std::async: destroying one waits for its thread, so nothing outlives the object.
  std::future<std::vector<files::ListedFile>> users_;
  std::future<std::vector<files::ListedFile>> assets_;
};

}  // namespace corbel::core::config::diff
