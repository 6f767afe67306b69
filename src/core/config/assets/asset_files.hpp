#pragma once
// The asset files on disk: writing the documents of a bootstrap, and the directories of assets/
// that every change there goes through. Where each file lives is asset_layout's; keeping the set
// of files in step with the graph after a fetch is asset_refresh's.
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

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/fs.hpp"
#include "core/config/assets/asset_layout.hpp"
#include "core/config/assets/asset_refresh.hpp"

namespace corbel::core::config::assets {

// Creates assets/ and every directory of `rel_dir` below it, one component at a time, so that
// none of them is a symbolic link and the result cannot leave assets/. Returns the directory.
// Errors: "the asset directory \"<rel_dir>\" is not a path below assets/"; "refusing to use
// <dir>: it is a symbolic link"; "<dir> is not a directory".
std::filesystem::path make_asset_dir(const fs::ConfinedDir& assets,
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

}  // namespace corbel::core::config::assets
