#include "core/project/project_lock.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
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

TEST(ProjectLock, ADirectoryWithoutAProjectIsNotLockedAndGetsNoDataDirectory) {
  test::TempDir dir;
  EXPECT_FALSE(ProjectLock::take(dir.path(), 0ms, {}).has_value());
  EXPECT_FALSE(std::filesystem::exists(data_dir(dir.path())));
}

}  // namespace
}  // namespace corbel::core::project
