#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "common/fs.hpp"
#include "support/error_messages.hpp"
#include "support/scoped_environment.hpp"
#include "support/test_support.hpp"

namespace corbel::fs {
namespace {

namespace stdfs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A root below a temporary directory, with a directory beside it that no operation may touch.
class ConfinedDirTest : public ::testing::Test {
 protected:
  ConfinedDirTest() {
    stdfs::create_directories(root());
    stdfs::create_directories(outside());
    put(outside() / "kept.yaml", "outside");
  }
  stdfs::path root() const { return tmp_.path() / "root"; }
  stdfs::path outside() const { return tmp_.path() / "outside"; }
  static void put(const stdfs::path& file, const std::string& text) {
    stdfs::create_directories(file.parent_path());
    write_file_atomic(file, text);
  }
  // The names in `dir`, sorted, symbolic links included and not followed.
  static std::vector<std::string> names_in(const stdfs::path& dir) {
    std::vector<std::string> out;
    for (const auto& entry : stdfs::directory_iterator(dir)) {
      out.push_back(entry.path().filename().string());
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  using Setup = std::function<void(const stdfs::path& root, const stdfs::path& outside)>;
  // Empties the root (and sets the directory beside it back) and lays out a case's entries in it;
  // the case's target, below the temporary directory.
  stdfs::path start_case(const Setup& setup, const std::string& target) const {
    stdfs::remove_all(root());
    stdfs::remove_all(outside());
    stdfs::create_directories(root());
    put(outside() / "kept.yaml", "outside");
    setup(root(), outside());
    return tmp_.path() / target;
  }
  // `text` with "<root>" and "<outside>" replaced by those directories' paths.
  std::string with_paths(std::string text) const {
    for (const auto& [mark, path] : {std::pair{"<root>", root()}, {"<outside>", outside()}}) {
      for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark)) {
        text.replace(at, std::string(mark).size(), path.string());
      }
    }
    return text;
  }
  void expect_outside_untouched() const {
    EXPECT_THAT(names_in(outside()), ElementsAre("kept.yaml"));
    EXPECT_EQ(read_file(outside() / "kept.yaml"), "outside");
  }

  test::TempDir tmp_;
};

TEST_F(ConfinedDirTest, WritesStayBelowTheRootAndNeverGoThroughALinkedDirectory) {
  struct Case {
    const char* label;
    Setup setup;
    std::string target;  // below the temporary directory
    // The error's message, with "<root>" for the root's path; empty when the write succeeds.
    std::string error;
  };
  const std::vector<Case> cases = {
      {"a new file with its directories", [](auto&, auto&) {}, "root/a/b/new.yaml", ""},
      {"a replaced file", [](auto& root, auto&) { put(root / "a/old.yaml", "before"); },
       "root/a/old.yaml", ""},
      {"a link at the file is replaced, not written through",
       [](auto& root, auto& outside) {
         stdfs::create_symlink(outside / "kept.yaml", root / "l.yaml");
       },
       "root/l.yaml", ""},
      {"a directory link pointing out",
       [](auto& root, auto& outside) { stdfs::create_directory_symlink(outside, root / "sub"); },
       "root/sub/x.yaml", "refusing to use <root>/sub: it is a symbolic link"},
      {"a directory link deeper down",
       [](auto& root, auto& outside) {
         stdfs::create_directories(root / "a");
         stdfs::create_directory_symlink(outside, root / "a/b");
       },
       "root/a/b/c/x.yaml", "refusing to use <root>/a/b: it is a symbolic link"},
      {"a path with \"..\"", [](auto&, auto&) {}, "root/../outside/x.yaml",
       "<root>/../outside/x.yaml is not a path below <root>"},
      {"a \"..\" that comes back in",
       [](auto& root, auto&) { stdfs::create_directories(root / "a"); },
       "root/a/../../outside/x.yaml", "<root>/a/../../outside/x.yaml is not a path below <root>"},
      {"a path beside the root", [](auto&, auto&) {}, "outside/x.yaml",
       "<outside>/x.yaml is not a path below <root>"},
      {"the root itself", [](auto&, auto&) {}, "root", "<root> is not a path below <root>"},
      {"a file in the way of a directory", [](auto& root, auto&) { put(root / "file", "x"); },
       "root/file/x.yaml", "<root>/file is not a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const stdfs::path target = start_case(c.setup, c.target);
    const ConfinedDir dir(root());
    if (c.error.empty()) {
      dir.write_file(target, "new content", Durability::Deferred);
      EXPECT_EQ(entry_at(target), EntryKind::Other);
      EXPECT_EQ(read_file(target), "new content");
      // Nothing but the file is left beside it (no temporary file).
      EXPECT_THAT(names_in(target.parent_path()), ElementsAre(target.filename().string()));
    } else {
      EXPECT_THAT(test::error_messages([&] { dir.write_file(target, "new content"); }),
                  ElementsAre(with_paths(c.error)));
    }
    expect_outside_untouched();
  }
}

TEST_F(ConfinedDirTest, TheRootMustBeARealDirectory) {
  const stdfs::path linked = tmp_.path() / "linked";
  stdfs::create_directory_symlink(outside(), linked);
  const ConfinedDir dir(linked);
  const std::vector<std::string> refusal = {"refusing to use " + linked.string() +
                                            ": it is a symbolic link"};
  EXPECT_EQ(test::error_messages([&] { dir.make_dirs("a"); }), refusal);
  EXPECT_EQ(test::error_messages([&] { dir.write_file(linked / "x.yaml", "x"); }), refusal);
  EXPECT_EQ(test::error_messages([&] { dir.remove_file(linked / "kept.yaml"); }), refusal);
  EXPECT_EQ(test::error_messages([&] { dir.prune_empty_dirs(); }), refusal);
  expect_outside_untouched();
}

// The working directory as root, as "" or ".": relative paths, with or without a leading "./",
// lie below it; a link on their way is refused as below any root.
TEST_F(ConfinedDirTest, TheWorkingDirectoryAsRootTakesRelativePaths) {
  test::ScopedWorkingDirectory in(root());
  stdfs::create_directory_symlink(outside(), root() / "linked");
  for (const char* at : {"", "."}) {
    SCOPED_TRACE(at);
    const ConfinedDir dir(at);
    dir.write_file("groups/groups.yaml", "plain");
    dir.write_file("./.data/graph.svg", "dotted", Durability::Synced, 0600);
    EXPECT_EQ(test::read_text(root() / "groups/groups.yaml"), "plain");
    EXPECT_EQ(test::read_text(root() / ".data/graph.svg"), "dotted");
    EXPECT_EQ(stdfs::status(root() / ".data/graph.svg").permissions(),
              stdfs::perms::owner_read | stdfs::perms::owner_write);
    EXPECT_EQ(test::error_messages([&] { dir.write_file("linked/x.yaml", "x"); }),
              std::vector<std::string>{"refusing to use " + (stdfs::path(at) / "linked").string() +
                                       ": it is a symbolic link"});
    EXPECT_EQ(test::error_messages([&] { dir.write_file("../outside/x.yaml", "x"); }),
              std::vector<std::string>{"../outside/x.yaml is not a path below " + std::string(at)});
  }
  expect_outside_untouched();
}

TEST_F(ConfinedDirTest, MakeDirsCreatesTheMissingDirectoriesAndRefusesAPathThatLeaves) {
  const ConfinedDir dir(root() / "new");
  EXPECT_EQ(dir.make_dirs("a/b"), root() / "new/a/b");
  EXPECT_EQ(entry_at(root() / "new/a/b"), EntryKind::Directory);
  EXPECT_EQ(dir.make_dirs(), root() / "new");
  for (const char* rel : {"..", "a/../..", "/abs", "a/./b"}) {
    SCOPED_TRACE(rel);
    EXPECT_THAT(test::error_messages([&] { dir.make_dirs(rel); }),
                ElementsAre((root() / "new" / rel).string() + " is not a path below " +
                            (root() / "new").string()));
  }
  EXPECT_TRUE(ConfinedDir::is_relative_below("a/b.yaml"));
  EXPECT_FALSE(ConfinedDir::is_relative_below(""));
}

TEST_F(ConfinedDirTest, RemovesTheEntryItselfAndNothingOutside) {
  struct Case {
    const char* label;
    Setup setup;
    std::string target;
    std::error_code result;  // when the call returns
    std::string error;       // when it throws, with "<root>" for the root's path
  };
  const std::vector<Case> cases = {
      {"a removed file",
       [](auto& root, auto&) { put(root / "a/x.yaml", "x"); },
       "root/a/x.yaml",
       {},
       ""},
      {"a missing file", [](auto&, auto&) {}, "root/a/x.yaml",
       std::make_error_code(std::errc::no_such_file_or_directory), ""},
      {"a link to a file outside goes, its target stays",
       [](auto& root, auto& outside) {
         stdfs::create_symlink(outside / "kept.yaml", root / "l.yaml");
       },
       "root/l.yaml",
       {},
       ""},
      {"a file through a directory link",
       [](auto& root, auto& outside) { stdfs::create_directory_symlink(outside, root / "sub"); },
       "root/sub/kept.yaml",
       {},
       "refusing to use <root>/sub: it is a symbolic link"},
      {"a path with \"..\"",
       [](auto&, auto&) {},
       "root/../outside/kept.yaml",
       {},
       "<root>/../outside/kept.yaml is not a path below <root>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const stdfs::path target = start_case(c.setup, c.target);
    const ConfinedDir dir(root());
    if (c.error.empty()) {
      EXPECT_EQ(dir.remove_file(target), c.result);
      EXPECT_EQ(entry_at(target), EntryKind::Missing);
    } else {
      EXPECT_THAT(test::error_messages([&] { (void)dir.remove_file(target); }),
                  ElementsAre(with_paths(c.error)));
    }
    expect_outside_untouched();
  }
}

// A file replaced in place is reached through links only where they lead to a place below the
// root; the link stays a link.
TEST_F(ConfinedDirTest, ReplacingContentFollowsLinksOnlyBelowTheRoot) {
  struct Case {
    const char* label;
    Setup setup;
    std::string target;    // below the temporary directory
    std::string replaced;  // the file whose content is replaced; empty when refused
    // The error, with "<root>" for the root's path and "<real root>" for it resolved.
    std::string error;
  };
  const std::vector<Case> cases = {
      {"a plain file", [](auto& root, auto&) { put(root / "a/x.yaml", "before"); }, "root/a/x.yaml",
       "root/a/x.yaml", ""},
      {"a link to a file below the root",
       [](auto& root, auto&) {
         put(root / "shared/x.yaml", "before");
         stdfs::create_directories(root / "a");
         stdfs::create_symlink("../shared/x.yaml", root / "a/x.yaml");
       },
       "root/a/x.yaml", "root/shared/x.yaml", ""},
      {"a link to a file outside",
       [](auto& root, auto& outside) {
         stdfs::create_symlink(outside / "kept.yaml", root / "l.yaml");
       },
       "root/l.yaml", "",
       "refusing to write <root>/l.yaml: a symbolic link leads out of <real root>"},
      {"a file through a directory link pointing out",
       [](auto& root, auto& outside) { stdfs::create_directory_symlink(outside, root / "sub"); },
       "root/sub/kept.yaml", "",
       "refusing to write <root>/sub/kept.yaml: a symbolic link leads out of <real root>"},
      {"a path with \"..\"", [](auto&, auto&) {}, "root/../outside/kept.yaml", "",
       "<root>/../outside/kept.yaml is not a path below <root>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const stdfs::path target = start_case(c.setup, c.target);
    const ConfinedDir dir(root());
    if (c.error.empty()) {
      dir.replace_file_content(target, "new content");
      EXPECT_EQ(read_file(tmp_.path() / c.replaced), "new content");
      // A link stays a link to the file it named.
      EXPECT_EQ(stdfs::is_symlink(target), c.replaced != c.target);
    } else {
      std::string expected = with_paths(c.error);
      const std::string mark = "<real root>";
      if (auto at = expected.find(mark); at != std::string::npos) {
        expected.replace(at, mark.size(), stdfs::canonical(root()).string());
      }
      EXPECT_THAT(test::error_messages([&] { dir.replace_file_content(target, "new content"); }),
                  ElementsAre(expected));
    }
    expect_outside_untouched();
  }
}

// A tree is staged and swapped in below the root only through real directories; a link in the
// place of what is replaced is itself replaced.
TEST_F(ConfinedDirTest, StagingAndSwappingInNeverGoThroughALinkedDirectory) {
  const ConfinedDir dir(root());
  stdfs::create_directory_symlink(outside(), root() / ".data");
  EXPECT_THAT(
      test::error_messages([&] { const StagingDir staged(dir, root() / ".data", "b"); }),
      ElementsAre("refusing to use " + (root() / ".data").string() + ": it is a symbolic link"));
  stdfs::remove(root() / ".data");

  const StagingDir staged(dir, root() / ".data" / "deeper", "b");
  EXPECT_EQ(staged.root().parent_path(), root() / ".data" / "deeper");
  put(staged.root() / "groups.yaml", "new groups");
  stdfs::create_directory_symlink(outside(), root() / "groups");
  EXPECT_THAT(
      test::error_messages(
          [&] { dir.swap_in(staged.root() / "groups.yaml", root() / "groups" / "groups.yaml"); }),
      ElementsAre("refusing to use " + (root() / "groups").string() + ": it is a symbolic link"));
  EXPECT_EQ(read_file(staged.root() / "groups.yaml"), "new groups");

  // A link where the file goes is moved aside as the link itself; its target stays.
  stdfs::remove(root() / "groups");
  stdfs::create_directories(root() / "groups");
  stdfs::create_symlink(outside() / "kept.yaml", root() / "groups" / "groups.yaml");
  dir.swap_in(staged.root() / "groups.yaml", root() / "groups" / "groups.yaml");
  EXPECT_EQ(entry_at(root() / "groups" / "groups.yaml"), EntryKind::Other);
  EXPECT_EQ(read_file(root() / "groups" / "groups.yaml"), "new groups");
  EXPECT_EQ(entry_at(staged.root() / "groups.yaml"), EntryKind::Link);
  expect_outside_untouched();
}

TEST_F(ConfinedDirTest, PruneRemovesEmptyDirectoriesOnceEachBeforeItsSubdirectories) {
  stdfs::create_directories(root() / "a");
  stdfs::create_directories(root() / "b/c");
  put(root() / "d/x.yaml", "x");
  stdfs::create_directories(outside() / "empty");
  stdfs::create_directory_symlink(outside() / "empty", root() / "link");
  const ConfinedDir dir(root());
  EXPECT_THAT(dir.prune_empty_dirs(), ElementsAre(root() / "a", root() / "b/c"));
  // "b" held an empty directory when it was tried: it goes in the next pass.
  EXPECT_THAT(names_in(root()), ElementsAre("b", "d", "link"));
  EXPECT_THAT(dir.prune_empty_dirs(), ElementsAre(root() / "b"));
  EXPECT_THAT(dir.prune_empty_dirs(), IsEmpty());
  EXPECT_EQ(entry_at(outside() / "empty"), EntryKind::Directory);
  EXPECT_EQ(entry_at(root() / "link"), EntryKind::Link);
  // A missing root has nothing to prune.
  EXPECT_THAT(ConfinedDir(root() / "missing").prune_empty_dirs(), IsEmpty());
  // A root whose name would be a malformed pattern is pruned like any other.
  stdfs::create_directories(root() / "q[2" / "e");
  EXPECT_THAT(ConfinedDir(root() / "q[2").prune_empty_dirs(), ElementsAre(root() / "q[2" / "e"));
}

}  // namespace
}  // namespace corbel::fs
