#pragma once
// Keeping .schema/config.json in step with the user files and the groups file while they are
// edited (`corbel dev`).
//
// The users and the groups are held in memory, each in its own guarded state. Two tasks, each on
// its own thread with its own debounced watcher, follow the `users` directory (every file below
// it, new subdirectories included) and the groups file (through its directory, so a save by
// rename is seen). After every batch of changes a task refreshes its state and leaves one pending
// notification; the watching thread rewrites the schema from both states for each notification
// and then pauses, so that a burst of saves gives at most one rewrite per pause plus one for what
// came during it. What the watch says goes to the sink it is given (core::config::events), from
// the tasks' threads too.

#include <chrono>
#include <filesystem>
#include <mutex>
#include <stop_token>
#include <unordered_map>

#include "common/diagnostics.hpp"
#include "common/watch/debounced_watcher.hpp"
#include "core/config/users/groups_config.hpp"
#include "core/config/users/users_config.hpp"
#include "core/project/corbel.hpp"
#include "core/project/paths.hpp"

namespace corbel::core::config::schema {

// User file path (relative to the project directory, beginning with "users") -> its record.
struct UsersState {
  std::mutex mutex;
  users::UserConfig users;
};

// The entries of the groups file.
struct GroupsState {
  std::mutex mutex;
  users::GroupConfig groups;
};

struct WatchSettings {
  watch::DebounceSettings debounce{};
  // The pause after each rewrite caused by a change.
  std::chrono::milliseconds pause{1000};
};

// Renders the schema from both states (locked users first, then groups, for the whole render and
// write) and writes it to the project's .schema/config.json, creating the directory. Errors: the
// render's; the operating system's when the directory cannot be created; "writing config schema"
// over the cause when the file cannot be written.
void update_config_schema(UsersState& users, GroupsState& groups, const project::Corbel& project);

// Follows one changed path below `users`: a path that is gone drops its record (and, for a
// directory that went away, the records of the files below it); a regular file that reads as a
// user record replaces the path's record; a file that does not read leaves the older record.
// Any file name counts, whatever its extension.
void update_user_config(UsersState& users, const std::filesystem::path& path,
                        const std::filesystem::path& project_dir = project::working_directory());

// The entries of the groups file of the project at `project_dir`; when it cannot be read, says
// events::GroupsFileUnreadable (Then::NoGroups, with the error's message) to `sink` and gives no
// entries.
users::GroupConfig load_group_config(const std::filesystem::path& project_dir,
                                     diagnostics::Sink& sink);

// Follows a change of the groups file: a file that is gone gives no groups, one that reads
// replaces the entries, and one that does not read (an edit half typed) keeps the older entries,
// so the schema keeps listing them; it says events::GroupsFileUnreadable (Then::GroupsKept, with
// the error's message) to `sink`.
void update_group_config(GroupsState& groups, const std::filesystem::path& project_dir,
                         diagnostics::Sink& sink);

// The whole watch: says events::FileWatchStarting, sets up both watches, reads the groups file and
// the user files ("users/**/*.y*ml"), writes the schema, then follows changes (a change made while
// the files are first read is handled after that first write) until `stop` is requested or both
// tasks have ended (as when neither `users` nor the groups file exists). Each changed path is
// said (events::WatchedPathChanged), a watcher's errors too (events::FileWatchErrors), and each
// rewrite after a change (events::ConfigSchemaUpdating), all to `sink`. Errors: listing or
// reading the user files at the start, and any failed schema write. Every thread it started has
// ended when it returns.
void watch_config_files(const project::Corbel& project, std::stop_token stop,
                        diagnostics::Sink& sink, const WatchSettings& settings = {});

}  // namespace corbel::core::config::schema
