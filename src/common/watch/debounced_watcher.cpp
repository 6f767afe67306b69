#include "common/watch/debounced_watcher.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

#include "common/error.hpp"
#include "common/fs.hpp"

namespace corbel::watch {

namespace {

using Clock = std::chrono::steady_clock;
namespace stdfs = std::filesystem;

constexpr std::uint32_t kDirMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE |
                                   IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF |
                                   IN_MOVE_SELF | IN_ONLYDIR;

[[noreturn]] void throw_os_error(int err) { throw Error(fs::os_error_text(err)); }

// `base` joined with `name`; an empty base stands for the current directory and adds nothing.
stdfs::path join(const stdfs::path& base, const std::string& name) {
  return base.empty() ? stdfs::path(name) : base / name;
}

// True when `path` is `dir` or lies below it, compared component by component.
bool is_within(const stdfs::path& path, const stdfs::path& dir) {
  auto p = path.begin();
  for (auto d = dir.begin(); d != dir.end(); ++d, ++p) {
    if (p == path.end() || *p != *d) return false;
  }
  return true;
}

}  // namespace

struct DebouncedWatcher::State {
  // One inotify watch: a directory watched with everything in it (`whole`), or only for the
  // named files in it (the watched files whose parent it is), or both.
  struct Dir {
    stdfs::path path;  // as reported: the caller's path joined with the names below it
    bool whole = false;
    bool root = false;  // a directory the caller asked for
    std::set<std::string> files;
  };
  struct Pending {
    Clock::time_point first;
    Clock::time_point last;
  };

  DebounceSettings settings;
  Callback callback;
  int inotify_fd = -1;
  int stop_fd = -1;

  std::mutex mutex;  // guards dirs, pending and errors
  std::map<int, Dir> dirs;
  std::map<stdfs::path, Pending> pending;
  std::vector<std::string> errors;

  std::thread thread;

  ~State() {
    if (inotify_fd >= 0) ::close(inotify_fd);
    if (stop_fd >= 0) ::close(stop_fd);
  }

  void touch(const stdfs::path& path, Clock::time_point now) {
    auto [it, inserted] = pending.try_emplace(path, Pending{.first = now, .last = now});
    if (!inserted) it->second.last = now;
  }

  // Adds a watch on `dir` and, recursively, on every directory below it (symbolic links are not
  // followed). With `report_files`, the files found below it are marked as changed: they may
  // have been written before the watch existed. Returns the operating system's error of the
  // watch on `dir` itself; failures below it are collected as errors.
  int add_tree(const stdfs::path& dir, bool root, bool report_files, Clock::time_point now) {
    const std::string os_path = dir.empty() ? std::string(".") : dir.string();
    int wd = ::inotify_add_watch(inotify_fd, os_path.c_str(), kDirMask);
    if (wd < 0) return errno;
    Dir& entry = dirs[wd];
    entry.path = dir;
    entry.whole = true;
    entry.root = entry.root || root;
    std::error_code ec;
    stdfs::directory_iterator it(os_path, ec), end;
    if (ec) {
      errors.push_back(dir.string() + ": " + fs::os_error_text(ec.value()));
      return 0;
    }
    for (; it != end; it.increment(ec)) {
      if (ec) break;
      const auto child = join(dir, it->path().filename().string());
      std::error_code status_ec;
      auto status = it->symlink_status(status_ec);
      if (status_ec) continue;
      if (stdfs::is_directory(status)) {
        if (int err = add_tree(child, false, report_files, now); err != 0) {
          errors.push_back(child.string() + ": " + fs::os_error_text(err));
        }
      } else if (report_files) {
        touch(child, now);
      }
    }
    return 0;
  }

  // Drops the watches of `dir` and of every directory below it: after a move out of the tree
  // their reported paths would be wrong.
  void drop_tree(const stdfs::path& dir) {
    for (auto it = dirs.begin(); it != dirs.end();) {
      if (it->second.whole && !it->second.root && is_within(it->second.path, dir)) {
        ::inotify_rm_watch(inotify_fd, it->first);
        it = dirs.erase(it);
      } else {
        ++it;
      }
    }
  }

  void handle(const inotify_event& event, Clock::time_point now) {
    if (event.mask & IN_Q_OVERFLOW) {
      errors.emplace_back("event queue overflowed; some changes were not seen");
      return;
    }
    auto found = dirs.find(event.wd);
    if (found == dirs.end()) return;
    if (event.mask & IN_IGNORED) {
      dirs.erase(found);
      return;
    }
    Dir& dir = found->second;
    if (event.len == 0 || event.name[0] == '\0') {
      // The watched directory itself went away or moved; its parent (if watched) reports it.
      if (dir.root && (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF))) touch(dir.path, now);
      return;
    }
    const std::string name(event.name);
    const bool is_dir = (event.mask & IN_ISDIR) != 0;
    if (!dir.whole && (is_dir || !dir.files.contains(name))) return;
    const stdfs::path path = join(dir.path, name);
    if (dir.whole && is_dir) {
      if (event.mask & (IN_CREATE | IN_MOVED_TO)) {
        if (int err = add_tree(path, false, true, now); err != 0 && err != ENOENT) {
          errors.push_back(path.string() + ": " + fs::os_error_text(err));
        }
      } else if (event.mask & IN_MOVED_FROM) {
        drop_tree(path);
      }
    }
    touch(path, now);
  }

  void read_events(Clock::time_point now) {
    alignas(inotify_event) std::array<char, 64 * 1024> buffer;
    for (;;) {
      ssize_t n = ::read(inotify_fd, buffer.data(), buffer.size());
      if (n <= 0) return;  // EAGAIN: drained
      std::lock_guard lock(mutex);
      for (ssize_t offset = 0; offset < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + offset);
        handle(*event, now);
        offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
  }

  // The batches of one tick: paths quiet for the timeout, and paths pending for the timeout that
  // keep changing (those stay pending); then the errors.
  std::pair<WatchBatch, WatchBatch> take_due(Clock::time_point now) {
    std::lock_guard lock(mutex);
    WatchBatch changes;
    for (auto it = pending.begin(); it != pending.end();) {
      if (now - it->second.last >= settings.timeout) {
        changes.paths.push_back(it->first);
        it = pending.erase(it);
      } else {
        if (now - it->second.first >= settings.timeout) changes.paths.push_back(it->first);
        ++it;
      }
    }
    WatchBatch failures;
    failures.errors = std::exchange(errors, {});
    return {std::move(changes), std::move(failures)};
  }

  void run() {
    auto next_tick = Clock::now() + settings.tick;
    for (;;) {
      auto now = Clock::now();
      auto wait = std::chrono::ceil<std::chrono::milliseconds>(next_tick - now).count();
      std::array<pollfd, 2> fds{pollfd{.fd = inotify_fd, .events = POLLIN, .revents = 0},
                                pollfd{.fd = stop_fd, .events = POLLIN, .revents = 0}};
      int ready = ::poll(fds.data(), fds.size(), wait > 0 ? static_cast<int>(wait) : 0);
      if (ready < 0 && errno != EINTR) {
        std::lock_guard lock(mutex);
        errors.push_back("poll: " + fs::os_error_text(errno));
      }
      if (ready > 0 && (fds[1].revents & POLLIN)) return;
      now = Clock::now();
      if (ready > 0 && (fds[0].revents & POLLIN)) read_events(now);
      if (now < next_tick) continue;
      next_tick = std::max(next_tick + settings.tick, now);
      auto [changes, failures] = take_due(now);
      if (!changes.paths.empty() && !callback(std::move(changes))) return;
      if (!failures.errors.empty() && !callback(std::move(failures))) return;
    }
  }
};

DebouncedWatcher::DebouncedWatcher(DebounceSettings settings, Callback callback)
    : state_(std::make_unique<State>()) {
  state_->settings = settings;
  state_->callback = std::move(callback);
  state_->inotify_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (state_->inotify_fd < 0) throw_os_error(errno);
  state_->stop_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (state_->stop_fd < 0) throw_os_error(errno);
  try {
    state_->thread = std::thread([state = state_.get()] { state->run(); });
  } catch (const std::system_error& e) {
    throw_os_error(e.code().value());
  }
}

DebouncedWatcher::~DebouncedWatcher() {
  const std::uint64_t one = 1;
  [[maybe_unused]] auto written = ::write(state_->stop_fd, &one, sizeof one);
  if (state_->thread.joinable()) state_->thread.join();
}

void DebouncedWatcher::watch(const std::filesystem::path& path) {
  std::error_code ec;
  auto status = stdfs::status(path, ec);
  if (ec) throw_os_error(ec.value() != 0 ? ec.value() : ENOENT);
  std::lock_guard lock(state_->mutex);
  if (stdfs::is_directory(status)) {
    if (int err = state_->add_tree(path, true, false, Clock::now()); err != 0) throw_os_error(err);
    return;
  }
  const stdfs::path parent = path.parent_path();
  const std::string os_parent = parent.empty() ? std::string(".") : parent.string();
  int wd = ::inotify_add_watch(state_->inotify_fd, os_parent.c_str(), kDirMask);
  if (wd < 0) throw_os_error(errno);
  State::Dir& dir = state_->dirs[wd];
  if (!dir.whole) dir.path = parent;
  dir.files.insert(path.filename().string());
}

}  // namespace corbel::watch
