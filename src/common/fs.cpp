#include "common/fs.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>
#include <utility>

#include "common/error.hpp"
#include "common/glob.hpp"
#include "common/temporary_files.hpp"
#include "common/tree_listing.hpp"

namespace corbel::fs {

std::string os_error_text(int err) {
  return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")";
}

namespace {

int system_rename(const char* from, const char* to, unsigned int flags) {
  if (flags == 0) return ::rename(from, to);
  return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, flags);
}

std::atomic<RenameCall> rename_call{&system_rename};

int rename_entry(const std::filesystem::path& from, const std::filesystem::path& to,
                 unsigned int flags = 0) {
  return rename_call.load(std::memory_order_relaxed)(from.c_str(), to.c_str(), flags);
}

}  // namespace

RenameCallForTests::RenameCallForTests(RenameCall call) : previous_(rename_call.exchange(call)) {}

RenameCallForTests::~RenameCallForTests() { rename_call.store(previous_); }

namespace {

const char* file_kind(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  return "of an unknown kind";
}

}  // namespace

namespace {

// Checks that the descriptor just opened is a regular file and makes it blocking; closes it and
// throws otherwise. The kind is checked on the opened file itself, so it cannot change between
// the check and the read.
int checked_regular_file(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    int err = errno;
    ::close(fd);
    throw Error(os_error_text(err));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    if (S_ISDIR(st.st_mode)) throw Error(os_error_text(EISDIR));
    throw Error(std::string("not a regular file (") + file_kind(st.st_mode) + ")");
  }
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    int err = errno;
    ::close(fd);
    throw Error(os_error_text(err));
  }
  return fd;
}

// Non-blocking, so that opening a FIFO does not wait for a writer.
constexpr int kReadFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

std::string read_all(int fd) {
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      throw Error(os_error_text(err));
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

// The result of opening a relative path below a directory one component at a time without
// following links: the descriptor, or -1 with `link` set when a component was a symbolic link.
struct WalkOpen {
  int fd = -1;
  bool link = false;
};

WalkOpen open_walking(const std::filesystem::path& root, const std::filesystem::path& rel) {
  int dir = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) throw Error(os_error_text(errno));
  // The kernel resolves the whole path at once when no component is a symbolic link; anything
  // else (a link, a missing entry, a kernel without openat2) is left to the walk, which tells it.
  open_how how{};
  how.flags = static_cast<std::uint64_t>(kReadFlags | O_NOFOLLOW);
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  const long fast = ::syscall(SYS_openat2, dir, rel.c_str(), &how, sizeof how);
  if (fast >= 0) {
    ::close(dir);
    return {.fd = checked_regular_file(static_cast<int>(fast))};
  }
  auto last = std::prev(rel.end());
  for (auto it = rel.begin(); it != rel.end(); ++it) {
    const bool is_last = it == last;
    const int flags =
        is_last ? kReadFlags | O_NOFOLLOW : O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    const int next = ::openat(dir, it->c_str(), flags);
    const int err = errno;
    ::close(dir);
    if (next < 0) {
      // A link where a directory is wanted fails with ELOOP (O_NOFOLLOW) or ENOTDIR.
      if (err == ELOOP || err == ENOTDIR) {
        struct stat st {};
        const auto so_far = [&] {
          std::filesystem::path p = root;
          for (auto c = rel.begin(); c != std::next(it); ++c) p /= *c;
          return p;
        }();
        if (::lstat(so_far.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
          return {.fd = -1, .link = true};
      }
      throw Error(os_error_text(err));
    }
    if (is_last) return {.fd = checked_regular_file(next)};
    dir = next;
  }
  return {};
}

// `path` made absolute (from the working directory) and lexically normal, without a trailing
// separator.
std::filesystem::path normal_absolute(const std::filesystem::path& path) {
  auto normal = std::filesystem::absolute(path).lexically_normal();
  if (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();
  return normal;
}

}  // namespace

int open_regular_file(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), kReadFlags);
  if (fd < 0) throw Error(os_error_text(errno));
  return checked_regular_file(fd);
}

int open_file_below(const std::filesystem::path& given_root, const std::filesystem::path& path) {
  const std::filesystem::path root = given_root.empty() ? "." : given_root;
  const auto rel = normal_absolute(path).lexically_relative(normal_absolute(root));
  if (!ConfinedDir::is_relative_below(rel)) {
    throw Error(path.string() + " is not a path below " + root.string());
  }
  WalkOpen opened = open_walking(root, rel);
  if (opened.link) {
    std::error_code ec;
    const auto real_root = std::filesystem::canonical(root, ec);
    if (ec) throw Error(os_error_text(ec.value()));
    const auto refuse = [&] {
      throw Error("refusing to read " + path.string() + ": a symbolic link leads out of " +
                  real_root.string());
    };
    const auto real_path = std::filesystem::canonical(path, ec);
    if (ec) throw Error(os_error_text(ec.value()));
    const auto real_rel = real_path.lexically_relative(real_root);
    if (!ConfinedDir::is_relative_below(real_rel)) refuse();
    // The place the links lead to is read again without following any: one put there since
    // is refused, not followed.
    opened = open_walking(real_root, real_rel);
    if (opened.link) refuse();
  }
  return opened.fd;
}

std::string read_file_below(const std::filesystem::path& root, const std::filesystem::path& path) {
  return read_all(open_file_below(root, path));
}

std::string read_file(const std::filesystem::path& path) {
  return read_all(open_regular_file(path));
}

void create_dirs(const std::filesystem::path& dir, std::optional<mode_t> mode) {
  if (dir.empty()) return;
  std::error_code ec;
  if (std::filesystem::is_directory(dir, ec)) return;
  create_dirs(dir.parent_path(), std::nullopt);
  if (::mkdir(dir.c_str(), mode.value_or(0777)) != 0) {
    int err = errno;
    // Another process may have made it in the meantime; anything else at that path is an error.
    if (err != EEXIST || !std::filesystem::is_directory(dir, ec)) {
      throw Error(os_error_text(err == EEXIST ? ENOTDIR : err));
    }
    return;
  }
  if (mode) ::chmod(dir.c_str(), *mode);
}

void write_file_atomic(const std::filesystem::path& path, std::string_view content,
                       std::optional<mode_t> mode, Durability durability) {
  AtomicFileWriter file(path, mode, durability);
  file.write(content);
  file.commit();
}

void sync_file_system(const std::filesystem::path& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throw Error(os_error_text(errno));
  const int synced = ::syncfs(fd);
  const int err = errno;
  ::close(fd);
  if (synced != 0) throw Error(os_error_text(err));
}

AtomicFileWriter::AtomicFileWriter(const std::filesystem::path& path, std::optional<mode_t> mode,
                                   Durability durability)
    : path_(path), durability_(durability) {
  auto parent = path.parent_path();
  create_dirs(parent);
  // A directory in the way, or a read-only target, is refused as a plain overwrite would be.
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) throw Error(os_error_text(EISDIR));
    if (::access(path.c_str(), W_OK) != 0) throw Error(os_error_text(errno));
  }
  // A name that another writer already took is passed over for a fresh one. The name is tracked
  // before the file exists, so that no moment is left in which a signal would leave it behind.
  for (int attempt = 0;; ++attempt) {
    const std::string tmp_name = temporary_files::temporary_name(path.filename().string());
    tmp_ = parent.empty() ? std::filesystem::path(tmp_name) : parent / tmp_name;
    tracked_ = temporary_files::track(tmp_);
    fd_ = ::open(tmp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode.value_or(0666));
    if (fd_ >= 0) break;
    const int err = errno;
    temporary_files::untrack(std::exchange(tracked_, temporary_files::kUntracked));
    if (err != EEXIST || attempt == 7) {
      done_ = true;
      throw Error(os_error_text(err));
    }
  }
  if (mode && ::fchmod(fd_, *mode) != 0) fail(errno);
}

AtomicFileWriter::~AtomicFileWriter() {
  if (fd_ >= 0) ::close(fd_);
  if (!done_) ::unlink(tmp_.c_str());
  temporary_files::untrack(tracked_);
}

void AtomicFileWriter::fail(int err) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  ::unlink(tmp_.c_str());
  done_ = true;
  temporary_files::untrack(std::exchange(tracked_, temporary_files::kUntracked));
  throw Error(os_error_text(err));
}

void AtomicFileWriter::write(std::string_view bytes) {
  if (done_) throw Error(os_error_text(EBADF));
  const char* data = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd_, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(errno);
    }
    data += n;
    left -= static_cast<std::size_t>(n);
    written_ += static_cast<std::size_t>(n);
  }
  // Start the disk writes of each completed stretch now, so that they overlap with producing
  // the rest and commit's fsync has less left to wait for. Only a hint: fsync still decides.
  if (written_ - started_ >= kWritebackStretch) {
    ::sync_file_range(fd_, static_cast<off_t>(started_), static_cast<off_t>(written_ - started_),
                      SYNC_FILE_RANGE_WRITE);
    started_ = written_;
  }
}

void AtomicFileWriter::commit() {
  if (done_) throw Error(os_error_text(EBADF));
  if (durability_ == Durability::Synced && ::fsync(fd_) != 0) fail(errno);
  int closed = ::close(fd_);
  fd_ = -1;
  if (closed != 0) fail(errno);
  if (rename_entry(tmp_, path_) != 0) fail(errno);
  done_ = true;
  temporary_files::untrack(std::exchange(tracked_, temporary_files::kUntracked));
}

StagingDir::StagingDir(const std::filesystem::path& parent, std::string_view base) {
  create_dirs(parent);
  for (int attempt = 0;; ++attempt) {
    root_ = parent / temporary_files::temporary_name(base);
    tracked_ = temporary_files::track_tree(root_);
    if (::mkdir(root_.c_str(), 0777) == 0) return;
    const int err = errno;
    temporary_files::untrack(std::exchange(tracked_, temporary_files::kUntracked));
    if (err != EEXIST || attempt == 7) {
      throw Error("creating directory " + root_.string() + ": " + os_error_text(err));
    }
  }
}

StagingDir::StagingDir(const ConfinedDir& below, const std::filesystem::path& parent,
                       std::string_view base)
    // The directories up to a file named `base` in `parent` are those up to the staged tree.
    : StagingDir(below.make_dirs_for(parent / base).parent_path(), base) {}

StagingDir::~StagingDir() {
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
  temporary_files::untrack(tracked_);
}

namespace {

// A free name beside `target` for its entry while it is moved aside: "<target>.old", else
// "<target>.old2", "<target>.old3" and so on. Not a temporary name, so that no clean-up removes
// what may be the only copy of a tree.
std::filesystem::path free_aside_name(const std::filesystem::path& target) {
  const std::string base = target.filename().string() + ".old";
  for (int n = 1; n <= 100; ++n) {
    std::filesystem::path aside = target;
    aside.replace_filename(n == 1 ? base : base + std::to_string(n));
    if (entry_at(aside) == EntryKind::Missing) return aside;
  }
  throw Error(target.string() + ": no free name to move it aside");
}

}  // namespace

void swap_in(const std::filesystem::path& staged, const std::filesystem::path& target) {
  const auto refuse = [&](int err) { throw Error(target.string() + ": " + os_error_text(err)); };
  const EntryKind old_kind = entry_at(target);
  const EntryKind new_kind = entry_at(staged);
  if (old_kind == EntryKind::Missing && new_kind == EntryKind::Missing) return;
  if (old_kind == EntryKind::Missing || new_kind == EntryKind::Missing) {
    // One side only: a plain move of it.
    const bool adding = old_kind == EntryKind::Missing;
    if (adding) create_dirs(target.parent_path());
    if (rename_entry(adding ? staged : target, adding ? target : staged) != 0) refuse(errno);
    return;
  }
  if (rename_entry(staged, target, RENAME_EXCHANGE) == 0) return;
  if (errno != EINVAL && errno != ENOSYS) refuse(errno);
  // A file system without the exchange: the old entry is moved aside in its own directory (a
  // rename that putting back is least likely to fail), then the new one into its place.
  const std::filesystem::path aside = free_aside_name(target);
  if (rename_entry(target, aside) != 0) refuse(errno);
  if (rename_entry(staged, target) != 0) {
    const int err = errno;
    if (rename_entry(aside, target) != 0) {
      const int undo = errno;
      throw Error(target.string() + ": " + os_error_text(err) + "; putting it back failed too (" +
                  os_error_text(undo) + "): what was there is kept at " + aside.string());
    }
    refuse(err);
  }
  if (rename_entry(aside, staged) != 0) {
    throw Error(target.string() + " is replaced, but what was there is kept at " + aside.string() +
                ": " + os_error_text(errno));
  }
}

void AtomicFileWriter::set_owner(uid_t uid, gid_t gid) {
  if (done_) throw Error(os_error_text(EBADF));
  struct stat st {};
  if (::fstat(fd_, &st) != 0) fail(errno);
  if (st.st_uid == uid && st.st_gid == gid) return;
  if (::fchown(fd_, uid, gid) != 0) fail(errno);
  // A change of owner clears the set-id bits: the mode is applied again after it.
  if (::fchmod(fd_, st.st_mode & 07777) != 0) fail(errno);
}

void replace_file_content(const std::filesystem::path& path, std::string_view content) {
  std::error_code ec;
  std::filesystem::path target = std::filesystem::canonical(path, ec);
  if (ec) throw Error(os_error_text(ec.value()));
  struct stat st {};
  if (::stat(target.c_str(), &st) != 0) throw Error(os_error_text(errno));
  const mode_t mode = st.st_mode & 07777;
  AtomicFileWriter file(target, mode);
  file.set_owner(st.st_uid, st.st_gid);
  file.write(content);
  file.commit();
}

bool is_safe_path_component(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name) {
    if (c == '/' || c == '\\' || c == '\0') return false;
  }
  return true;
}

EntryKind entry_at(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return EntryKind::Missing;
    throw Error(path.string() + ": " + os_error_text(errno));
  }
  if (S_ISLNK(st.st_mode)) return EntryKind::Link;
  if (S_ISDIR(st.st_mode)) return EntryKind::Directory;
  return EntryKind::Other;
}

namespace {

[[noreturn]] void refuse_link(const std::filesystem::path& dir) {
  throw Error("refusing to use " + dir.string() + ": it is a symbolic link");
}

[[noreturn]] void refuse_non_dir(const std::filesystem::path& dir) {
  throw Error(dir.string() + " is not a directory");
}

// Makes `dir` a real directory: an existing directory is kept, a missing one created; a
// symbolic link or anything else in its place is refused.
void ensure_real_dir(const std::filesystem::path& dir) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    switch (entry_at(dir)) {
      case EntryKind::Directory:
        return;
      case EntryKind::Link:
        refuse_link(dir);
      case EntryKind::Other:
        refuse_non_dir(dir);
      case EntryKind::Missing:
        if (::mkdir(dir.c_str(), 0777) == 0) return;
        if (errno != EEXIST) {
          throw Error("creating directory " + dir.string() + ": " + os_error_text(errno));
        }
        break;  // made by someone else meanwhile: look again
    }
  }
  refuse_non_dir(dir);
}

}  // namespace

bool ConfinedDir::is_relative_below(const std::filesystem::path& rel) {
  if (rel.empty() || rel.has_root_path()) return false;
  for (const auto& component : rel) {
    if (!is_safe_path_component(component.string())) return false;
  }
  return true;
}

std::filesystem::path ConfinedDir::relative(const std::filesystem::path& path) const {
  // The working directory as root ("" or "."): a relative path lies below it as it stands.
  if ((root_.empty() || root_ == ".") && path.is_relative()) {
    std::filesystem::path rel;
    for (const auto& component : path) {
      if (rel.empty() && component == ".") continue;
      rel /= component;
    }
    if (!is_relative_below(rel)) {
      throw Error(path.string() + " is not a path below " + root_.string());
    }
    return rel;
  }
  auto at = path.begin();
  for (const auto& component : root_) {
    if (at == path.end() || *at != component) break;
    ++at;
  }
  std::filesystem::path rel;
  for (auto it = at; it != path.end(); ++it) rel /= *it;
  const bool under_root =
      std::distance(root_.begin(), root_.end()) == std::distance(path.begin(), at);
  if (!under_root || !is_relative_below(rel)) {
    throw Error(path.string() + " is not a path below " + root_.string());
  }
  return rel;
}

void ConfinedDir::check_real_dirs(const std::filesystem::path& rel) const {
  std::filesystem::path dir = root_;
  auto check = [](const std::filesystem::path& at) {
    switch (entry_at(at)) {
      case EntryKind::Link:
        refuse_link(at);
      case EntryKind::Other:
        refuse_non_dir(at);
      case EntryKind::Directory:
      case EntryKind::Missing:
        return;
    }
  };
  check(dir);
  for (const auto& component : rel) {
    dir /= component;
    check(dir);
  }
}

std::filesystem::path ConfinedDir::make_dirs(const std::filesystem::path& rel) const {
  if (!rel.empty() && !is_relative_below(rel)) {
    throw Error((root_ / rel).string() + " is not a path below " + root_.string());
  }
  std::filesystem::path dir = root_;
  // An empty root is the working directory, which is there.
  if (!dir.empty()) ensure_real_dir(dir);
  for (const auto& component : rel) {
    dir /= component;
    ensure_real_dir(dir);
  }
  return dir;
}

std::filesystem::path ConfinedDir::make_dirs_for(const std::filesystem::path& path) const {
  make_dirs(relative(path).parent_path());
  return path;
}

void ConfinedDir::write_file(const std::filesystem::path& path, std::string_view content,
                             Durability durability, std::optional<mode_t> mode) const {
  write_file_atomic(make_dirs_for(path), content, mode, durability);
}

void ConfinedDir::replace_file_content(const std::filesystem::path& path,
                                       std::string_view content) const {
  relative(path);  // refuses a path that leaves the root
  std::error_code ec;
  const auto real_root = std::filesystem::canonical(root_.empty() ? "." : root_, ec);
  if (ec) throw Error(os_error_text(ec.value()));
  const auto real_path = std::filesystem::canonical(path, ec);
  if (ec) throw Error(os_error_text(ec.value()));
  const auto real_rel = real_path.lexically_relative(real_root);
  if (!is_relative_below(real_rel)) {
    throw Error("refusing to write " + path.string() + ": a symbolic link leads out of " +
                real_root.string());
  }
  // The place the links lead to is taken again without following any: a link put on the way
  // since is refused.
  const ConfinedDir real(real_root);
  real.check_real_dirs(real_rel.parent_path());
  if (entry_at(real_path) == EntryKind::Link) {
    throw Error("refusing to write " + path.string() + ": a symbolic link leads out of " +
                real_root.string());
  }
  fs::replace_file_content(real_path, content);
}

void ConfinedDir::swap_in(const std::filesystem::path& staged,
                          const std::filesystem::path& target) const {
  make_dirs(relative(target).parent_path());
  fs::swap_in(staged, target);
}

std::error_code ConfinedDir::remove_file(const std::filesystem::path& path) const {
  check_real_dirs(relative(path).parent_path());
  if (::unlink(path.c_str()) != 0) return {errno, std::generic_category()};
  return {};
}

std::vector<std::filesystem::path> ConfinedDir::prune_empty_dirs() const {
  check_real_dirs({});
  const TreeListing tree = TreeListing::list(root_, {});
  const std::vector<ListedDir>& dirs = tree.dirs();
  // A missing root has nothing to prune.
  if (const auto& root_error = dirs.front().error;
      root_error && (*root_error == ENOENT || *root_error == ENOTDIR))
    return {};
  for (const ListedDir& dir : dirs) {
    if (dir.error) glob::throw_if_unreadable({dir.path, os_error_text(*dir.error)});
  }
  // Each directory is tried before those below it, so only one empty when listed can go.
  std::vector<std::filesystem::path> removed;
  for (auto dir = std::next(dirs.begin()); dir != dirs.end(); ++dir) {
    if (!dir->entries.empty()) continue;
    // rmdir removes only an empty directory; one with content, or any other failure, stays.
    if (entry_at(dir->path) == EntryKind::Directory && ::rmdir(dir->path.c_str()) == 0) {
      removed.push_back(dir->path);
    }
  }
  return removed;
}

void ConfinedDir::sync() const { sync_file_system(root_); }

}  // namespace corbel::fs
