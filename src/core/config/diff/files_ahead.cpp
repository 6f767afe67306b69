/*
 * Runs one task per kind of file, user and asset, that walks the tree, reads its files through a
 * bounded map over threads and parses them only for the effect on the parse cache, dropping the
 * parsed result. start() returns while both tasks may still be running; each take function blocks
 * until its own task has finished and moves the list out.
 */
#include "core/config/diff/files_ahead.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <utility>

#include "common/concurrency.hpp"
#include "common/fs.hpp"
#include "core/config/assets/asset_config.hpp"
#include "core/config/users/users_config.hpp"

namespace corbel::core::config::diff {

namespace {

// Lists the files, reads them and parses each text into its reader's cache. A file that does not
// read is left unread, and one that does not parse is not kept: the diff's reader meets the error
// itself, where it comes in walk order.
template <class List, class Parse>
std::vector<files::ListedFile> list_and_parse(const std::filesystem::path& project_dir, List&& list,
                                              Parse&& parse) {
  // The walk runs inside the task, so an exception from it is stored in the future and rethrown by
  // the matching take function.
  std::vector<files::ListedFile> listed = files::unread(list().collect());
  auto texts =
      concurrency::map_bounded(files::file_read_threads(), listed,
                               [&](const files::ListedFile& file) -> std::optional<std::string> {
                                 // An entry that carries a walk error keeps it in `item` and gets
                                 // no text.
                                 if (file.item.error) return std::nullopt;
                                 std::string text;
                                 try {
                                   text = fs::read_file_below(project_dir, file.item.path);
                                 } catch (...) {
                                   // No text differs from an empty text: an empty file that reads
                                   // well yields "".
                                   return std::nullopt;
                                 }
                                 try {
                                   parse(file.item.path, text);
                                 } catch (...) {
                                 }
                                 // The text is returned even when the parse threw, so the file
                                 // need not be read again to meet its error.
                                 return text;
                               });
  // `texts[i]` belongs to `listed[i]`. The texts are moved in only after the map has returned,
  // because its callbacks read the elements of `listed`.
  for (std::size_t i = 0; i < listed.size(); ++i) listed[i].text = std::move(texts[i]);
  return listed;
}

}  // namespace

ProjectFilesAhead ProjectFilesAhead::start(const std::filesystem::path& project_dir) {
  ProjectFilesAhead ahead;
  // The path is captured by value because the task can outlast the caller's argument; the inner
  // lambdas refer to that copy. std::launch::async rules out a deferred task, which would do no
  // work until get().
  ahead.users_ = std::async(std::launch::async, [project_dir] {
    return list_and_parse(
        project_dir, [&] { return users::get_user_config_paths(project_dir); },
        [](const std::filesystem::path& path, const std::string& text) {
          users::user_config_of_text(path, text);
        });
  });
  ahead.assets_ = std::async(std::launch::async, [project_dir] {
    return list_and_parse(
        project_dir, [&] { return assets::get_asset_config_paths(project_dir); },
        [](const std::filesystem::path& path, const std::string& text) {
          assets::read_asset_doc(path, text);
        });
  });
  return ahead;
}

// get() leaves the future without a result, so a second call breaks its precondition.
std::vector<files::ListedFile> ProjectFilesAhead::take_user_files() { return users_.get(); }

std::vector<files::ListedFile> ProjectFilesAhead::take_asset_files() { return assets_.get(); }

}  // namespace corbel::core::config::diff
