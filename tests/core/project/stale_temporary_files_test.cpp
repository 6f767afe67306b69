// Temporary files whose writer was killed are removed by the run that holds the project lock;
// those of a running writer, the project's own files and anything outside the project's file
// directories stay.

#include "core/project/stale_temporary_files.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.hpp"

namespace corbel::core::project {
namespace {

namespace stdfs = std::filesystem;

// A pid that no process has: a child that has ended and been reaped.
std::string ended_pid() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return std::to_string(child);
}

TEST(StaleTemporaryFiles, ThoseOfEndedWritersGoAndEverythingElseStays) {
  test::TempDir project;
  test::TempDir outside;
  const stdfs::path& dir = project.path();
  const std::string dead = ended_pid();
  const std::string live = std::to_string(::getppid());
  const std::string own = std::to_string(::getpid());
  const std::vector<std::string> stale = {
      ".data/.corbel_graph.tmp" + dead + "-1", ".data/tab/.tableau_env.json.tmp" + dead + "-2",
      ".data/.bootstrap.tmp" + dead + "-3",  // a directory, with what it holds
      "users/.alice.yaml.tmp" + dead + "-4",   "assets/sf/SALES/.SALES.yaml.tmp" + dead + "-5",
      "groups/.groups.yaml.tmp" + dead + "-6",
  };
  const std::vector<std::string> kept = {
      ".data/corbel_graph",
      ".data/.corbel_graph.tmp" + live + "-7",  // its writer runs
      ".data/.corbel_graph.tmp" + own + "-8",   // this run's own
      ".data/.corbel_graph.tmp12345",           // not a name of ours
      "users/alice.yaml",
      "tags/.tags.yaml.tmp" + dead + "-9",  // not a directory that is cleaned
      ".tmp" + dead + "-10",
  };
  for (const auto& path : stale) {
    if (path.find(".bootstrap.tmp") != std::string::npos) {
      test::write_text(dir / path / "users" / "bob.yaml", "name: bob\n");
    } else {
      test::write_text(dir / path, "half");
    }
  }
  for (const auto& path : kept) test::write_text(dir / path, "kept");
  // A link is not followed out of the project, nor does a link of a stale name take its target.
  test::write_text(outside.path() / (".x.yaml.tmp" + dead + "-11"), "outside");
  stdfs::create_directory_symlink(outside.path(), dir / "assets" / "linked");
  stdfs::create_symlink(outside.path() / (".x.yaml.tmp" + dead + "-11"),
                        dir / "users" / (".link.yaml.tmp" + dead + "-12"));

  auto removed = remove_stale_temporary_files(dir);
  std::vector<std::string> removed_names;
  for (const auto& path : removed) removed_names.push_back(path.lexically_relative(dir).string());
  std::sort(removed_names.begin(), removed_names.end());
  std::vector<std::string> expected = stale;
  expected.push_back("users/.link.yaml.tmp" + dead + "-12");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(removed_names, expected);

  for (const auto& path : stale) EXPECT_FALSE(stdfs::exists(dir / path)) << path;
  for (const auto& path : kept) EXPECT_EQ(test::read_text(dir / path), "kept") << path;
  EXPECT_EQ(test::read_text(outside.path() / (".x.yaml.tmp" + dead + "-11")), "outside");
  EXPECT_TRUE(stdfs::is_symlink(dir / "assets" / "linked"));
  // A second pass finds nothing more.
  EXPECT_EQ(remove_stale_temporary_files(dir), std::vector<stdfs::path>{});
}

TEST(StaleTemporaryFiles, AProjectWithoutItsDirectoriesHasNothingToRemove) {
  test::TempDir project;
  EXPECT_EQ(remove_stale_temporary_files(project.path()), std::vector<stdfs::path>{});
}

}  // namespace
}  // namespace corbel::core::project
