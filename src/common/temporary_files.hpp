#pragma once
// Temporary files that must not outlive the process. A file written by replacement
// (fs::AtomicFileWriter) lives under a temporary name until it is renamed into place; a signal
// that ends the process meanwhile (SIGINT, SIGTERM, SIGHUP, or SIGPIPE when the output it writes
// to was closed: `corbel plan -f | head -1`) would leave that name behind.
//
//   temporary_files::remove_on_fatal_signals();     // once, at start-up
//   const auto slot = temporary_files::track(tmp);  // while `tmp` may be left behind
//   ...
//   temporary_files::untrack(slot);                 // renamed or removed
//
// The signal handler removes every tracked file and then ends the process by the same signal, so
// that the shell reports it as it reports any process that signal ended (130, 143, 129, 141).
// Handlers installed later for a while (apply's stop on SIGINT and SIGTERM) take precedence while
// they are installed. The table is fixed in size and lock-free, so the handler touches no lock
// and no allocation; a file past the table's capacity is simply not tracked.

#include <cstddef>
#include <filesystem>

namespace corbel::temporary_files {

inline constexpr std::size_t kUntracked = static_cast<std::size_t>(-1);

// Records `path` for removal by the signal handler; its slot, or kUntracked when the table is
// full or the path too long.
std::size_t track(const std::filesystem::path& path);
// Forgets the file of `slot` (kUntracked is ignored).
void untrack(std::size_t slot);

// Installs the handler for SIGINT, SIGTERM, SIGHUP and SIGPIPE.
void remove_on_fatal_signals();

// Removes every tracked file now; async-signal-safe.
void remove_tracked() noexcept;

}  // namespace corbel::temporary_files
