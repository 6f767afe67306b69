/*
 * Runs a DebouncedWatcher on real files in a temporary directory and checks what it reports, when
 * and how often. File changes made by the test thread come back as batches through the callback on
 * another thread, where a Collector stores them under a lock. Tests then wait for a path to turn
 * up, or sleep past the timeout to show that nothing more comes. In most tests the watch is set
 * before the change, so the change itself has to cause the report.
 */
#include "common/watch/debounced_watcher.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/error.hpp"
#include "support/scoped_environment.hpp"
#include "support/test_support.hpp"

namespace corbel::watch {
namespace {

using namespace std::chrono_literals;
namespace stdfs = std::filesystem;

// Collects every batch the watcher hands over, for the test thread to wait on.
class Collector {
 public:
  // Runs off the test thread. The batch is stored before the answer is given, so even a refused
  // batch is counted and wakes a waiter.
  bool operator()(WatchBatch batch) {
    std::lock_guard lock(mutex_);
    batches_.push_back(std::move(batch));
    changed_.notify_all();
    return accept_;
  }

  // Waits until some batch reported `path`; false after `limit`.
  bool wait_for_path(const stdfs::path& path, std::chrono::milliseconds limit = 5s) {
    std::unique_lock lock(mutex_);
    // The condition is tested before sleeping, so a batch that came earlier is not missed. For the
    // same reason a path reported once returns true at once ever after; to wait for a further
    // report, take count() first and use eventually_more.
    return changed_.wait_for(lock, limit, [&] { return count_locked(path) > 0; });
  }

  std::size_t count(const stdfs::path& path) {
    std::lock_guard lock(mutex_);
    return count_locked(path);
  }

  std::size_t batch_count() {
    std::lock_guard lock(mutex_);
    return batches_.size();
  }

  std::vector<stdfs::path> all_paths() {
    std::lock_guard lock(mutex_);
    std::vector<stdfs::path> out;
    for (const auto& b : batches_) out.insert(out.end(), b.paths.begin(), b.paths.end());
    return out;
  }

  void refuse() {
    std::lock_guard lock(mutex_);
    accept_ = false;
  }

 private:
  // The caller must hold mutex_, which is not recursive: calling count() from the wait condition
  // instead would lock it twice. A path listed twice in one batch counts twice.
  std::size_t count_locked(const stdfs::path& path) const {
    std::size_t n = 0;
    for (const auto& b : batches_) n += std::count(b.paths.begin(), b.paths.end(), path);
    return n;
  }

  // Guards batches_ and accept_, which the callback and the test thread both use.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<WatchBatch> batches_;
  bool accept_ = true;
};

// A single change is due about 150 to 200 ms after it is made, so the 400 ms sleeps in tests with
// these settings leave at least twice that time.
constexpr DebounceSettings kFast{.timeout = 150ms, .tick = 50ms};

class DebouncedWatcherTest : public ::testing::Test {
 protected:
  // The directory has to exist before a test starts, since watch() throws on a missing path.
  DebouncedWatcherTest() { stdfs::create_directories(dir_ / "users"); }

  std::function<bool(WatchBatch)> sink() {
    // Holds a bare pointer to the fixture. Each watcher is a local of its test body and so is
    // destroyed before collector_.
    return [this](WatchBatch b) { return collector_(std::move(b)); };
  }

  // Waits until `path` has been reported more than `before` times.
  bool eventually_more(const stdfs::path& path, std::size_t before) {
    return test_eventually([&] { return collector_.count(path) > before; });
  }

  template <class F>
  static bool test_eventually(F condition) {
    // The steady clock keeps the 5 s limit right even if the system time is changed meanwhile.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!condition()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(10ms);
    }
    return true;
  }

  test::TempDir dir_;
  Collector collector_;
};

// Five saves give about fifteen notifications. A tick that falls after the first notification's
// timeout but before the last one's hands the path over as still changing, and the next tick
// once more as quiet; no other tick reports it.
TEST_F(DebouncedWatcherTest, SeveralWritesInABurstAreReportedAtMostTwice) {
  DebouncedWatcher watcher({.timeout = 500ms, .tick = 50ms}, sink());
  watcher.watch(dir_ / "users");
  const auto file = dir_ / "users" / "alice.yaml";
  const auto burst_start = std::chrono::steady_clock::now();
  for (int i = 0; i < 5; ++i) test::write_text(file, "name: alice " + std::to_string(i) + "\n");
  // A burst longer than the timeout would rightly be reported while it lasts.
  ASSERT_LT(std::chrono::steady_clock::now() - burst_start, 500ms);
  ASSERT_TRUE(collector_.wait_for_path(file));
  std::this_thread::sleep_for(800ms);  // well past the timeout: nothing more may come
  EXPECT_LE(collector_.count(file), 2u);
}

TEST_F(DebouncedWatcherTest, NothingIsReportedBeforeThePathIsQuietForTheTimeout) {
  DebouncedWatcher watcher({.timeout = 600ms, .tick = 50ms}, sink());
  watcher.watch(dir_ / "users");
  const auto file = dir_ / "users" / "a.yaml";
  const auto written = std::chrono::steady_clock::now();
  test::write_text(file, "x\n");
  ASSERT_TRUE(collector_.wait_for_path(file));
  // Timing starts before the write, so the measured span includes the whole quiet period; the
  // bound allows one 50 ms tick less than the 600 ms timeout.
  EXPECT_GE(std::chrono::steady_clock::now() - written, 550ms);
}

TEST_F(DebouncedWatcherTest, APathThatKeepsChangingIsReportedAtTicksAndOnceMoreWhenQuiet) {
  DebouncedWatcher watcher({.timeout = 200ms, .tick = 50ms}, sink());
  watcher.watch(dir_ / "users");
  const auto file = dir_ / "users" / "busy.yaml";
  const auto until = std::chrono::steady_clock::now() + 900ms;
  std::size_t while_busy = 0;
  for (int i = 0; std::chrono::steady_clock::now() < until; ++i) {
    test::write_text(file, std::to_string(i));
    std::this_thread::sleep_for(30ms);
  }
  // Taken as soon as the writes end, to separate reports made during them from those that follow.
  // About (900 - 200) / 50 = 14 are possible; asking for 3 leaves room for a slow machine.
  while_busy = collector_.count(file);
  // Pending for 200 ms of the 900 ms, then handed over at (nearly) every 50 ms tick.
  EXPECT_GE(while_busy, 3u);
  // Within the timeout after the last change it is still reported at ticks, then once more
  // when quiet, and then no more.
  std::this_thread::sleep_for(600ms);
  const std::size_t after_quiet = collector_.count(file);
  EXPECT_GE(after_quiet, while_busy + 1);
  // The 200 ms timeout holds four 50 ms ticks, the quiet report makes five, and one more is
  // allowed for timing.
  EXPECT_LE(after_quiet, while_busy + 6);
  std::this_thread::sleep_for(400ms);
  EXPECT_EQ(collector_.count(file), after_quiet);
}

TEST_F(DebouncedWatcherTest, CreatedModifiedAndDeletedFilesAreReported) {
  const auto existing = dir_ / "users" / "old.yaml";
  // Written before the watch exists, so that the removal below is what reports it.
  test::write_text(existing, "old\n");
  DebouncedWatcher watcher(kFast, sink());
  watcher.watch(dir_ / "users");
  const auto created = dir_ / "users" / "new.yaml";
  test::write_text(created, "new\n");
  stdfs::remove(existing);
  EXPECT_TRUE(collector_.wait_for_path(created));
  EXPECT_TRUE(collector_.wait_for_path(existing));
}

TEST_F(DebouncedWatcherTest, NewSubdirectoriesAreWatchedAndTheirFilesReported) {
  DebouncedWatcher watcher(kFast, sink());
  watcher.watch(dir_ / "users");
  const auto sub = dir_ / "users" / "team" / "inner";
  stdfs::create_directories(sub);
  // Files written at once may land before the new directory's watch exists; they must still
  // be reported, and later writes below it too.
  test::write_text(sub / "first.yaml", "1\n");
  // Waiting here keeps the two writes apart: later.yaml is written only once the new directory's
  // first file has been reported.
  ASSERT_TRUE(collector_.wait_for_path(sub / "first.yaml"));
  test::write_text(sub / "later.yaml", "2\n");
  EXPECT_TRUE(collector_.wait_for_path(sub / "later.yaml"));
  EXPECT_GE(collector_.count(dir_ / "users" / "team"), 1u);
}

TEST_F(DebouncedWatcherTest, ADirectoryMovedInHasItsFilesReportedAndIsWatched) {
  const auto outside = dir_ / "staging";
  test::write_text(outside / "bob.yaml", "bob\n");
  test::write_text(outside / "deeper" / "carol.yaml", "carol\n");
  DebouncedWatcher watcher(kFast, sink());
  watcher.watch(dir_ / "users");
  // One rename brings in the whole tree without touching the files in it, so their reports must
  // come from looking inside the moved directory. The write of dave.yaml then checks that it is
  // watched from now on.
  stdfs::rename(outside, dir_ / "users" / "moved");
  EXPECT_TRUE(collector_.wait_for_path(dir_ / "users" / "moved" / "bob.yaml"));
  EXPECT_TRUE(collector_.wait_for_path(dir_ / "users" / "moved" / "deeper" / "carol.yaml"));
  test::write_text(dir_ / "users" / "moved" / "dave.yaml", "dave\n");
  EXPECT_TRUE(collector_.wait_for_path(dir_ / "users" / "moved" / "dave.yaml"));
}

TEST_F(DebouncedWatcherTest, ADirectoryMovedOutIsNoLongerReportedUnderItsOldPath) {
  stdfs::create_directories(dir_ / "users" / "gone");
  DebouncedWatcher watcher(kFast, sink());
  watcher.watch(dir_ / "users");
  stdfs::rename(dir_ / "users" / "gone", dir_ / "elsewhere");
  // The move must have been noticed before the next write, or x.yaml could be reported under the
  // old path merely because it came too early.
  ASSERT_TRUE(collector_.wait_for_path(dir_ / "users" / "gone"));
  test::write_text(dir_ / "elsewhere" / "x.yaml", "x\n");
  std::this_thread::sleep_for(400ms);
  EXPECT_EQ(collector_.count(dir_ / "users" / "gone" / "x.yaml"), 0u);
}

TEST_F(DebouncedWatcherTest, AWatchedFileIsFollowedThroughReplaceByRename) {
  const auto groups = dir_ / "groups";
  const auto file = groups / "groups.yaml";
  test::write_text(file, "- name: a\n");
  DebouncedWatcher watcher(kFast, sink());
  watcher.watch(file);
  // An editor's save: a new file beside it, renamed over the original.
  for (int save = 0; save < 3; ++save) {
    // Counted anew for each save, because after the first one wait_for_path would succeed at once.
    const auto before = collector_.count(file);
    test::write_text(groups / ".groups.yaml.swp", "- name: b" + std::to_string(save) + "\n");
    stdfs::rename(groups / ".groups.yaml.swp", file);
    ASSERT_TRUE(eventually_more(file, before)) << "save " << save;
  }
  // Deleted and created again.
  auto before = collector_.count(file);
  stdfs::remove(file);
  // The deletion has to be reported by itself before the file is created again, so that one report
  // cannot stand for both.
  ASSERT_TRUE(eventually_more(file, before));
  before = collector_.count(file);
  test::write_text(file, "- name: c\n");
  ASSERT_TRUE(eventually_more(file, before));
  // Only the watched file is reported, not its neighbours.
  for (const auto& path : collector_.all_paths()) EXPECT_EQ(path, file);
}

TEST_F(DebouncedWatcherTest, PathsAreReportedRelativeAsTheyWereGiven) {
  // The relative paths below resolve against this directory. Path comparison is by spelling, so a
  // report in absolute form would not match "users/sub/x.yaml" though it names the same file.
  test::ScopedWorkingDirectory in(dir_.path());
  test::write_text(dir_ / "groups" / "groups.yaml", "[]\n");
  DebouncedWatcher watcher(kFast, sink());
  watcher.watch("users");
  watcher.watch("groups/groups.yaml");
  test::write_text(dir_ / "users" / "sub" / "x.yaml", "x\n");
  test::write_text(dir_ / "groups" / "groups.yaml", "- name: g\n");
  EXPECT_TRUE(collector_.wait_for_path("users/sub/x.yaml"));
  EXPECT_TRUE(collector_.wait_for_path("groups/groups.yaml"));
}

TEST_F(DebouncedWatcherTest, WatchingAMissingPathFailsWithTheSystemsError) {
  DebouncedWatcher watcher(kFast, sink());
  // One path lacks only its last part, the other its parent directory too; both must give the same
  // error.
  for (const auto& missing : {dir_ / "nothing", dir_ / "groups" / "groups.yaml"}) {
    try {
      watcher.watch(missing);
      // Reached only when watch() returns without throwing.
      ADD_FAILURE() << missing << " was watched";
    } catch (const Error& e) {
      EXPECT_STREQ(e.what(), "No such file or directory (os error 2)") << missing;
    }
  }
}

TEST_F(DebouncedWatcherTest, AReceiverThatIsGoneStopsTheHandOver) {
  // Set before the watcher starts, so the very first batch is answered with false.
  collector_.refuse();
  DebouncedWatcher watcher(kFast, sink());
  watcher.watch(dir_ / "users");
  test::write_text(dir_ / "users" / "one.yaml", "1\n");
  ASSERT_TRUE(collector_.wait_for_path(dir_ / "users" / "one.yaml"));
  test::write_text(dir_ / "users" / "two.yaml", "2\n");
  std::this_thread::sleep_for(400ms);
  // Still one batch: two.yaml was never handed over, although 400 ms is well past the timeout and
  // a tick.
  EXPECT_EQ(collector_.batch_count(), 1u);
}

TEST_F(DebouncedWatcherTest, DestroyingTheWatcherWaitsForAHandOverInProgress) {
  // Atomic because the callback sets them on another thread, and declared outside the block so
  // that they outlive the watcher using them.
  std::atomic<bool> entered = false;
  std::atomic<bool> returned = false;
  {
    DebouncedWatcher watcher(kFast, [&](WatchBatch) {
      entered = true;
      std::this_thread::sleep_for(300ms);
      returned = true;
      return true;
    });
    watcher.watch(dir_ / "users");
    test::write_text(dir_ / "users" / "a.yaml", "a\n");
    // Leaving the block only after the callback has begun makes the destructor run during its 300
    // ms sleep; otherwise the watcher could be gone before any hand-over started.
    ASSERT_TRUE(test_eventually([&] { return entered.load(); }));
  }
  EXPECT_TRUE(returned) << "the destructor came back while the callback still ran";
}

}  // namespace
}  // namespace corbel::watch
