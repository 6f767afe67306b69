#pragma once
// Listing a whole tree of directories at once, on several threads.
//
//   const fs::TreeListing tree = fs::TreeListing::list(root, {.threads = 8});
//   for (const fs::ListedDir& dir : tree.dirs()) {
//     if (dir.error) { ... dir.path could not be read: os_error_text(*dir.error) ... }
//     for (const fs::ListedEntry& entry : dir.entries) use(dir.path / entry.name, entry.kind);
//   }
//
// Each directory is opened once, relative to its parent's descriptor and without following a
// symbolic link (O_DIRECTORY | O_NOFOLLOW), and read with getdents, whose entry types spare a stat
// per entry (one is made only where the file system gives no type). A symbolic link is listed as a
// link and never entered. Directories are read in parallel by a bounded number of threads; the
// listing is a snapshot: what changes on the disk afterwards is not in it.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace corbel::fs {

enum class ListedKind {
  Directory,
  File,       // a regular file
  LinkToDir,  // a symbolic link whose target is a directory
  Link,       // any other symbolic link (to a file, dangling, a loop)
  Other,      // a FIFO, a socket, a device
};

struct ListedEntry {
  std::string name;
  ListedKind kind;
};

// One directory of a listing: its path (the listing's root path joined with the names below it),
// its entries in ascending name order (bytes), and the errno that ended its reading, if one did
// (the entries read before it are kept).
struct ListedDir {
  std::filesystem::path path;
  std::vector<ListedEntry> entries;
  std::optional<int> error;
};

// The threads a listing uses unless told otherwise: the machine's cores, at most 8 (past that the
// file system, not the threads, sets the pace).
std::size_t listing_threads();

struct ListingOptions {
  std::size_t threads = listing_threads();
  // Whether the root may be a symbolic link to a directory (the directories below never are).
  bool follow_root = true;
  // Whether the directories below the root are listed too.
  bool whole_tree = true;
};

class TreeListing {
 public:
  // Lists `root` and (whole_tree) every directory below it. An empty `root` lists the working
  // directory, with paths relative to it ("a", "a/b"; the root itself is "."). A root that cannot
  // be opened is one directory with its error: ENOENT when it is missing, ENOTDIR when it is no
  // directory (or, without follow_root, a symbolic link).
  static TreeListing list(const std::filesystem::path& root, const ListingOptions& options);

  // Every directory listed, each before the directories below it, siblings in name order.
  const std::vector<ListedDir>& dirs() const { return dirs_; }

  // The directory at `path` (as the listing spells it), or null when it was not listed.
  const ListedDir* find(const std::filesystem::path& path) const;

 private:
  std::vector<ListedDir> dirs_;
  std::unordered_map<std::string, std::size_t> index_;
};

}  // namespace corbel::fs
