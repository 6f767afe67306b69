#include "common/linked_copy.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "common/error.hpp"
#include "common/fs.hpp"
#include "support/test_support.hpp"

namespace corbel::fs {
namespace {

namespace stdfs = std::filesystem;
using test::TempDir;

void put(const stdfs::path& path, const std::string& text) {
  stdfs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

ino_t inode_of(const stdfs::path& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_ino;
}

// The copy holds every entry of the tree: files as links to the same contents, directories made
// anew with their modes, and symbolic links as links, never what they point to.
TEST(LinkTree, CopiesTheTreeWithAFileLinkPerFile) {
  TempDir dir;
  const stdfs::path from = dir / "users";
  put(from / "alice.yaml", "name: alice\n");
  put(from / "team" / "bob.yaml", "name: bob\n");
  stdfs::create_directories(from / "empty");
  stdfs::permissions(from / "team",
                     stdfs::perms::owner_all | stdfs::perms::group_read | stdfs::perms::group_exec);
  put(dir / "outside" / "secret.yaml", "secret\n");
  stdfs::create_directory_symlink(dir / "outside", from / "out");

  const stdfs::path to = dir / "staged" / "users";
  stdfs::create_directories(to.parent_path());
  link_tree(from, to);

  EXPECT_EQ(test::read_text(to / "alice.yaml"), "name: alice\n");
  EXPECT_EQ(test::read_text(to / "team" / "bob.yaml"), "name: bob\n");
  EXPECT_EQ(inode_of(to / "alice.yaml"), inode_of(from / "alice.yaml"));
  EXPECT_EQ(inode_of(to / "team" / "bob.yaml"), inode_of(from / "team" / "bob.yaml"));
  EXPECT_TRUE(stdfs::is_directory(stdfs::symlink_status(to / "empty")));
  EXPECT_NE(inode_of(to / "team"), inode_of(from / "team"));
  EXPECT_EQ(stdfs::status(to / "team").permissions(), stdfs::status(from / "team").permissions());
  EXPECT_TRUE(stdfs::is_symlink(to / "out"));
  EXPECT_EQ(stdfs::read_symlink(to / "out"), dir / "outside");

  // Replacing a file of the copy leaves the original's as it was.
  write_file_atomic(to / "alice.yaml", "name: alice\nidentifiers: {}\n");
  EXPECT_EQ(test::read_text(from / "alice.yaml"), "name: alice\n");
}

TEST(LinkTree, AMissingTreeCopiesToNothingAndAFileIsRefused) {
  TempDir dir;
  link_tree(dir / "none", dir / "copy");
  EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(dir / "copy")));

  put(dir / "file", "x");
  try {
    link_tree(dir / "file", dir / "copy");
    ADD_FAILURE() << "a file was taken for a tree";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), (dir / "file").string() + ": " + os_error_text(ENOTDIR));
  }
  EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(dir / "copy")));
}

}  // namespace
}  // namespace corbel::fs
