#pragma once
// File helpers shared by every area: whole-file reads, atomic whole-file writes, and the
// directories (ConfinedDir) under which files are kept without following symbolic links out.

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace corbel::fs {

// Reads the whole file. Throws Error with the operating system's message on failure
// (for example "No such file or directory (os error 2)"); only regular files are read, as by
// open_regular_file.
std::string read_file(const std::filesystem::path& path);

// Opens `path` (symbolic links followed) for reading and returns the descriptor, blocking and
// close-on-exec, when it is a regular file. Anything else is refused without waiting on it (a
// FIFO without a writer would block a plain open): a directory with "Is a directory (os error
// 21)", other kinds with "not a regular file (a FIFO)" and the like. Other failures: the
// operating system's message.
int open_regular_file(const std::filesystem::path& path);

// Reads the whole regular file at `path`, which lies below `root` (a relative path is taken from
// the working directory, as `root` is), without following a symbolic link out of `root`: every
// component below the root is opened without following links; where one is a link, the path is read
// only when all of it resolves to a place below the root, and then through that place, again
// without following links. Errors: "refusing to read <path>: a symbolic link leads out of <root,
// resolved>", "<path> is not a path below <root>", and the errors of open_regular_file.
std::string read_file_below(const std::filesystem::path& root, const std::filesystem::path& path);

// The same walk as read_file_below, for a caller that reads the file itself: the descriptor of
// the regular file at `path`, opened blocking and close-on-exec. Errors: those of read_file_below.
int open_file_below(const std::filesystem::path& root, const std::filesystem::path& path);

// When a replaced file's content is forced to the disk. Synced: before the rename, so that the
// new name never points at content still in memory (one wait for the disk per file). Deferred:
// not by the write; for callers writing thousands of small files, which then wait once for all
// of them with sync_file_system (a wait per file would take minutes there).
enum class Durability { Synced, Deferred };

// Writes `content` to a temporary file in the target's directory and renames it over `path`, so
// that readers see either the old or the new file, never a truncated one. Missing parent
// directories are created. `mode`, when given, is applied to the new file before the rename.
void write_file_atomic(const std::filesystem::path& path, std::string_view content,
                       std::optional<mode_t> mode = std::nullopt,
                       Durability durability = Durability::Synced);

// Waits until everything written to the file system that holds `dir` is on the disk.
// Errors: the operating system's message.
void sync_file_system(const std::filesystem::path& dir);

// The same replacement in steps, for callers that tell a file that cannot be created from one
// that cannot be written: the constructor creates the missing parent directories and the
// temporary file (with `mode` when given) and refuses a target that is a directory or read-only;
// write() appends to the temporary file; commit() flushes it to the disk (unless Deferred) and
// renames it over `path`. Until commit() has succeeded, destroying the writer removes the temporary
// file and leaves `path` as it was. Errors: the operating system's message.
class AtomicFileWriter {
 public:
  explicit AtomicFileWriter(const std::filesystem::path& path,
                            std::optional<mode_t> mode = std::nullopt,
                            Durability durability = Durability::Synced);
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;
  ~AtomicFileWriter();

  void write(std::string_view bytes);
  void commit();

  // Gives the new file the owner and group `uid` and `gid` (a file replaced keeps them). Errors:
  // the operating system's message, for example when only a privileged user may give a file away.
  void set_owner(uid_t uid, gid_t gid);

 private:
  // Closes the file if still open, removes the temporary file and throws Error for `err`.
  [[noreturn]] void fail(int err);

  // Bytes written after which their writing to the disk is started.
  static constexpr std::size_t kWritebackStretch = std::size_t{8} << 20;

  std::filesystem::path path_;
  std::filesystem::path tmp_;
  int fd_ = -1;
  std::size_t written_ = 0;  // bytes written so far
  std::size_t started_ = 0;  // bytes whose writing to the disk has been started
  bool done_ = false;        // renamed into place, or given up and removed
  // The temporary file's slot in the table of files a fatal signal removes.
  std::size_t tracked_ = static_cast<std::size_t>(-1);
  Durability durability_ = Durability::Synced;
};

// Replaces the content of the existing file that `path` names, as write_file_atomic does, in
// place: a symbolic link is followed to its final target, which is replaced (the link stays a
// link), and the new file gets the permission bits, the owner and the group of the old one. A file
// whose owner cannot be kept (another user's, replaced by an unprivileged run) is left as it is:
// the error is the operating system's message.
void replace_file_content(const std::filesystem::path& path, std::string_view content);

// A directory in which a tree of files is written whole beside the one it replaces, then swapped
// in (swap_in), so that an interrupted or failed run leaves the old tree or the new one, never a
// half. Made as "<parent>/.<base>.tmp<pid>-<n>" (temporary_files::temporary_name), tracked for the
// signal handler before it exists; destroying it removes it with everything still in it (the
// new tree that was not swapped in, or the old one that was swapped out).
//
//   StagingDir staged(project_dir / ".data", "bootstrap");
//   write_tree(staged.root() / "users");
//   sync_file_system(staged.root());
//   { temporary_files::SignalsHeld held; swap_in(staged.root() / "users", project_dir / "users"); }
class ConfinedDir;

class StagingDir {
 public:
  StagingDir(const std::filesystem::path& parent, std::string_view base);
  // The same, with `parent` below the root of `below`: it and the directories up to it are made
  // as ConfinedDir::make_dirs makes them, so that a symbolic link on the way is refused.
  StagingDir(const ConfinedDir& below, const std::filesystem::path& parent, std::string_view base);
  ~StagingDir();
  StagingDir(const StagingDir&) = delete;
  StagingDir& operator=(const StagingDir&) = delete;
  const std::filesystem::path& root() const { return root_; }

 private:
  std::filesystem::path root_;
  std::size_t tracked_ = static_cast<std::size_t>(-1);
};

// Puts the entry `staged` (a file or a directory, or nothing) in the place of `target` in one
// step: afterwards `target` is what `staged` was and `staged` holds what `target` was (nothing
// when there was nothing). Both must be on one file system. A symbolic link at either is moved as
// the link itself. Errors: "<target>: <the operating system's message>". On a file system
// without an exchange in one step, the old entry is first moved aside beside `target`, as
// "<target>.old" (or "<target>.old<n>" when that is taken); when the new entry cannot follow and
// the old one cannot be put back either, it stays there and the error says so: "<target>: <why>;
// putting it back failed too (<why>): what was there is kept at <aside>".
void swap_in(const std::filesystem::path& staged, const std::filesystem::path& target);

// How the helpers of this file rename: renameat2 with `flags` (RENAME_EXCHANGE), or rename when
// they are 0; 0 on success, else -1 with errno set. Tests replace it (RenameCallForTests) to act
// out a file system that refuses some renames.
using RenameCall = int (*)(const char* from, const char* to, unsigned int flags);

// While one lives, the helpers of this file rename through `call` instead. For tests only; one at
// a time.
class RenameCallForTests {
 public:
  explicit RenameCallForTests(RenameCall call);
  ~RenameCallForTests();
  RenameCallForTests(const RenameCallForTests&) = delete;
  RenameCallForTests& operator=(const RenameCallForTests&) = delete;

 private:
  RenameCall previous_;
};

// Creates `dir` and its missing parents; when `mode` is given, directories it creates get it.
void create_dirs(const std::filesystem::path& dir, std::optional<mode_t> mode = std::nullopt);

// The operating system's text for errno `err`, in the form "<text> (os error <n>)".
std::string os_error_text(int err);

// True when `name` can be used as a single path component: not empty, not "." or "..", and free
// of path separators and NUL bytes.
bool is_safe_path_component(std::string_view name);

// What is at a path, as lstat sees it (a symbolic link is not followed).
enum class EntryKind { Missing, Link, Directory, Other };

// The kind of entry at `path`. Errors: "<path>: <the operating system's message>" for anything
// but a missing entry.
EntryKind entry_at(const std::filesystem::path& path);

// A directory under which files are created, replaced, removed and listed without following a
// symbolic link out of it. Paths are given whole (the root joined with a relative path) and must
// lie below the root lexically: no ".." component, no other root. Every directory between the
// root and a file, and the root itself, must be a real directory: a symbolic link there is
// refused, never followed. At the file itself a symbolic link is the entry acted on (replaced or
// removed), never the file it points to.
//
//   ConfinedDir dir(project_dir / "users");
//   dir.write_file(dir.root() / "alice.yaml", text, Durability::Deferred);
//   if (!written.empty()) dir.sync();
//   dir.prune_empty_dirs();
//
// Errors name the path: "refusing to use <dir>: it is a symbolic link", "<dir> is not a
// directory", "creating directory <dir>: <reason>", and "<path> is not a path below <root>" for
// a path that leaves the root.
class ConfinedDir {
 public:
  explicit ConfinedDir(std::filesystem::path root) : root_(std::move(root)) {}
  const std::filesystem::path& root() const { return root_; }

  // Whether `rel` names a place below a root: not empty, not absolute, and each component one
  // plain name (is_safe_path_component).
  static bool is_relative_below(const std::filesystem::path& rel);

  // Creates the root and each directory of `rel` below it that is missing, one component at a
  // time; an existing real directory is kept. Returns root / rel.
  std::filesystem::path make_dirs(const std::filesystem::path& rel = {}) const;

  // Creates the directories up to the file at `path` as make_dirs does and returns `path`, for a
  // caller that writes the file itself (streamed through an AtomicFileWriter).
  std::filesystem::path make_dirs_for(const std::filesystem::path& path) const;

  // Writes `content` as the whole of the file at `path`, as write_file_atomic does, creating the
  // directories up to it with make_dirs. A symbolic link at `path` is replaced by the file.
  void write_file(const std::filesystem::path& path, std::string_view content,
                  Durability durability = Durability::Synced,
                  std::optional<mode_t> mode = std::nullopt) const;

  // Replaces the content of the existing file at `path` as fs::replace_file_content does, through
  // symbolic links only where they lead to a place below the root, and there through real
  // directories only. Errors: "refusing to write <path>: a symbolic link leads out of <root,
  // resolved>", "<path> is not a path below <root>", and those of fs::replace_file_content.
  void replace_file_content(const std::filesystem::path& path, std::string_view content) const;

  // Puts `staged` in the place of `target` as fs::swap_in does, `target` below the root: the
  // directories up to it are made as make_dirs makes them, so that the swap never goes through a
  // symbolic link; one at `target` itself is what is replaced, never followed.
  void swap_in(const std::filesystem::path& staged, const std::filesystem::path& target) const;

  // Removes the entry at `path` (a symbolic link itself, not its target) when the directories up
  // to it are real. Returns the operating system's error: none when it was removed,
  // no_such_file_or_directory when nothing was there, and the cause otherwise.
  std::error_code remove_file(const std::filesystem::path& path) const;

  // Every directory below the root (not the root itself) that is empty, removed in one pass over
  // the listing taken first, each directory before its subdirectories (so a directory that held
  // only empty directories goes in a later pass); a symbolic link is neither entered nor removed.
  // A directory that cannot be listed ends the call before anything is removed. Returns the
  // directories removed, in listing order.
  std::vector<std::filesystem::path> prune_empty_dirs() const;

  // Waits until everything written below the root is on the disk (sync_file_system).
  void sync() const;

 private:
  // `path` relative to the root, refused when it leaves it.
  std::filesystem::path relative(const std::filesystem::path& path) const;
  // Refuses a root or a directory of `rel` (below the root) that is not a real directory.
  void check_real_dirs(const std::filesystem::path& rel) const;

  std::filesystem::path root_;
};

}  // namespace corbel::fs
