#pragma once
// A debounced file-system watcher over inotify.
//
//   watch::DebouncedWatcher watcher({.timeout = 750ms, .tick = 750ms},
//                                   [&](watch::WatchBatch batch) { return queue.push(batch); });
//   watcher.watch("users");               // a directory: every file below it, new ones included
//   watcher.watch("groups/groups.yaml");  // a file: seen through its parent directory
//
// The watcher's own thread collects the operating system's notifications per path. Every tick it
// hands the callback, as one batch, the paths that have been quiet for at least the timeout; a
// path pending for at least the timeout that keeps changing is handed over at every tick as well
// and stays pending. Errors collected since the last tick follow as a separate batch. A tick with
// nothing to report calls nothing.
//
// Reported paths are the watched path joined with the names below it, so a watch of "users"
// reports "users/sub/alice.yaml", the same text a walk from "users" yields.
//
// A directory is watched with everything below it: a subdirectory created or moved in later is
// watched from then on, and the files already in it when it appears are reported as changed. A
// file is watched through its parent directory, so that a file replaced by a rename (as editors
// save), deleted or re-created goes on being seen; only events that name the file are reported.
//
// The callback runs on the watcher's thread; it may block (to wait for room in a queue). When it
// returns false the receiver is gone: the batch is dropped and the thread stops. The destructor
// stops the thread and waits for it, so the callback is never called after it returns.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace corbel::watch {

struct DebounceSettings {
  std::chrono::milliseconds timeout{750};
  std::chrono::milliseconds tick{750};
};

// One hand-over: changed paths, or errors (never both).
struct WatchBatch {
  std::vector<std::filesystem::path> paths;
  std::vector<std::string> errors;
};

class DebouncedWatcher {
 public:
  using Callback = std::function<bool(WatchBatch)>;

  // Starts the watcher's thread. Errors: the operating system's, when no inotify instance or
  // thread can be had.
  DebouncedWatcher(DebounceSettings settings, Callback callback);
  ~DebouncedWatcher();
  DebouncedWatcher(const DebouncedWatcher&) = delete;
  DebouncedWatcher& operator=(const DebouncedWatcher&) = delete;

  // Watches `path`: a directory with everything below it, or a file through its parent
  // directory. Errors: the operating system's (for example "No such file or directory (os error
  // 2)" for a path that does not exist).
  void watch(const std::filesystem::path& path);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace corbel::watch
