#pragma once
// A copy of a tree of files that costs one link per file: the directories are made anew (with
// the modes of the originals) and every other entry is hard-linked, a symbolic link as the link
// itself, never what it points to. The copy and the original share their files' contents, so the
// copy is only ever changed by replacing or removing its entries (as every project write does,
// through a temporary file and a rename), never by writing into a file in place.
//
//   link_tree(project_dir / "users", staged.root() / "users");
//   // ... replace and remove files of the copy, then swap it in

#include <filesystem>

namespace corbel::fs {

// Copies the tree at `from` (a real directory) to `to`, which must not exist yet; nothing when
// `from` does not exist. A file on another file system than `to` (where no link can be made) is
// copied instead. Errors: "<path>: <the operating system's message>".
void link_tree(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace corbel::fs
