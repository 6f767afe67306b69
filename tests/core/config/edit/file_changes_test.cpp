/*
 * Applies lists of file changes to real files in a temporary directory and checks what is on disk
 * afterwards: new text, deletions, permission bits, symbolic links and the point where a failure
 * ends the run. The fixture makes that directory the working directory, so the relative paths in a
 * FileChange and those given to std::filesystem reach the same files. A test writes its starting
 * files, applies the changes and reads the result back. Joining two lists is checked in memory,
 * without the fixture.
 */
#include "core/config/edit/file_changes.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/error_messages.hpp"
#include "support/scoped_environment.hpp"
#include "support/test_support.hpp"

namespace corbel::core::config::edit {
namespace {

namespace stdfs = std::filesystem;

class ApplyFileChanges : public ::testing::Test {
 protected:
  void write(const std::string& relative, const std::string& text) {
    test::write_text(dir_.path() / relative, text);
  }
  std::string read(const std::string& relative) { return test::read_text(dir_.path() / relative); }

  test::TempDir dir_;
  // Declared after dir_ because its initialiser reads dir_.path(). Members are destroyed in
  // reverse order, so this one also goes before the directory does.
  test::ScopedWorkingDirectory in_dir_{dir_.path()};
};

TEST_F(ApplyFileChanges, RewritesAndDeletesInOrder) {
  write("users/a.yaml", "old a\n");
  write("users/b.yaml", "old b\n");
  write("assets/c.yaml", "old c\n");
  // The three changes cover the three states of content: a text replaces the file's content,
  // nullopt deletes the file, and an empty string keeps the file with nothing in it.
  apply_file_changes({
      FileChange{.path = "users/a.yaml", .content = "new a\n"},
      FileChange{.path = "users/b.yaml", .content = std::nullopt},
      FileChange{.path = "assets/c.yaml", .content = ""},
  });
  EXPECT_EQ(read("users/a.yaml"), "new a\n");
  EXPECT_FALSE(stdfs::exists("users/b.yaml"));
  EXPECT_TRUE(stdfs::is_regular_file("assets/c.yaml"));
  EXPECT_EQ(read("assets/c.yaml"), "");
  // Nothing but the targets is left behind (no temporary files).
  std::vector<std::string> left;
  for (const auto& entry : stdfs::recursive_directory_iterator(".")) {
    // Iterating "." yields paths such as "./users/a.yaml"; lexically_normal drops the "./" so that
    // they match the plain names expected below.
    if (entry.is_regular_file()) left.push_back(entry.path().lexically_normal().string());
  }
  // Directory iteration has no specified order, so the names are sorted before the comparison.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"assets/c.yaml", "users/a.yaml"}));
}

TEST_F(ApplyFileChanges, NoChangesTouchNothing) {
  write("users/a.yaml", "a\n");
  apply_file_changes({});
  EXPECT_EQ(read("users/a.yaml"), "a\n");
}

TEST_F(ApplyFileChanges, RewriteKeepsPermissionBitsAndSymbolicLinks) {
  write("shared/real.yaml", "old\n");
  write("users/plain.yaml", "old\n");
  // 0640 differs from the 0644 that a new file gets under the common umask 022, so a rewrite that
  // put a fresh file in place without copying the mode would show.
  ASSERT_EQ(::chmod("users/plain.yaml", 0640), 0);
  // A relative link target is resolved from the link's own directory, hence the "../". The target
  // lies inside the project, so the write through the link is allowed.
  stdfs::create_symlink("../shared/real.yaml", "users/link.yaml");

  apply_file_changes({FileChange{.path = "users/plain.yaml", .content = "new plain\n"},
                      FileChange{.path = "users/link.yaml", .content = "new link\n"}});

  EXPECT_EQ(read("users/plain.yaml"), "new plain\n");
  EXPECT_EQ(stdfs::status("users/plain.yaml").permissions() & stdfs::perms::all,
            stdfs::perms::owner_read | stdfs::perms::owner_write | stdfs::perms::group_read);
  EXPECT_TRUE(stdfs::is_symlink("users/link.yaml"));
  EXPECT_EQ(read("shared/real.yaml"), "new link\n");
}

TEST_F(ApplyFileChanges, DeletingAFileThatIsGoneSucceeds) {
  EXPECT_NO_THROW(apply_file_changes({FileChange{.path = "users/gone.yaml", .content = {}}}));
}

TEST_F(ApplyFileChanges, DeletingRemovesALinkAndNotItsTarget) {
  write("shared/real.yaml", "kept\n");
  // Nothing has been written under users in this test, so the directory must be made before a link
  // can be put in it.
  stdfs::create_directories("users");
  stdfs::create_symlink("../shared/real.yaml", "users/link.yaml");
  apply_file_changes({FileChange{.path = "users/link.yaml", .content = {}}});
  // symlink_status looks at the link itself. A plain exists(path) would follow it and report on
  // the target instead.
  EXPECT_FALSE(stdfs::exists(stdfs::symlink_status("users/link.yaml")));
  EXPECT_EQ(read("shared/real.yaml"), "kept\n");
}

// A project cloned from elsewhere may hold links out of it: nothing is written or deleted where
// they point, and the refusal names the path.
TEST_F(ApplyFileChanges, NothingIsWrittenOrDeletedThroughALinkOutOfTheProject) {
  struct Case {
    const char* label;
    const char* link;  // the link in the project, to the directory outside or to its file
    bool to_directory;
    FileChange change;
    std::string error;  // with "<project>" for the project's resolved path
  };
  const std::vector<Case> cases = {
      {"a rewrite of a file linked out", "users/x.yaml", false,
       FileChange{.path = "users/x.yaml", .content = "new\n"},
       "refusing to write users/x.yaml: a symbolic link leads out of <project>"},
      {"a rewrite through a directory linked out", "users", true,
       FileChange{.path = "users/x.yaml", .content = "new\n"},
       "refusing to write users/x.yaml: a symbolic link leads out of <project>"},
      {"a delete through a directory linked out", "users", true,
       FileChange{.path = "users/x.yaml", .content = std::nullopt},
       "refusing to use users: it is a symbolic link"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    test::TempDir outside;
    test::write_text(outside / "x.yaml", "outside\n");
    // The case before leaves users as a directory or as a link. remove_all does not follow a link,
    // so the outside directory is not emptied through it.
    stdfs::remove_all("users");
    // For "users/x.yaml" the parent is users, which has to be created; for "users" the parent is
    // empty, and "." stands in for it.
    stdfs::create_directories(stdfs::path(c.link).parent_path().empty()
                                  ? stdfs::path(".")
                                  : stdfs::path(c.link).parent_path());
    if (c.to_directory) {
      stdfs::create_directory_symlink(outside.path(), c.link);
    } else {
      stdfs::create_symlink(outside / "x.yaml", c.link);
    }
    std::string error = c.error;
    if (auto at = error.find("<project>"); at != std::string::npos) {
      // The message holds the resolved path, which differs from dir_.path() when the temporary
      // directory is itself reached through a link. 9 is the length of "<project>"; the third case
      // has no such mark and is compared as it stands.
      error.replace(at, 9, stdfs::canonical(dir_.path()).string());
    }
    EXPECT_EQ(test::error_messages([&] { apply_file_changes({c.change}); }),
              std::vector<std::string>{error});
    EXPECT_EQ(test::read_text(outside / "x.yaml"), "outside\n");
    EXPECT_TRUE(stdfs::is_symlink(c.link));
  }
}

// A failure ends the run at that change: earlier changes stay made, the failing path and every
// later one are as they were.
TEST_F(ApplyFileChanges, FirstFailureStopsWithEarlierChangesMade) {
  struct Case {
    std::string name;
    FileChange failing;
    std::vector<std::string> messages;
  };
  const std::vector<Case> cases = {
      {"rewrite of a directory",
       FileChange{.path = "users/dir", .content = "x\n"},
       {"Is a directory (os error 21)"}},
      {"rewrite of a missing file",
       FileChange{.path = "users/missing.yaml", .content = "x\n"},
       {"No such file or directory (os error 2)"}},
      {"delete of a directory",
       FileChange{.path = "users/dir", .content = std::nullopt},
       {"Is a directory (os error 21)"}},
  };
  for (const auto& c : cases) {
    // Each case starts from old text again, since the case before has already rewritten
    // first.yaml.
    stdfs::remove_all("users");
    write("users/first.yaml", "old first\n");
    write("users/dir/inside.yaml", "inside\n");
    write("users/last.yaml", "old last\n");

    EXPECT_EQ(
        test::error_messages([&] {
          // The failing change sits between two good ones: first.yaml shows that earlier work is
          // kept, last.yaml that the run went no further.
          apply_file_changes({FileChange{.path = "users/first.yaml", .content = "new\n"}, c.failing,
                              FileChange{.path = "users/last.yaml", .content = "new\n"}});
        }),
        c.messages)
        << c.name;
    EXPECT_EQ(read("users/first.yaml"), "new\n") << c.name;
    EXPECT_EQ(read("users/last.yaml"), "old last\n") << c.name;
    EXPECT_EQ(read("users/dir/inside.yaml"), "inside\n") << c.name;
    // A rewrite needs an existing file: the attempt on missing.yaml must not create it.
    EXPECT_FALSE(stdfs::exists("users/missing.yaml")) << c.name;
  }
}

TEST(AppendFileChanges, KeepsBothOrders) {
  FileChanges changes = {FileChange{.path = "a", .content = "1"}};
  // The list already holds "a", which stays in front; "b" and "c" follow in their given order, and
  // the nullopt of "b" is carried over as a deletion.
  append_file_changes(changes, {FileChange{.path = "b", .content = std::nullopt},
                                FileChange{.path = "c", .content = "3"}});
  EXPECT_EQ(changes, (FileChanges{FileChange{.path = "a", .content = "1"},
                                  FileChange{.path = "b", .content = std::nullopt},
                                  FileChange{.path = "c", .content = "3"}}));
}

}  // namespace
}  // namespace corbel::core::config::edit
