#pragma once
// File helpers shared by every area: whole-file reads and atomic whole-file writes.

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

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
// link), and the new file gets the permission bits of the old one.
void replace_file_content(const std::filesystem::path& path, std::string_view content);

// Creates `dir` and its missing parents; when `mode` is given, directories it creates get it.
void create_dirs(const std::filesystem::path& dir, std::optional<mode_t> mode = std::nullopt);

// The operating system's text for errno `err`, in the form "<text> (os error <n>)".
std::string os_error_text(int err);

// True when `name` can be used as a single path component: not empty, not "." or "..", and free
// of path separators and NUL bytes.
bool is_safe_path_component(std::string_view name);

}  // namespace corbel::fs
