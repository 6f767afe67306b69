#include "common/linked_copy.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "common/error.hpp"
#include "common/fs.hpp"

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
  make_dir_like(from, to);
  std::error_code ec;
  std::filesystem::recursive_directory_iterator it(from, ec), end;
  if (ec) refuse(from, ec.value());
  for (; it != end; it.increment(ec)) {
    if (ec) refuse(from, ec.value());
    const std::filesystem::path copy = to / it->path().lexically_relative(from);
    // Symbolic links to directories are entries like any other: the walk never follows them.
    if (it->is_directory(ec) && !it->is_symlink(ec)) {
      make_dir_like(it->path(), copy);
    } else {
      link_entry(it->path(), copy);
    }
  }
  if (ec) refuse(from, ec.value());
}

}  // namespace corbel::fs
