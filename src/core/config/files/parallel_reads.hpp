#pragma once
// Reading many project files at once. Reading and parsing one small YAML file is independent of
// every other, so walks over the asset and user files hand them to several threads and then take
// the results in walk order: the results, and the first error in walk order, are those of a
// one-by-one walk.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/glob.hpp"

namespace corbel::core::config::files {

// How many files are read and parsed at once: one per core, at most sixteen.
std::size_t file_read_threads();

// One result of a walk over project files, with the file's text when it was read already.
struct ListedFile {
  glob::GlobItem item;
  // None when the file has not been read, or could not be: its reader then reads it, and meets
  // the error itself.
  std::optional<std::string> text;
};

// The results of a walk, none of them read yet.
std::vector<ListedFile> unread(std::vector<glob::GlobItem> items);

// The text of `file`: the one read before, else the file's own (fs::read_file_below), which
// `read` then holds.
std::string_view text_of(const ListedFile& file, const std::filesystem::path& project_dir,
                         std::string& read);

}  // namespace corbel::core::config::files
