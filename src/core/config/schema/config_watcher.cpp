#include "core/config/schema/config_watcher.hpp"

#include <fmt/format.h>

#include <condition_variable>
#include <deque>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "common/error.hpp"
#include "common/fs.hpp"
#include "core/config/events.hpp"
#include "core/config/schema/env_schema.hpp"
#include "core/model/debug_form.hpp"
#include "core/project/paths.hpp"

namespace corbel::core::config::schema {

namespace {

using model::debug_form::quote_text;
namespace stdfs = std::filesystem;

constexpr std::size_t kEventCapacity = 500;

// The hand-over from a watcher's thread to its task: bounded, so the watcher waits while the
// task is behind. Closing it wakes both sides; a closed queue takes nothing more.
class EventQueue {
 public:
  // Waits for room; false when the queue is closed.
  bool push(watch::WatchBatch batch) {
    std::unique_lock lock(mutex_);
    room_.wait(lock, [&] { return closed_ || items_.size() < kEventCapacity; });
    if (closed_) return false;
    items_.push_back(std::move(batch));
    ready_.notify_one();
    return true;
  }

  // The next batch; none once the queue is closed or `stop` is requested.
  std::optional<watch::WatchBatch> pop(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    if (!ready_.wait(lock, stop, [&] { return closed_ || !items_.empty(); })) return std::nullopt;
    if (items_.empty()) return std::nullopt;
    auto batch = std::move(items_.front());
    items_.pop_front();
    room_.notify_one();
    return batch;
  }

  void close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    room_.notify_all();
    ready_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable room_;
  std::condition_variable_any ready_;
  std::deque<watch::WatchBatch> items_;
  bool closed_ = false;
};

// "Something changed": holds at most one pending signal. It is closed for the tasks when the
// watching thread no longer listens, and for the watching thread when every task has ended.
class Notification {
 public:
  explicit Notification(int senders) : senders_(senders) {}

  // Leaves a signal unless one is pending; false when nobody listens any more.
  bool try_notify() {
    std::lock_guard lock(mutex_);
    if (!listening_) return false;
    pending_ = true;
    changed_.notify_all();
    return true;
  }

  void sender_ended() {
    std::lock_guard lock(mutex_);
    --senders_;
    changed_.notify_all();
  }

  void stop_listening() {
    std::lock_guard lock(mutex_);
    listening_ = false;
  }

  enum class Outcome { Notified, Closed, Stopped };

  Outcome wait(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait(lock, stop, [&] { return pending_ || senders_ == 0; })) {
      return Outcome::Stopped;
    }
    if (!pending_) return Outcome::Closed;
    pending_ = false;
    return Outcome::Notified;
  }

  // Sleeps for `pause` unless `stop` comes first; false when stopped.
  bool pause(std::chrono::milliseconds pause, std::stop_token stop) {
    std::unique_lock lock(mutex_);
    return !changed_.wait_for(lock, stop, pause, [] { return false; }) && !stop.stop_requested();
  }

 private:
  std::mutex mutex_;
  std::condition_variable_any changed_;
  int senders_;
  bool pending_ = false;
  bool listening_ = true;
};

// The start of the watch: the tasks set up their watches before the users and groups are first
// read, so that no change made meanwhile is missed, and handle changes only once that first state
// is in place.
class StartGate {
 public:
  explicit StartGate(int tasks) : waiting_(tasks) {}

  // A task has set up its watch, or failed to.
  void watch_set_up() {
    std::lock_guard lock(mutex_);
    --waiting_;
    changed_.notify_all();
  }

  void wait_for_watches() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return waiting_ == 0; });
  }

  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

  // False when `stop` came first.
  bool wait_open(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    return changed_.wait(lock, stop, [&] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable_any changed_;
  int waiting_;
  bool open_ = false;
};

// One task: its own watcher on `path`, and `on_changes` for each batch of changed paths; a batch
// of errors is said to `sink` instead. Ends quietly when the watch cannot be set up, when `stop`
// is requested, or when nobody listens to its notifications any more.
template <class OnChanges>
void run_watch_task(const stdfs::path& path, const watch::DebounceSettings& debounce,
                    Notification& notification, StartGate& gate, diagnostics::Sink& sink,
                    std::stop_token stop, OnChanges on_changes) {
  EventQueue events;
  bool set_up = false;
  struct CloseOnExit {
    EventQueue& queue;
    ~CloseOnExit() { queue.close(); }
  };
  try {
    watch::DebouncedWatcher watcher(
        debounce, [&](watch::WatchBatch batch) { return events.push(std::move(batch)); });
    // Destroyed before the watcher: the queue is closed first, which releases a hand-over that
    // waits for room, so that the watcher's thread can be joined.
    CloseOnExit close_events{events};
    watcher.watch(path);
    set_up = true;
    gate.watch_set_up();
    if (!gate.wait_open(stop)) return;
    while (auto batch = events.pop(stop)) {
      if (!batch->errors.empty()) {
        events::emit(sink, events::FileWatchErrors{.errors = std::move(batch->errors)});
        continue;
      }
      on_changes(batch->paths);
      if (!notification.try_notify()) return;  // channel closed unexpectedly
    }
  } catch (const std::exception&) {
    // A watch that cannot be set up ends this task only; nobody observes its error.
  }
  if (!set_up) gate.watch_set_up();
}

}  // namespace

void update_config_schema(UsersState& users, GroupsState& groups, const project::Corbel& project) {
  std::scoped_lock users_lock(users.mutex);
  std::scoped_lock groups_lock(groups.mutex);
  std::set<std::string> user_names;
  for (const auto& [path, user] : users.users) user_names.insert(user.name);
  std::set<std::string> group_names;
  for (const auto& name : users::config_group_names(groups.groups)) group_names.insert(name);
  const std::string text = render_env_schema(user_names, group_names, project);
  const stdfs::path path = project::schema_dir(project.project_dir) / "config.json";
  if (!path.has_parent_path()) {
    throw Error("unable to find parent directory for " + quote_text(path.string()));
  }
  with_context("writing config schema",
               [&] { fs::ConfinedDir(project.project_dir).write_file(path, text); });
}

void update_user_config(UsersState& users, const stdfs::path& path,
                        const stdfs::path& project_dir) {
  std::error_code ec;
  const auto status = stdfs::status(path, ec);
  if (ec || !stdfs::exists(status)) {
    std::lock_guard lock(users.mutex);
    users.users.erase(path);
    // A directory that went away takes the records of its files with it.
    const std::string prefix = path.string() + "/";
    std::erase_if(users.users,
                  [&](const auto& entry) { return entry.first.string().starts_with(prefix); });
    return;
  }
  if (!stdfs::is_regular_file(status)) return;
  try {
    auto record = users::read_user_config_file(path, project_dir);
    std::lock_guard lock(users.mutex);
    users.users.insert_or_assign(path, std::move(record));
  } catch (const std::exception&) {
    // A file that does not read keeps its older record; the next save will be read again.
  }
}

users::GroupConfig load_group_config(const stdfs::path& project_dir, diagnostics::Sink& sink) {
  try {
    return users::read_group_config_file(project_dir);
  } catch (const std::exception& e) {
    events::emit(
        sink, events::GroupsFileUnreadable{.reason = e.what(),
                                           .then = events::GroupsFileUnreadable::Then::NoGroups});
    return {};
  }
}

void update_group_config(GroupsState& groups, const stdfs::path& project_dir,
                         diagnostics::Sink& sink) {
  std::error_code ec;
  if (!stdfs::exists(project::groups_file(project_dir), ec) && !ec) {
    std::lock_guard lock(groups.mutex);
    groups.groups = {};
    return;
  }
  try {
    auto loaded = users::read_group_config_file(project_dir);
    std::lock_guard lock(groups.mutex);
    groups.groups = std::move(loaded);
  } catch (const std::exception& e) {
    events::emit(
        sink, events::GroupsFileUnreadable{.reason = e.what(),
                                           .then = events::GroupsFileUnreadable::Then::GroupsKept});
  }
}

void watch_config_files(const project::Corbel& project, std::stop_token stop,
                        diagnostics::Sink& sink, const WatchSettings& settings) {
  events::emit(sink, events::FileWatchStarting{});
  GroupsState groups;
  UsersState users;
  Notification notification(2);
  StartGate gate(2);
  struct StopListening {
    Notification& notification;
    ~StopListening() { notification.stop_listening(); }
  };
  // Destroyed first: nobody listens any more, then the tasks are stopped and joined.
  std::jthread groups_task([&](std::stop_token task_stop) {
    run_watch_task(project::groups_file(project.project_dir), settings.debounce, notification, gate,
                   sink, task_stop, [&](const std::vector<stdfs::path>& paths) {
                     for (const auto& path : paths) {
                       events::emit(sink, events::WatchedPathChanged{.path = path});
                     }
                     update_group_config(groups, project.project_dir, sink);
                   });
    notification.sender_ended();
  });
  std::jthread users_task([&](std::stop_token task_stop) {
    run_watch_task(project::users_dir(project.project_dir), settings.debounce, notification, gate,
                   sink, task_stop, [&](const std::vector<stdfs::path>& paths) {
                     for (const auto& path : paths) {
                       events::emit(sink, events::WatchedPathChanged{.path = path});
                       update_user_config(users, path, project.project_dir);
                     }
                   });
    notification.sender_ended();
  });
  StopListening stop_listening{notification};

  gate.wait_for_watches();
  {
    auto loaded_groups = load_group_config(project.project_dir, sink);
    auto loaded_users = users::read_user_config_files(
        users::get_user_config_paths(project.project_dir), project.project_dir);
    std::scoped_lock lock(users.mutex, groups.mutex);
    groups.groups = std::move(loaded_groups);
    users.users = std::move(loaded_users);
  }
  update_config_schema(users, groups, project);
  gate.open();

  for (;;) {
    switch (notification.wait(stop)) {
      case Notification::Outcome::Closed:
      case Notification::Outcome::Stopped:
        return;
      case Notification::Outcome::Notified:
        break;
    }
    events::emit(sink, events::ConfigSchemaUpdating{});
    update_config_schema(users, groups, project);
    if (!notification.pause(settings.pause, stop)) return;
  }
}

}  // namespace corbel::core::config::schema
