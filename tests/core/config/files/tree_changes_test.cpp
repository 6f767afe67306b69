#include "core/config/files/tree_changes.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "common/linked_copy.hpp"
#include "support/test_support.hpp"

namespace corbel::core::config::files {
namespace {

namespace stdfs = std::filesystem;
using test::TempDir;

// Unstaged, changes go to the tree itself; staged, the first change makes the copy, every change
// after it goes there, and the tree is left as it was; paths map between the two.
TEST(TreeChanges, ChangesGoToTheTreeOrToTheCopyTheFirstChangeMakes) {
  for (const bool staged : {false, true}) {
    TempDir dir;
    const stdfs::path tree = dir / "users";
    stdfs::create_directories(tree);
    std::ofstream(tree / "alice.yaml") << "name: alice\n";
    int copies = 0;
    TreeChanges::Stage stage;
    if (staged) {
      stage = [&] {
        ++copies;
        fs::link_tree(tree, dir / "copy");
        return dir / "copy";
      };
    }
    TreeChanges changes(tree, stage);
    EXPECT_EQ(changes.current().root(), tree) << staged;
    EXPECT_FALSE(changes.staged());

    changes.for_change().write_file(changes.current(tree / "bob.yaml"), "name: bob\n");
    changes.for_change().remove_file(changes.current(tree / "alice.yaml"));

    const stdfs::path place = staged ? dir / "copy" : tree;
    EXPECT_EQ(changes.staged(), staged);
    EXPECT_EQ(copies, staged ? 1 : 0);
    EXPECT_EQ(changes.current().root(), place);
    EXPECT_EQ(changes.current(tree / "a" / "b.yaml"), place / "a" / "b.yaml");
    EXPECT_EQ(changes.shown(place / "a" / "b.yaml"), tree / "a" / "b.yaml");
    EXPECT_EQ(test::read_text(place / "bob.yaml"), "name: bob\n");
    EXPECT_FALSE(stdfs::exists(place / "alice.yaml"));
    if (staged) {
      EXPECT_EQ(test::read_text(tree / "alice.yaml"), "name: alice\n");
      EXPECT_FALSE(stdfs::exists(tree / "bob.yaml"));
    }
  }
}

}  // namespace
}  // namespace corbel::core::config::files
