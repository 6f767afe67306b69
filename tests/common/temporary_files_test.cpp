// Temporary files of replaced files do not outlive the process: a signal that ends it while a
// file is being written (SIGINT, SIGTERM, SIGHUP, or SIGPIPE from a closed output) removes them,
// and the process still ends by that signal.

#include "common/temporary_files.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/fs.hpp"
#include "support/signal_on_creation.hpp"
#include "support/test_support.hpp"

namespace corbel {
namespace {
// A removal reads a slot's path while its owner may give the slot up and another thread track a
// new path in it. The test program's own unlink() below stands for the kernel reading the name:
// once armed, it holds one call there until released, and notes the name at both moments.
std::atomic<bool> hold_unlink{false};
std::atomic<bool> unlink_held{false};
std::atomic<bool> unlink_released{false};
std::string name_when_held;
std::string name_when_released;
}  // namespace
}  // namespace corbel

// Every unlink() of this test program comes here.
extern "C" int unlink(const char* path) noexcept {
  using namespace corbel;
  if (hold_unlink.exchange(false)) {
    name_when_held = path;
    unlink_held.store(true);
    while (!unlink_released.load()) ::sched_yield();
    name_when_released = path;
  }
  return static_cast<int>(::syscall(SYS_unlink, path));
}

namespace corbel {
namespace {

std::vector<std::string> names_in(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(TemporaryFiles, AFatalSignalWhileAFileIsWrittenRemovesItsTemporaryFile) {
  struct Case {
    const char* label;
    int signal;
  } cases[] = {{"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"SIGHUP", SIGHUP}, {"SIGPIPE", SIGPIPE}};
  for (const auto& c : cases) {
    test::TempDir dir;
    const std::filesystem::path target = dir.path() / "corbel_graph";
    fs::write_file_atomic(target, "old");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      temporary_files::remove_on_fatal_signals();
      fs::AtomicFileWriter writer(target);
      writer.write("half of the new");
      if (c.signal == SIGPIPE) {
        // What `corbel plan -f | head -1` meets: a write to a pipe whose reader is gone.
        int ends[2];
        if (::pipe(ends) != 0) ::_exit(3);
        ::close(ends[0]);
        [[maybe_unused]] const auto written = ::write(ends[1], "x", 1);
      } else {
        ::raise(c.signal);
      }
      ::_exit(2);  // not reached: the signal ends the process
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << c.label << ": status " << status;
    EXPECT_EQ(WTERMSIG(status), c.signal) << c.label;
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"corbel_graph"}) << c.label;
    EXPECT_EQ(test::read_text(target), "old") << c.label;
  }
}

// A file renamed into place or given up is no longer tracked: the handler never removes a name
// that another file may have taken since.
TEST(TemporaryFiles, FinishedWritesAreForgotten) {
  test::TempDir dir;
  const std::filesystem::path target = dir.path() / "file";
  {
    fs::AtomicFileWriter writer(target);
    writer.write("new");
    writer.commit();
  }
  { fs::AtomicFileWriter abandoned(target); }
  const std::filesystem::path stranger = dir.path() / ".file.tmp0";
  test::write_text(stranger, "not ours");
  const auto slot = temporary_files::track(dir.path() / "tracked");
  test::write_text(dir.path() / "tracked", "ours");
  temporary_files::remove_tracked();
  temporary_files::untrack(slot);
  EXPECT_TRUE(std::filesystem::exists(stranger));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "tracked"));
  EXPECT_EQ(test::read_text(target), "new");
}

// A pid that no process has: a child that has ended and been reaped.
pid_t ended_pid() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

TEST(TemporaryFiles, ANameCarriesItsWritersPidAndTellsWhetherTheWriterHasEnded) {
  const std::string own = temporary_files::temporary_name("corbel_graph");
  EXPECT_EQ(own.rfind(".corbel_graph.tmp" + std::to_string(::getpid()) + "-", 0), 0u) << own;
  EXPECT_NE(own, temporary_files::temporary_name("corbel_graph"));
  const std::string dead = std::to_string(ended_pid());
  const struct {
    std::string name;
    bool stale;
  } cases[] = {
      {own, false},  // this process's own
      {".corbel_graph.tmp" + dead + "-12", true},
      {".tableau_env.json.tmp" + dead + "-7", true},
      {".bootstrap.tmp" + dead + "-3", true},
      {".corbel_graph.tmp" + std::to_string(::getppid()) + "-12", false},  // a running process
      {".corbel_graph.tmp1-12", false},                                    // init runs
      {"corbel_graph.tmp" + dead + "-12", false},                          // not hidden
      {".corbel_graph.tmp" + dead, false},                                 // no number
      {".corbel_graph.tmp" + dead + "-", false},
      {".corbel_graph.tmp-" + dead, false},
      {".corbel_graph.tmp" + dead + "-1x", false},
      {".corbel_graph.tmp0-1", false},
      {".corbel_graph.tmp99999999999999999999-1", false},  // no such pid can be
      {".alice.yaml", false},
      {".tmp" + dead + "-1", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(temporary_files::left_by_ended_process(c.name), c.stale) << c.name;
  }
}

TEST(TemporaryFiles, ASignalTheMomentATemporaryFileAppearsLeavesNothing) {
  const struct {
    const char* label;
    int signal;
  } signals[] = {{"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}, {"SIGINT", SIGINT}};
  const struct {
    const char* label;
    std::function<void(const std::filesystem::path&)> write;
  } writers[] = {
      {"a replaced file",
       [](const std::filesystem::path& dir) {
         fs::write_file_atomic(dir / "tableau_env.json", "{\"new\": true}");
       }},
      {"a tree written beside",
       [](const std::filesystem::path& dir) {
         const fs::StagingDir staged(dir, "bootstrap");
         fs::write_file_atomic(staged.root() / "users" / "a.yaml", "name: a\n");
       }},
  };
  for (const auto& writer : writers) {
    for (const auto& s : signals) {
      test::TempDir dir;
      fs::write_file_atomic(dir.path() / "tableau_env.json", "{}");
      const int status =
          test::signalled_on_creation(dir.path(), s.signal, [&] { writer.write(dir.path()); });
      ASSERT_TRUE(WIFSIGNALED(status)) << writer.label << ", " << s.label << ": status " << status;
      EXPECT_EQ(WTERMSIG(status), s.signal) << writer.label << ", " << s.label;
      EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"tableau_env.json"})
          << writer.label << ", " << s.label;
      EXPECT_EQ(test::read_text(dir.path() / "tableau_env.json"), "{}");
    }
  }
}

// A directory written beside the tree it replaces goes, with everything in it, on a signal; and
// when its writer is done with it.
TEST(TemporaryFiles, ATrackedTreeIsRemovedWhole) {
  test::TempDir dir;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    temporary_files::remove_on_fatal_signals();
    const fs::StagingDir staged(dir.path(), "bootstrap");
    for (int i = 0; i < 300; ++i) {
      fs::write_file_atomic(staged.root() / "assets" / "db" / std::to_string(i % 7) /
                                ("asset-" + std::to_string(i) + ".yaml"),
                            "x");
    }
    std::filesystem::create_directory_symlink(dir.path(), staged.root() / "outside");
    ::raise(SIGTERM);
    ::_exit(2);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{});

  // In the same process: gone once the writer is done, and no longer tracked.
  std::filesystem::path root;
  {
    const fs::StagingDir staged(dir.path(), "refresh");
    root = staged.root();
    fs::write_file_atomic(root / "users" / "a.yaml", "x");
  }
  EXPECT_FALSE(std::filesystem::exists(root));
  std::filesystem::create_directories(root / "users");
  temporary_files::remove_tracked();
  EXPECT_TRUE(std::filesystem::exists(root / "users"));
}

// The notice says what an interrupt leaves, and the process ends with the signal's status; a
// closed output (SIGPIPE) has nothing to be told, and ends by the signal.
TEST(TemporaryFiles, AnInterruptNoticeIsSaidAndEndsWithTheSignalsStatus) {
  const struct {
    const char* label;
    int signal;
    bool told;
  } cases[] = {{"SIGINT", SIGINT, true}, {"SIGTERM", SIGTERM, true}, {"SIGPIPE", SIGPIPE, false}};
  for (const auto& c : cases) {
    test::TempDir dir;
    const std::filesystem::path said = dir.path() / "stderr";
    const std::filesystem::path target = dir.path() / "corbel_graph";
    fs::write_file_atomic(target, "old");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const int err = ::open(said.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(err, STDERR_FILENO);
      temporary_files::remove_on_fatal_signals();
      { const temporary_files::InterruptNotice gone("not this one"); }
      temporary_files::InterruptNotice notice("first");
      notice.replace("The fetch was interrupted; the last good graph is kept.");
      fs::AtomicFileWriter writer(target);
      writer.write("half");
      ::raise(c.signal);
      ::_exit(2);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    const std::string err = test::read_text(said);
    if (c.told) {
      ASSERT_TRUE(WIFEXITED(status)) << c.label << ": status " << status;
      EXPECT_EQ(WEXITSTATUS(status), 128 + c.signal) << c.label;
      EXPECT_EQ(err, "\nThe fetch was interrupted; the last good graph is kept.\n") << c.label;
    } else {
      ASSERT_TRUE(WIFSIGNALED(status)) << c.label << ": status " << status;
      EXPECT_EQ(WTERMSIG(status), c.signal) << c.label;
      EXPECT_EQ(err, "") << c.label;
    }
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"corbel_graph", "stderr"}))
        << c.label;
    EXPECT_EQ(test::read_text(target), "old") << c.label;
  }
}

// A signal that comes while signals are held waits for the held steps to end, then acts.
TEST(TemporaryFiles, AHeldSignalActsOnceTheStepsAreDone) {
  test::TempDir dir;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    temporary_files::remove_on_fatal_signals();
    fs::AtomicFileWriter writer(dir.path() / "half");
    writer.write("x");
    {
      const temporary_files::SignalsHeld held;
      ::raise(SIGTERM);
      fs::write_file_atomic(dir.path() / "after the signal", "done");
    }
    fs::write_file_atomic(dir.path() / "after the hold", "never");
    ::_exit(2);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"after the signal"});
}

// A signal handled on another thread while this one is about to swap a staged tree in: once the
// handler has begun to remove the staged tree, the swap never starts, so the place it would fill
// never gets a part of the tree.
TEST(TemporaryFiles, ASignalOnAnotherThreadKeepsAHoldFromBeginning) {
  test::TempDir dir;
  const std::filesystem::path target = dir.path() / "assets";
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    temporary_files::remove_on_fatal_signals();
    const fs::StagingDir staged(dir.path(), "bootstrap");
    constexpr int kFiles = 2000;
    for (int i = 0; i < 10; ++i)
      std::filesystem::create_directory(staged.root() / std::to_string(i));
    for (int i = 0; i < kFiles; ++i) {
      std::ofstream(staged.root() / std::to_string(i % 10) / std::to_string(i)) << "x";
    }
    // Only the waiting thread takes the signal.
    sigset_t fatal;
    ::sigemptyset(&fatal);
    ::sigaddset(&fatal, SIGTERM);
    ::pthread_sigmask(SIG_BLOCK, &fatal, nullptr);
    std::thread handler_thread([&] {
      ::pthread_sigmask(SIG_UNBLOCK, &fatal, nullptr);
      for (;;) ::pause();
    });
    ::kill(::getpid(), SIGTERM);
    // Until the handler has begun removing the staged files (a child whose handler never does
    // ends with 3 after ten seconds).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (bool all_there = true; all_there;) {
      if (std::chrono::steady_clock::now() > deadline) ::_exit(3);
      for (int i = 0; i < kFiles && all_there; ++i) {
        const auto path = staged.root() / std::to_string(i % 10) / std::to_string(i);
        all_there = ::access(path.c_str(), F_OK) == 0;
      }
    }
    {
      const temporary_files::SignalsHeld held;
      std::filesystem::rename(staged.root(), target);
    }
    ::_exit(2);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_FALSE(std::filesystem::exists(target));
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{});
}

// A removal held in unlink() while the slot changes hands still reads the name it began with: the
// owner cannot give the slot up, nor another writer fill it, until the removal is done with it.
TEST(TemporaryFiles, ARemovalReadsAPathThatNobodyReplacesMeanwhile) {
  test::TempDir dir;
  const std::filesystem::path first = dir.path() / "first-writer-temporary-file";
  const std::filesystem::path second = dir.path() / "second-writer-temporary-file";
  const auto slot = temporary_files::track(first);
  ASSERT_NE(slot, temporary_files::kUntracked);
  hold_unlink.store(true);
  std::thread remover([] { temporary_files::remove_tracked(); });
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!unlink_held.load() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  ASSERT_TRUE(unlink_held.load());

  // The owner renamed its file into place and gives the slot up; another writer takes it.
  std::atomic<bool> replaced{false};
  std::size_t second_slot = temporary_files::kUntracked;
  std::thread owners([&] {
    temporary_files::untrack(slot);
    second_slot = temporary_files::track(second);
    replaced.store(true);
  });
  const auto wait_until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
  while (!replaced.load() && std::chrono::steady_clock::now() < wait_until) {
    std::this_thread::yield();
  }
  unlink_released.store(true);
  remover.join();
  owners.join();
  temporary_files::untrack(second_slot);
  EXPECT_EQ(name_when_held, first.string());
  EXPECT_EQ(name_when_released, name_when_held) << "the name changed while it was being removed";
}

}  // namespace
}  // namespace corbel
