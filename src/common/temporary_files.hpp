#pragma once
// Temporary files that must not outlive the process. A file written by replacement
// (fs::AtomicFileWriter) lives under a temporary name until it is renamed into place, and a tree
// of files written beside the one it replaces lives in a temporary directory until it is swapped
// in; a signal that ends the process meanwhile (SIGINT, SIGTERM, SIGHUP, or SIGPIPE when the
// output it writes to was closed: `corbel plan -f | head -1`) would leave them behind.
//
//   temporary_files::remove_on_fatal_signals();              // once, at start-up
//   const auto name = temporary_files::temporary_name("x");  // ".x.tmp<pid>-<n>"
//   const auto slot = temporary_files::track(dir / name);    // before the file is created
//   ...
//   temporary_files::untrack(slot);                          // renamed or removed
//
// The signal handler removes every tracked file and tree and then ends the process by the same
// signal, so that the shell reports it as it reports any process that signal ended (130, 143,
// 129, 141); while an InterruptNotice lives it first says what the interrupt left, and ends with
// that status instead. Handlers installed later for a while (apply's stop on SIGINT and SIGTERM)
// take precedence while they are installed. The table is fixed in size and lock-free, so the
// handler touches no lock and no allocation; a file past the table's capacity is simply not
// tracked.
//
// A temporary name carries the process id of its writer, so that a later run can tell a name
// whose writer has ended (killed with SIGKILL, or by a power cut) from one still being written
// (left_by_ended_process).

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace corbel::temporary_files {

inline constexpr std::size_t kUntracked = static_cast<std::size_t>(-1);

// A fresh temporary name for a file or directory that stands for `base` while it is written:
// ".<base>.tmp<process id>-<random number>".
std::string temporary_name(std::string_view base);

// Whether `file_name` is a temporary name (temporary_name) whose writer is no longer running:
// the process it names does not exist. Never true for a name of this process.
bool left_by_ended_process(std::string_view file_name);

// Records `path` for removal by the signal handler; its slot, or kUntracked when the table is
// full or the path too long. Tracking a name before the file exists is what keeps a signal
// between its creation and its tracking from leaving it behind.
std::size_t track(const std::filesystem::path& path);
// The same for a directory that the handler removes with everything below it.
std::size_t track_tree(const std::filesystem::path& path);
// Forgets the file of `slot` (kUntracked is ignored).
void untrack(std::size_t slot);

// Installs the handler for SIGINT, SIGTERM, SIGHUP and SIGPIPE.
void remove_on_fatal_signals();

// Removes every tracked file and tree now; async-signal-safe.
void remove_tracked() noexcept;

// While one lives, a fatal signal other than SIGPIPE writes `text` on a line of its own to
// standard error after removing the tracked files, and ends the process with exit status
// 128 + the signal's number. A later notice replaces the text; destroying one takes it away.
class InterruptNotice {
 public:
  explicit InterruptNotice(std::string_view text);
  ~InterruptNotice();
  InterruptNotice(const InterruptNotice&) = delete;
  InterruptNotice& operator=(const InterruptNotice&) = delete;
  // Says `text` instead from now on.
  void replace(std::string_view text);
};

// While one lives, a fatal signal waits: it is noted and acted on when the last one goes, so that
// a few steps that belong together (the renames that swap a tree in) are never cut in two.
class SignalsHeld {
 public:
  SignalsHeld();
  ~SignalsHeld();
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;
};

}  // namespace corbel::temporary_files
