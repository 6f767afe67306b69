#include "core/project/project_lock.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/project/paths.hpp"
#include "support/test_support.hpp"

namespace corbel::core::project {
namespace {

using namespace std::chrono_literals;

class ProjectLockTest : public ::testing::Test {
 protected:
  void SetUp() override { std::ofstream(corbel_config_file(dir_.path())) << "connectors: {}\n"; }

  test::TempDir dir_;
};

// A second run finds the lock taken (each take opens the file anew, as another process would):
// it is told who holds it, waits the bounded time, then fails naming the holder; once the first
// run lets go, the project is its.
TEST_F(ProjectLockTest, ASecondRunWaitsThenFailsNamingTheHolderAndGetsItOnceFree) {
  std::vector<std::string> told;
  const auto tell = [&](const std::string& holder) { told.push_back(holder); };
  auto first = ProjectLock::take(dir_.path(), 0ms, tell);
  ASSERT_TRUE(first.has_value());
  EXPECT_TRUE(told.empty());
  const std::string holder = "pid " + std::to_string(::getpid());
  const auto started = std::chrono::steady_clock::now();
  try {
    (void)ProjectLock::take(dir_.path(), 300ms, tell);
    ADD_FAILURE() << "the lock was taken twice";
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()), "another corbel run (" + holder +
                                         ") is still changing this project after 0 seconds; run "
                                         "the command again once it has ended");
  }
  EXPECT_GE(std::chrono::steady_clock::now() - started, 300ms);
  EXPECT_EQ(told, std::vector<std::string>{holder});
  first.reset();
  EXPECT_TRUE(ProjectLock::take(dir_.path(), 0ms, tell).has_value());
}

// A lock file that a run did not make is never written: a link, a FIFO, a file with other names
// or other content is refused and stays as it was; a lock left by a run that ended is taken.
TEST_F(ProjectLockTest, OnlyALockFileOfOursIsTaken) {
  test::TempDir outside;
  const auto victim = outside / "bashrc";
  const auto lock = lock_file(dir_.path());
  struct Case {
    const char* name;
    std::function<void()> plant;
    std::string error;  // empty: taken
  };
  const std::string refused = "refusing to use " + lock.string() + " as the project's lock file: ";
  const std::vector<Case> cases = {
      {"symbolic link", [&] { std::filesystem::create_symlink(victim, lock); },
       refused + "it is a symbolic link"},
      {"hard link", [&] { std::filesystem::create_hard_link(victim, lock); },
       refused + "it has other names (hard links)"},
      {"FIFO", [&] { ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0); },
       refused + "it is not a regular file"},
      {"other content", [&] { test::write_text(lock, "alias ls='rm -rf ~'\n"); },
       refused + "it holds something else than a process id"},
      {"linked data directory",
       [&] {
         std::filesystem::remove_all(data_dir(dir_.path()));
         std::filesystem::create_symlink(outside.path(), data_dir(dir_.path()));
       },
       "refusing to use " + data_dir(dir_.path()).string() + ": it is a symbolic link"},
      {"pid of an ended run", [&] { test::write_text(lock, "12345\n"); }, ""},
      {"empty", [&] { test::write_text(lock, ""); }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (std::filesystem::is_symlink(data_dir(dir_.path()))) {
      std::filesystem::remove(data_dir(dir_.path()));
    }
    std::filesystem::create_directories(data_dir(dir_.path()));
    std::filesystem::remove(lock);
    test::write_text(victim, "export PATH=~/bin:$PATH\n");
    c.plant();
    std::string error;
    try {
      auto taken = ProjectLock::take(dir_.path(), 0ms, {});
      EXPECT_TRUE(taken.has_value());
    } catch (const std::exception& e) {
      error = e.what();
    }
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(test::read_text(victim), "export PATH=~/bin:$PATH\n");
  }
}

TEST(ProjectLock, ADirectoryWithoutAProjectIsNotLockedAndGetsNoDataDirectory) {
  test::TempDir dir;
  EXPECT_FALSE(ProjectLock::take(dir.path(), 0ms, {}).has_value());
  EXPECT_FALSE(std::filesystem::exists(data_dir(dir.path())));
}

}  // namespace
}  // namespace corbel::core::project
