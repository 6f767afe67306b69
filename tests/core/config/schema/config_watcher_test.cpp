/*
 * Exercises the watch that keeps .schema/config.json in step with the users directory and
 * groups/groups.yaml. The early tests call its steps directly on the test's own thread and look at
 * the states or at the written file. Most later ones run watch_config_files on a second thread:
 * the test edits files, polls the schema until the expected names appear and reads the events
 * collected in sink_. Both threads use the fixture's members, so failure_ is read after a join or
 * once ended_ is true.
 */
#include "core/config/schema/config_watcher.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "core/config/events.hpp"
#include "core/project/paths.hpp"
#include "fakes/fake_connector.hpp"
#include "support/background_process.hpp"
#include "support/error_messages.hpp"
#include "support/recording_sink.hpp"
#include "support/scoped_environment.hpp"
#include "support/test_support.hpp"

namespace corbel::core::config::schema {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace stdfs = std::filesystem;

// Timeout, tick and pause come to 190 ms together, so the fixed sleeps of 300 ms in the tests
// below outlast one round of the watch.
const WatchSettings kFast{.debounce = {.timeout = 60ms, .tick = 30ms}, .pause = 100ms};

// The temporary directory is also the process's working directory, which is why tests can hand
// relative paths such as users/a.yaml to the code under test while write() and listed() go through
// dir_.
class ConfigWatcherTest : public ::testing::Test {
 protected:
  void write(const std::string& relative, const std::string& text) {
    test::write_text(dir_.path() / relative, text);
  }

  static std::string user(const std::string& name) {
    return "name: " + name + "\nidentifiers: {}\n";
  }

  static project::Corbel project() {
    project::Corbel corbel;
    corbel.connectors.emplace("sf", std::make_unique<test::FakeConnector>());
    return corbel;
  }

  // The config schema's list of `which` ("users" or "groups"), or nothing while there is no
  // readable schema.
  std::optional<std::vector<std::string>> listed(const char* which) const {
    const auto path = dir_.path() / ".schema" / "config.json";
    if (!stdfs::exists(path)) return std::nullopt;
    // The watch may be replacing the file during this read, so an error means "not yet" and the
    // caller polls again. A missing key ends the same way: it yields null, and converting null to
    // a vector throws.
    try {
      return json::parse(test::read_text(path))["properties"][which]["enum"]
          .get<std::vector<std::string>>();
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }

  // Waits (up to 10 s) until the schema lists exactly `names` under `which`.
  bool lists(const char* which, const std::vector<std::string>& names) const {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
      // An empty optional equals no vector, not even an empty one. Waiting for {} therefore waits
      // for a schema with an empty list and is not satisfied by a missing file. The order of the
      // names counts too.
      if (listed(which) == names) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  // The watch's events of type `Record`, in the order said.
  template <class Record>
  std::vector<Record> said() const {
    return sink_.layer_events_of<Record, events::Event>();
  }

  // Whether the watch said that `path` changed.
  bool said_changed(const stdfs::path& path) const {
    const auto changes = said<events::WatchedPathChanged>();
    return std::find(changes.begin(), changes.end(), events::WatchedPathChanged{path}) !=
           changes.end();
  }

  // Runs the watch on its own thread until the test ends or stop() is called.
  void start(const WatchSettings& settings = kFast) {
    // The settings are captured by value because the argument may be a temporary, as in
    // start({...}), that is gone before the thread reads it. The stop token is the one
    // std::jthread passes in, so watching_.request_stop() reaches the watch.
    watching_ = std::jthread([this, settings](std::stop_token stop) {
      try {
        watch_config_files(corbel_, stop, sink_, settings);
      } catch (...) {
        // An exception that left the thread's function would end the whole process through
        // std::terminate, so it is kept for the test to check.
        failure_ = std::current_exception();
      }
      // Set after failure_ has been stored: whoever sees true here can read failure_ without
      // joining first.
      ended_ = true;
    });
  }

  test::TempDir dir_;
  test::ScopedWorkingDirectory in_dir_{dir_.path()};
  project::Corbel corbel_ = project();
  test::RecordingSink sink_;
  std::exception_ptr failure_;
  std::atomic<bool> ended_ = false;
  std::jthread watching_;  // last: stopped and joined before the rest goes
};

TEST_F(ConfigWatcherTest, UpdateUserConfigFollowsOneChangedPath) {
  UsersState users;
  write("users/a.yaml", user("alice"));
  update_user_config(users, "users/a.yaml");
  ASSERT_TRUE(users.users.contains("users/a.yaml"));
  EXPECT_EQ(users.users.at("users/a.yaml").name, "alice");

  // A save that does not parse keeps the older record.
  write("users/a.yaml", "name: [\n");
  update_user_config(users, "users/a.yaml");
  EXPECT_EQ(users.users.at("users/a.yaml").name, "alice");

  // Any extension counts.
  write("users/b.txt", user("bob"));
  update_user_config(users, "users/b.txt");
  EXPECT_EQ(users.users.at("users/b.txt").name, "bob");

  // A directory is not read; a file that is gone drops its record.
  stdfs::create_directories(dir_.path() / "users" / "team");
  update_user_config(users, "users/team");
  // The two are a.yaml and b.txt; the directory users/team has added no record.
  EXPECT_EQ(users.users.size(), 2u);
  stdfs::remove(dir_.path() / "users" / "a.yaml");
  update_user_config(users, "users/a.yaml");
  EXPECT_FALSE(users.users.contains("users/a.yaml"));

  // A directory that went away takes the records below it, and no others.
  write("users/team/c.yaml", user("carol"));
  // This path begins with the same characters as the directory users/team but does not lie in it.
  // Comparing bare text prefixes would drop tess along with carol.
  write("users/teamwork.yaml", user("tess"));
  update_user_config(users, "users/team/c.yaml");
  update_user_config(users, "users/teamwork.yaml");
  stdfs::remove_all(dir_.path() / "users" / "team");
  update_user_config(users, "users/team");
  EXPECT_FALSE(users.users.contains("users/team/c.yaml"));
  EXPECT_TRUE(users.users.contains("users/teamwork.yaml"));
  EXPECT_TRUE(users.users.contains("users/b.txt"));
}

// Each file that does not read is said, with its error, as counting for no groups.
TEST_F(ConfigWatcherTest, LoadGroupConfigGivesNoGroupsForAMissingOrBrokenFile) {
  using Then = events::GroupsFileUnreadable::Then;
  // Nothing has been written yet, so this is the case of the missing file.
  EXPECT_TRUE(load_group_config(project::working_directory(), sink_).empty());
  auto unreadable = said<events::GroupsFileUnreadable>();
  ASSERT_EQ(unreadable.size(), 1u);
  EXPECT_NE(unreadable[0].reason.find("the groups file is missing"), std::string::npos)
      << unreadable[0].reason;
  EXPECT_EQ(unreadable[0].then, Then::NoGroups);

  write("groups/groups.yaml", "- name: [\n");
  EXPECT_TRUE(load_group_config(project::working_directory(), sink_).empty());
  unreadable = said<events::GroupsFileUnreadable>();
  // The sink keeps what it was told earlier, so the broken file's event is the second one, at
  // index 1.
  ASSERT_EQ(unreadable.size(), 2u);
  EXPECT_NE(unreadable[1].reason.find("groups.yaml"), std::string::npos) << unreadable[1].reason;
  EXPECT_EQ(unreadable[1].then, Then::NoGroups);

  write("groups/groups.yaml", "- name: readers\n- name: writers\n");
  EXPECT_EQ(load_group_config(project::working_directory(), sink_).size(), 2u);
  EXPECT_EQ(sink_.events_of<events::Event>().size(), 2u) << "a file that reads says nothing";
}

// A file that reads replaces the groups and a file that is gone gives none, saying nothing; one
// that does not read keeps the older groups and says so, with its error.
TEST_F(ConfigWatcherTest, UpdateGroupConfigKeepsTheGroupsOfTheLastFileThatRead) {
  const auto dir = project::working_directory();
  GroupsState groups;
  write("groups/groups.yaml", "- name: readers\n- name: writers\n");
  update_group_config(groups, dir, sink_);
  EXPECT_EQ(groups.groups.size(), 2u);
  EXPECT_TRUE(sink_.events_of<events::Event>().empty());

  write("groups/groups.yaml", "- name: [\n");
  update_group_config(groups, dir, sink_);
  EXPECT_EQ(groups.groups.size(), 2u);
  const auto unreadable = said<events::GroupsFileUnreadable>();
  ASSERT_EQ(unreadable.size(), 1u);
  EXPECT_NE(unreadable[0].reason.find("groups.yaml"), std::string::npos) << unreadable[0].reason;
  EXPECT_EQ(unreadable[0].then, events::GroupsFileUnreadable::Then::GroupsKept);

  write("groups/groups.yaml", "- name: readers\n");
  update_group_config(groups, dir, sink_);
  EXPECT_EQ(groups.groups.size(), 1u);
  stdfs::remove(dir_.path() / "groups" / "groups.yaml");
  update_group_config(groups, dir, sink_);
  EXPECT_TRUE(groups.groups.empty());
  // Four updates have run: a good file, a broken one, a good one and a missing one. The broken one
  // alone accounts for the single event.
  EXPECT_EQ(sink_.events_of<events::Event>().size(), 1u);
}

TEST_F(ConfigWatcherTest, UpdateConfigSchemaWritesTheStatesToTheProjectsSchema) {
  UsersState users;
  users.users["users/x.yaml"] = {.name = "xavier", .identifiers = {}, .member_of = {}};
  // Two files name the same user, and the schema must list that name once.
  users.users["users/y.yaml"] = {.name = "xavier", .identifiers = {}, .member_of = {}};
  GroupsState groups;
  write("groups/groups.yaml", "- name: readers\n");
  groups.groups = load_group_config(project::working_directory(), sink_);
  update_config_schema(users, groups, corbel_);
  EXPECT_EQ(listed("users"), (std::vector<std::string>{"xavier"}));
  EXPECT_EQ(listed("groups"), (std::vector<std::string>{"readers"}));
  // The states' locks are free again.
  EXPECT_TRUE(users.mutex.try_lock());
  // The lock was taken just to show that it was free, and it is given back before the state is
  // destroyed.
  users.mutex.unlock();
  EXPECT_TRUE(groups.mutex.try_lock());
  groups.mutex.unlock();
}

TEST_F(ConfigWatcherTest, UpdateConfigSchemaReportsAFileThatCannotBeWritten) {
  // A directory standing where config.json belongs makes the write fail.
  stdfs::create_directories(dir_.path() / ".schema" / "config.json");
  UsersState users;
  GroupsState groups;
  const auto messages = test::error_messages([&] { update_config_schema(users, groups, corbel_); });
  // The context comes first and at least one message with the cause follows it.
  ASSERT_GE(messages.size(), 2u);
  EXPECT_EQ(messages[0], "writing config schema");
}

// One long session, in which each step starts from the names the step before left behind. Most
// steps wait for the new list before the next edit, so that two edits are not handled as one by
// accident.
TEST_F(ConfigWatcherTest, TheSchemaFollowsEditsRenamesAndDeletions) {
  write("users/alice.yaml", user("alice"));
  write("groups/groups.yaml", "- name: readers\n");
  start();
  ASSERT_TRUE(lists("users", {"alice"}));
  ASSERT_TRUE(lists("groups", {"readers"}));
  // The start is said first, and once.
  const auto started = sink_.events_of<events::Event>();
  ASSERT_FALSE(started.empty());
  EXPECT_TRUE(std::holds_alternative<events::FileWatchStarting>(started.front()));
  EXPECT_EQ(said<events::FileWatchStarting>().size(), 1u);

  write("users/team/bob.yaml", user("bob"));  // a new subdirectory
  EXPECT_TRUE(lists("users", {"alice", "bob"}));
  // The change is said before the rewrite it causes.
  EXPECT_TRUE(said_changed("users/team/bob.yaml"));
  // No wait is needed here or for the changed path: both events precede the rewrite that lists()
  // has just seen.
  EXPECT_FALSE(said<events::ConfigSchemaUpdating>().empty());

  write("users/notes.txt", user("nina"));  // not *.y*ml, but a user record
  EXPECT_TRUE(lists("users", {"alice", "bob", "nina"}));

  write("users/alice.yaml", "name: [\n");  // a broken save keeps the old record
  // The broken save alone would leave the schema as it was and give the poll nothing to wait for.
  // Renaming bob to robert in the same step makes a visible change, and alice must still be listed
  // beside it.
  write("users/team/bob.yaml", user("robert"));
  EXPECT_TRUE(lists("users", {"alice", "nina", "robert"}));

  stdfs::remove(dir_.path() / "users" / "notes.txt");
  EXPECT_TRUE(lists("users", {"alice", "robert"}));

  // The list of users is the same before and after this rename, so polling cannot tell when the
  // watch has handled it. That is why a fixed sleep follows.
  stdfs::rename(dir_.path() / "users" / "team" / "bob.yaml",
                dir_.path() / "users" / "team" / "rob.yaml");
  // Gone under its old name, read again under the new one: removing the new file leaves no
  // record of either behind.
  std::this_thread::sleep_for(300ms);
  stdfs::remove(dir_.path() / "users" / "team" / "rob.yaml");
  EXPECT_TRUE(lists("users", {"alice"}));

  // The groups file replaced by rename, as editors save.
  write("groups/.groups.yaml.tmp", "- name: readers\n- name: writers\n");
  stdfs::rename(dir_.path() / "groups" / ".groups.yaml.tmp",
                dir_.path() / "groups" / "groups.yaml");
  EXPECT_TRUE(lists("groups", {"readers", "writers"}));
  EXPECT_TRUE(said_changed("groups/groups.yaml"));
  // Replacing the file by a rename must not look like a moment without a readable groups file.
  EXPECT_TRUE(said<events::GroupsFileUnreadable>().empty());

  // An edit half typed keeps the groups of the last file that read, and says so.
  write("groups/groups.yaml", "- name: [\n");
  std::this_thread::sleep_for(300ms);
  // The expected list was there before the broken save, so this would pass at once without the
  // sleep above. The event is what shows that the save was really looked at, and it gets up to 10
  // s to arrive.
  EXPECT_TRUE(lists("groups", {"readers", "writers"}));
  EXPECT_TRUE(test::eventually([&] { return !said<events::GroupsFileUnreadable>().empty(); }, 10s));
  // The number of events is left open, since a single save may be noticed more than once; what
  // they say has to be the same each time.
  for (const auto& unreadable : said<events::GroupsFileUnreadable>()) {
    EXPECT_EQ(unreadable.then, events::GroupsFileUnreadable::Then::GroupsKept);
  }
  write("groups/groups.yaml", "- name: again\n");
  EXPECT_TRUE(lists("groups", {"again"}));

  // Stopping and joining here, not in the destructor, makes failure_ final before it is checked.
  watching_.request_stop();
  watching_.join();
  EXPECT_FALSE(failure_);
}

TEST_F(ConfigWatcherTest, RestoringADeletedUserFileAddsTheUserAgain) {
  write("users/u.yaml", user("ursula"));
  start();
  ASSERT_TRUE(lists("users", {"ursula"}));
  stdfs::remove(dir_.path() / "users" / "u.yaml");
  // Waiting for the empty list keeps the deletion and the restoring apart. Without it both could
  // fall into one round, and the test would pass without the user ever having been dropped.
  ASSERT_TRUE(lists("users", {}));
  write("users/u.yaml", user("ursula"));
  EXPECT_TRUE(lists("users", {"ursula"}));
}

// Saves a new user file about every 60 ms for 1.5 s and notes each moment at which the schema's
// list of users changes. The notes must show rewrites spaced by the pause, and the last list must
// hold every user saved.
TEST_F(ConfigWatcherTest, RewritesAreAtLeastAPauseApartAndTheLastChangeIsIncluded) {
  // The saves come further apart than the timeout of 40 ms, so it is the pause of 500 ms that has
  // to keep the rewrites apart.
  const WatchSettings settings{.debounce = {.timeout = 40ms, .tick = 20ms}, .pause = 500ms};
  write("users/u0.yaml", user("u0"));
  start(settings);
  ASSERT_TRUE(lists("users", {"u0"}));
  std::vector<std::chrono::steady_clock::time_point> changes;
  std::optional<std::vector<std::string>> last = listed("users");
  std::vector<std::string> expected{"u0"};
  const auto burst_end = std::chrono::steady_clock::now() + 1500ms;
  int next = 1;
  auto next_write = std::chrono::steady_clock::now();
  // The 3 s after the last save leave room for a pause still running and for the final rewrite.
  const auto deadline = burst_end + 3s;
  while (std::chrono::steady_clock::now() < deadline) {
    const auto now = std::chrono::steady_clock::now();
    if (now < burst_end && now >= next_write) {
      const std::string name = "u" + std::to_string(next++);
      write("users/" + name + ".yaml", user(name));
      expected.push_back(name);
      next_write = now + 60ms;
    }
    auto seen = listed("users");
    // An unreadable moment gives no value and is passed over; counted as a change, it would
    // produce two false entries close together.
    if (seen && seen != last) {
      changes.push_back(now);
      last = seen;
    }
    std::this_thread::sleep_for(5ms);
  }
  // The schema sorts names as text, so u10 comes before u2, while expected was filled in the order
  // of the numbers.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(last, expected);
  ASSERT_GE(changes.size(), 2u);
  EXPECT_LT(changes.size(), static_cast<std::size_t>(next)) << "one rewrite per save";
  for (std::size_t i = 1; i < changes.size(); ++i) {
    // The loop sees a rewrite some milliseconds late, by its 5 ms sleep and the time of reading.
    // Two sightings can thus lie a little closer than the 500 ms pause, and 50 ms are allowed for
    // that.
    EXPECT_GE(changes[i] - changes[i - 1], 450ms) << "rewrite " << i;
  }
}

// Neither users nor groups exists in the empty directory. The watch has to return by itself, as
// nobody asks it to stop before the checks.
TEST_F(ConfigWatcherTest, WithNothingToWatchTheSchemaIsWrittenOnceAndTheWatchEnds) {
  start();
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!ended_ && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
  // Fatal on purpose: while the thread still runs, failure_ must not be read.
  ASSERT_TRUE(ended_);
  EXPECT_FALSE(failure_);
  EXPECT_EQ(listed("users"), std::vector<std::string>{});
}

TEST_F(ConfigWatcherTest, AUserFileThatDoesNotReadAtTheStartEndsTheWatch) {
  write("users/ok.yaml", user("ok"));
  write("users/bad.yaml", "name: [\n");
  std::stop_source never;
  // Called on the test's own thread so that the exception reaches EXPECT_THROW. The token's source
  // is never asked to stop, so returning early cannot be due to it.
  EXPECT_THROW(watch_config_files(corbel_, never.get_token(), sink_, kFast), std::exception);
  // One good user file does not help: all of them are read before the first schema is written.
  EXPECT_FALSE(stdfs::exists(dir_.path() / ".schema"));
}

TEST_F(ConfigWatcherTest, ABrokenGroupsFileAtTheStartOnlyMeansNoGroups) {
  write("users/ok.yaml", user("ok"));
  write("groups/groups.yaml", "- name: [\n");
  start();
  EXPECT_TRUE(lists("users", {"ok"}));
  EXPECT_EQ(listed("groups"), std::vector<std::string>{});
  // Read without waiting, because the groups file has been tried by the time the schema that lists
  // ok exists.
  const auto unreadable = said<events::GroupsFileUnreadable>();
  ASSERT_EQ(unreadable.size(), 1u);
  // At the start there are no older groups to keep, hence NoGroups where a later broken save gives
  // GroupsKept.
  EXPECT_EQ(unreadable[0].then, events::GroupsFileUnreadable::Then::NoGroups);
  write("groups/groups.yaml", "- name: fixed\n");
  EXPECT_TRUE(lists("groups", {"fixed"}));
}

TEST_F(ConfigWatcherTest, AStopRequestEndsTheWatchPromptly) {
  write("users/ok.yaml", user("ok"));
  // With a pause of 1 s, the request made right after the first rewrite is likely to arrive while
  // the watch is pausing. The bound of 2 s below leaves a second pause's worth of slack for slow
  // machines.
  start({.debounce = {}, .pause = 1000ms});
  ASSERT_TRUE(lists("users", {"ok"}));
  const auto asked = std::chrono::steady_clock::now();
  watching_.request_stop();
  watching_.join();
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 2s);
  EXPECT_FALSE(failure_);
}

}  // namespace
}  // namespace corbel::core::config::schema
