/*
 * Runs init_git_repository against temporary directories and checks what it leaves on disk. By
 * default it writes HEAD and the ignore file, with Keep it leaves existing ones as they are, and a
 * file or symbolic link in the way gives an exact error message. Two of the tests also run
 * /usr/bin/git on the result, with HOME set to the temporary directory so that Git looks for
 * ~/.gitconfig there and not in the real home.
 */
#include "engine/git_repository.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "common/yaml/parse.hpp"
#include "core/project/credentials.hpp"
#include "engine/new_project.hpp"
#include "support/scoped_environment.hpp"
#include "support/test_support.hpp"

namespace corbel::engine {
namespace {

using test::TempDir;

TEST(GitRepository, InitWritesHeadAndIgnoreBytesAndCanRunTwice) {
  TempDir dir;
  const auto project = dir / "a/proj";
  // The second round meets the repository of the first and expects the same bytes, so a repeated
  // call may neither fail nor append to .gitignore.
  for (int round = 0; round < 2; ++round) {
    init_git_repository(project);
    EXPECT_EQ(test::read_text(project / ".git/HEAD"), "ref: refs/heads/main");
    EXPECT_EQ(test::read_text(project / ".gitignore"), "# Environment state data\n.data/\n");
    // The comment line takes 25 bytes with its newline and ".data/" takes 7 with its own, which
    // makes 32.
    EXPECT_EQ(test::read_text(project / ".gitignore").size(), 32u);
    EXPECT_TRUE(std::filesystem::is_directory(project / ".git/objects"));
  }
  // Git itself agrees: the unborn branch is main and .data/ is ignored.
  test::RunOptions options;
  options.cwd = project;
  options.env["HOME"] = dir.path().string();
  // symbolic-ref resolves HEAD without needing a commit. The newline in its output is Git's own;
  // the HEAD file checked above ends without one.
  auto branch = test::run_process("/usr/bin/git", {"symbolic-ref", "HEAD"}, options);
  EXPECT_EQ(branch.out, "refs/heads/main\n");
  std::filesystem::create_directories(project / ".data");
  test::write_text(project / ".data/corbel_graph", "x");
  // check-ignore exits with 0 when the path is ignored and with 1 when it is not.
  auto ignored = test::run_process("/usr/bin/git", {"check-ignore", ".data/corbel_graph"}, options);
  EXPECT_EQ(ignored.exit_code, 0);
}

TEST(GitRepository, KeepLeavesAnExistingRepositoryAndIgnoreFileAlone) {
  TempDir dir;
  const auto project = dir / "proj";
  test::RunOptions options;
  options.cwd = project;
  options.env["HOME"] = dir.path().string();
  std::filesystem::create_directories(project);
  // The branch is dev because a default HEAD names main, so a rewritten HEAD would show.
  ASSERT_EQ(test::run_process("/usr/bin/git", {"init", "-q", "-b", "dev"}, options).exit_code, 0);
  test::write_text(project / ".gitignore", "mine\n");
  const std::string config = test::read_text(project / ".git/config");

  init_git_repository(project, ExistingFiles::Keep);
  EXPECT_EQ(test::read_text(project / ".git/HEAD"), "ref: refs/heads/dev\n");
  EXPECT_EQ(test::read_text(project / ".git/config"), config);
  EXPECT_EQ(test::read_text(project / ".gitignore"), "mine\n");

  // Without a repository one is made, and only the missing ignore file is written.
  const auto fresh = dir / "fresh";
  std::filesystem::create_directories(fresh);
  test::write_text(fresh / ".gitignore", "mine\n");
  init_git_repository(fresh, ExistingFiles::Keep);
  EXPECT_EQ(test::read_text(fresh / ".git/HEAD"), "ref: refs/heads/main");
  EXPECT_EQ(test::read_text(fresh / ".gitignore"), "mine\n");
  // The repository now exists and only the ignore file is missing, which shows that Keep decides
  // about each of them separately.
  std::filesystem::remove(fresh / ".gitignore");
  init_git_repository(fresh, ExistingFiles::Keep);
  EXPECT_EQ(test::read_text(fresh / ".gitignore"), kGitIgnore);
}

TEST(GitRepository, AFileInTheWayFailsWithTheMessage) {
  TempDir dir;
  test::write_text(dir / "file", "x");
  try {
    init_git_repository(dir / "file");
    FAIL() << "no error";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Unable to create git repository for project");
  }
}

// A repository is made in a real directory: a linked Git directory, or a linked project, is
// refused with its path and nothing is written where it points.
TEST(GitRepository, ALinkIsRefusedNeverWrittenThrough) {
  for (const char* linked : {"proj/.git", "proj"}) {
    SCOPED_TRACE(linked);
    TempDir dir;
    const auto outside = dir / "outside";
    std::filesystem::create_directories(outside);
    // For "proj/.git" this makes a real proj to hold the link; for "proj" the parent is the
    // temporary directory itself, and nothing is made.
    std::filesystem::create_directories((dir / linked).parent_path());
    std::filesystem::create_directory_symlink(outside, dir / linked);
    try {
      init_git_repository(dir / "proj");
      ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()),
                "refusing to use " + (dir / linked).string() + ": it is a symbolic link");
    }
    EXPECT_TRUE(std::filesystem::is_empty(outside));
  }
}

}  // namespace
}  // namespace corbel::engine
