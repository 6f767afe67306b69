#include "common/linked_copy.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "common/concurrency.hpp"
#include "common/error.hpp"
#include "common/fs.hpp"
#include "common/tree_listing.hpp"

namespace corbel::fs {

namespace {

[[noreturn]] void refuse(const std::filesystem::path& path, int err) {
  throw Error(path.string() + ": " + os_error_text(err));
}

void make_dir_like(const std::filesystem::path& original, const std::filesystem::path& copy) {
  struct stat st {};
  if (::lstat(original.c_str(), &st) != 0) refuse(original, errno);
  if (::mkdir(copy.c_str(), st.st_mode & 07777) != 0) refuse(copy, errno);
  // The creation mask may have taken bits away.
  if (::chmod(copy.c_str(), st.st_mode & 07777) != 0) refuse(copy, errno);
}

void link_entry(const std::filesystem::path& original, const std::filesystem::path& copy) {
  // Without AT_SYMLINK_FOLLOW a symbolic link is linked as itself.
  if (::linkat(AT_FDCWD, original.c_str(), AT_FDCWD, copy.c_str(), 0) == 0) return;
  const int err = errno;
  if (err != EXDEV && err != EPERM && err != EMLINK) refuse(copy, err);
  std::error_code ec;
  std::filesystem::copy(original, copy, std::filesystem::copy_options::copy_symlinks, ec);
  if (ec) refuse(copy, ec.value());
}

}  // namespace

void link_tree(const std::filesystem::path& from, const std::filesystem::path& to) {
  const EntryKind kind = entry_at(from);
  if (kind == EntryKind::Missing) return;
  if (kind != EntryKind::Directory) refuse(from, ENOTDIR);
  const TreeListing tree = TreeListing::list(from, {.follow_root = false});
  for (const ListedDir& dir : tree.dirs()) {
    if (dir.error) refuse(from, *dir.error);
  }
  const auto copy_of = [&](const std::filesystem::path& original) {
    return original == from ? to : to / original.lexically_relative(from);
  };
  // The directories first, each before those below it; then their files, several directories
  // at a time. Symbolic links to directories are entries like any other: they are never followed.
  for (const ListedDir& dir : tree.dirs()) make_dir_like(dir.path, copy_of(dir.path));
  concurrency::for_each_bounded(listing_threads(), tree.dirs(), [&](const ListedDir& dir) {
    const std::filesystem::path copy = copy_of(dir.path);
    for (const ListedEntry& entry : dir.entries) {
      if (entry.kind != ListedKind::Directory) link_entry(dir.path / entry.name, copy / entry.name);
    }
  });
}

}  // namespace corbel::fs
