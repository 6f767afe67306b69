#include "common/tree_listing.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "support/test_support.hpp"

namespace corbel::fs {
namespace {

namespace stdfs = std::filesystem;
using test::TempDir;

void make_file(const stdfs::path& path) {
  stdfs::create_directories(path.parent_path());
  std::ofstream(path) << "x\n";
}

// Every directory as "<path>: <name>/<kind>, ..." in listing order.
std::vector<std::string> shown(const TreeListing& tree, const stdfs::path& base) {
  std::vector<std::string> out;
  for (const ListedDir& dir : tree.dirs()) {
    std::string line = (base.empty() ? dir.path : dir.path.lexically_relative(base)).string() + ":";
    for (const ListedEntry& entry : dir.entries) {
      static const char* const kinds[] = {"dir", "file", "link-to-dir", "link", "other"};
      line += " " + entry.name + "/" + kinds[static_cast<int>(entry.kind)];
    }
    if (dir.error) line += " error " + std::to_string(*dir.error);
    out.push_back(line);
  }
  return out;
}

// Each kind of entry is told from the listing alone; links are listed and never entered; every
// directory comes before those below it, siblings and entries in name order; and the result does
// not depend on how many threads read it.
TEST(TreeListing, ListsEveryDirectoryOnceInOrderWhateverTheThreads) {
  TempDir dir;
  const stdfs::path root = dir / "assets";
  make_file(root / "b" / "t.yaml");
  make_file(root / "a" / "z" / "deep.yml");
  make_file(root / "a" / "c.yaml");
  stdfs::create_directories(root / "a" / "empty");
  make_file(dir / "outside" / "secret.yaml");
  stdfs::create_directory_symlink(dir / "outside", root / "out");
  stdfs::create_symlink(root / "a" / "c.yaml", root / "to-file");
  stdfs::create_symlink(root / "missing", root / "dangling");
  ASSERT_EQ(::mkfifo((root / "fifo").c_str(), 0600), 0);

  const std::vector<std::string> expected = {
      ".: a/dir b/dir dangling/link fifo/other out/link-to-dir to-file/link",
      "a: c.yaml/file empty/dir z/dir",
      "a/empty:",
      "a/z: deep.yml/file",
      "b: t.yaml/file",
  };
  for (const std::size_t threads : {1, 3, 8}) {
    const TreeListing tree = TreeListing::list(root, {.threads = threads});
    EXPECT_EQ(shown(tree, root), expected) << threads << " threads";
    ASSERT_NE(tree.find(root / "a" / "z"), nullptr);
    EXPECT_EQ(tree.find(root / "a" / "z")->entries.size(), 1u);
    EXPECT_EQ(tree.find(root / "out"), nullptr);
  }

  // Only the root, when the tree below is not wanted.
  const TreeListing one = TreeListing::list(root, {.threads = 4, .whole_tree = false});
  ASSERT_EQ(one.dirs().size(), 1u);
  EXPECT_EQ(one.dirs().front().entries.size(), 6u);
}

// A wide and deep tree reads the same on many threads as on one: nothing lost or listed twice.
TEST(TreeListing, ManyDirectoriesOnManyThreadsMatchOneThread) {
  TempDir dir;
  const stdfs::path root = dir / "t";
  for (int i = 0; i < 40; ++i) {
    for (int j = 0; j < 10; ++j) make_file(root / std::to_string(i) / std::to_string(j) / "f.yaml");
  }
  const auto one = shown(TreeListing::list(root, {.threads = 1}), root);
  EXPECT_EQ(one.size(), 1u + 40u + 400u);
  EXPECT_EQ(shown(TreeListing::list(root, {.threads = 8}), root), one);
}

// The root: a bare one is the working directory with bare paths below it; a missing one, or a
// link when links are not followed there, is one directory with its error.
TEST(TreeListing, RootCases) {
  TempDir dir;
  make_file(dir / "real" / "sub" / "f.yaml");
  stdfs::create_directory_symlink(dir / "real", dir / "link");

  const stdfs::path was = stdfs::current_path();
  stdfs::current_path(dir / "real");
  const TreeListing bare = TreeListing::list({}, {.threads = 2});
  stdfs::current_path(was);
  EXPECT_EQ(shown(bare, {}), (std::vector<std::string>{".: sub/dir", "sub: f.yaml/file"}));
  EXPECT_NE(bare.find("sub"), nullptr);

  EXPECT_EQ(shown(TreeListing::list(dir / "link", {.threads = 2}), dir / "link"),
            (std::vector<std::string>{".: sub/dir", "sub: f.yaml/file"}));
  const TreeListing unfollowed = TreeListing::list(dir / "link", {.follow_root = false});
  ASSERT_EQ(unfollowed.dirs().size(), 1u);
  EXPECT_EQ(unfollowed.dirs().front().error, ENOTDIR);

  const TreeListing missing = TreeListing::list(dir / "missing", {});
  ASSERT_EQ(missing.dirs().size(), 1u);
  EXPECT_EQ(missing.dirs().front().error, ENOENT);
  EXPECT_TRUE(missing.dirs().front().entries.empty());

  const TreeListing file = TreeListing::list(dir / "real" / "sub" / "f.yaml", {});
  EXPECT_EQ(file.dirs().front().error, ENOTDIR);
}

// A directory that cannot be read carries its error and the rest of the tree is still listed.
TEST(TreeListing, UnreadableDirectoryCarriesItsError) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not stop the superuser";
  TempDir dir;
  const stdfs::path root = dir / "t";
  make_file(root / "closed" / "f.yaml");
  make_file(root / "open" / "g.yaml");
  stdfs::permissions(root / "closed", stdfs::perms::none);
  const TreeListing tree = TreeListing::list(root, {.threads = 2});
  stdfs::permissions(root / "closed", stdfs::perms::owner_all);
  EXPECT_EQ(shown(tree, root), (std::vector<std::string>{".: closed/dir open/dir",
                                                         "closed: error " + std::to_string(EACCES),
                                                         "open: g.yaml/file"}));
}

}  // namespace
}  // namespace corbel::fs
