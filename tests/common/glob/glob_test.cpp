/*
 * Builds a small directory tree and compares what glob patterns find in it, in order, with
 * expected lists of relative paths. The fixture makes a new tree for each of its tests, so a test
 * may add links, lock a directory or delete one midway. Unreadable directories arrive as items
 * carrying an error, between the matches. The GlobPattern tests need no tree: they check the
 * errors for malformed patterns and the matching of single names.
 */
#include "common/glob.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "common/error.hpp"
#include "support/scoped_environment.hpp"
#include "support/test_support.hpp"
#include "support/unprivileged.hpp"

namespace corbel::glob {
namespace {

namespace fs = std::filesystem;

class GlobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // "sub" beside "sub-x.yml" pins down the order. Compared as whole strings, "users/sub-x.yml"
    // would come before "users/sub/d.yml", because '-' sorts before '/'. The walk compares names
    // level by level, so "sub" and its contents come first.
    for (const char* file : {"users/a.yml", "users/b.yaml", "users/c.txt", "users/Z.yml",
                             "users/sub/d.yml", "users/sub/deeper/e.yml", "users/sub-x.yml",
                             "users/.hidden.yml", "users/.dir/f.yml", "other/g.yml"}) {
      test::write_text(dir_ / file, "x");
    }
  }

  // Paths of the walk relative to the temporary directory; errors as "error:<path>".
  std::vector<std::string> walk(const std::string& pattern) {
    std::vector<std::string> out;
    for (const auto& item : glob((dir_.path() / pattern).string()).collect()) {
      // lexically_relative works on the text alone, so it also serves for paths that cannot be
      // read or no longer exist.
      std::string rel = fs::path(item.path).lexically_relative(dir_.path()).string();
      out.push_back(item.error ? "error:" + rel : rel);
    }
    return out;
  }

  test::TempDir dir_;
};

TEST_F(GlobTest, WalksInNameOrderWithDirectoriesBeforeTheirContents) {
  struct Case {
    std::string pattern;
    std::vector<std::string> paths;
  };
  const std::vector<Case> cases = {
      {"users/**/*.y*ml",
       {"users/.dir/f.yml", "users/.hidden.yml", "users/Z.yml", "users/a.yml", "users/b.yaml",
        "users/sub/d.yml", "users/sub/deeper/e.yml", "users/sub-x.yml"}},
      {"users/**/", {"users/.dir", "users/sub", "users/sub/deeper"}},
      {"users/*/", {"users/.dir", "users/sub"}},
      {"users/**",
       {"users/.dir", "users/.dir/f.yml", "users/.hidden.yml", "users/Z.yml", "users/a.yml",
        "users/b.yaml", "users/c.txt", "users/sub", "users/sub/d.yml", "users/sub/deeper",
        "users/sub/deeper/e.yml", "users/sub-x.yml"}},
      {"users/*.yml", {"users/.hidden.yml", "users/Z.yml", "users/a.yml", "users/sub-x.yml"}},
      {"users/**/**/d.yml", {"users/sub/d.yml"}},
      {"*/sub/*.yml", {"users/sub/d.yml"}},
      {"users/[A-Z]*", {"users/Z.yml"}},
      {"users/[!.a-z]*", {"users/Z.yml"}},
      {"users/?.yml", {"users/Z.yml", "users/a.yml"}},
      {"users/z.yml", {}},
      {"users/A.YML", {}},
      {"users/a.yml", {"users/a.yml"}},
      {"users/a.yml/", {}},
      {"users/sub/", {"users/sub"}},
      {"missing/**/*.yml", {}},
      {"users/**/e.yml", {"users/sub/deeper/e.yml"}},
      // Two "**" reach users/sub/deeper/e.yml twice (sub as "*" or below the first "**"): once.
      {"users/**/*/**/*.yml", {"users/.dir/f.yml", "users/sub/d.yml", "users/sub/deeper/e.yml"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(walk(c.pattern), c.paths) << c.pattern;
  }
}

TEST_F(GlobTest, DoesNotFollowSymlinkedDirectories) {
  // users/linked leads to g.yml, so a walk that followed it would find the file in the first check
  // below.
  fs::create_directory_symlink(dir_.path() / "other", dir_.path() / "users/linked");
  fs::create_symlink(dir_.path() / "users/a.yml", dir_.path() / "users/link.yml");
  EXPECT_EQ(walk("users/**/g.yml"), std::vector<std::string>{});
  EXPECT_EQ(walk("users/**/"),
            (std::vector<std::string>{"users/.dir", "users/sub", "users/sub/deeper"}));
  // Both links fit the pattern by name, but only the one to a file is listed.
  EXPECT_EQ(walk("users/l*"), std::vector<std::string>{"users/link.yml"});
}

TEST_F(GlobTest, UnreadableDirectoryIsAnErrorItemAndTheWalkGoesOn) {
  if (test::ran_as_unprivileged_user()) return;
  // Root can read a directory whatever its mode, so the expected error could not occur.
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not apply to root";
  fs::path locked = dir_.path() / "users/locked";
  fs::create_directory(locked);
  ::chmod(locked.c_str(), 0);
  // Collected while the directory has mode 0. Its mode is given back straight afterwards, before
  // the checks, so that the tree can be cleaned up.
  auto items = glob((dir_.path() / "users/**/*.yml").string()).collect();
  ::chmod(locked.c_str(), 0700);
  std::vector<std::string> errors;
  std::size_t paths = 0;
  for (const auto& item : items) {
    if (item.error) {
      errors.push_back(fs::path(item.path).lexically_relative(dir_.path()).string() + ": " +
                       *item.error);
    } else {
      ++paths;
    }
  }
  EXPECT_EQ(errors, std::vector<std::string>{"users/locked: Permission denied (os error 13)"});
  // The seven .yml files of the fixture; b.yaml does not fit the pattern.
  EXPECT_EQ(paths, 7u);
}

TEST(GlobItem, AnUnreadableDirectoryThrowsAndAMatchPasses) {
  EXPECT_NO_THROW(throw_if_unreadable(GlobItem{"users/a.yml", std::nullopt}));
  try {
    throw_if_unreadable(GlobItem{"users/locked", "Permission denied (os error 13)"});
    // Reached only when nothing was thrown.
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(),
                 "unable to read directory users/locked: Permission denied (os error 13)");
  }
}

TEST_F(GlobTest, WalksLazilyAndReportsADirectoryGoneMidWalkAsAnError) {
  // The walk reads a directory only when it gets there, so a directory removed after the walk
  // started is found missing and reported as an error item; the rest of the walk goes on.
  auto walker = glob((dir_.path() / "users/**/*.yml").string());
  auto first = walker.next();
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->path, dir_.path() / "users/.dir/f.yml");
  // The names in users were read before the first match came out, so the walk still tries to enter
  // sub and reports it. It had not yet seen deeper, so one error stands for the whole subtree.
  fs::remove_all(dir_.path() / "users/sub");
  std::vector<std::string> rest;
  while (auto item = walker.next()) {
    std::string rel = fs::path(item->path).lexically_relative(dir_.path()).string();
    rest.push_back(item->error ? "error:" + rel + ": " + *item->error : rel);
  }
  EXPECT_EQ(rest,
            (std::vector<std::string>{"users/.hidden.yml", "users/Z.yml", "users/a.yml",
                                      "error:users/sub: No such file or directory (os error 2)",
                                      "users/sub-x.yml"}));
}

TEST_F(GlobTest, RelativePatternsYieldRelativePaths) {
  std::vector<GlobItem> items, top;
  {
    // The walk reads directories as it advances, so collect has to run while the working directory
    // is changed. The results are compared afterwards as plain text.
    test::ScopedWorkingDirectory in_dir(dir_.path());
    items = glob("users/sub/**/*.yml").collect();
    top = glob("*/").collect();
  }
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].path, fs::path("users/sub/d.yml"));
  EXPECT_EQ(items[1].path, fs::path("users/sub/deeper/e.yml"));
  ASSERT_EQ(top.size(), 2u);
  EXPECT_EQ(top[0].path, fs::path("other"));
  EXPECT_EQ(top[1].path, fs::path("users"));
}

TEST(GlobPattern, MalformedPatternsAreErrors) {
  struct Case {
    std::string pattern;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"users/a**/x",
       "Pattern syntax error near position 7: recursive wildcards must form a single path "
       "component"},
      {"users/***",
       "Pattern syntax error near position 6: recursive wildcards must form a single "
       "path component"},
      {"users/[ab", "Pattern syntax error near position 6: invalid range pattern"},
  };
  for (const auto& c : cases) {
    try {
      // The call itself must throw, before an item is asked for.
      glob(c.pattern);
      ADD_FAILURE() << c.pattern;
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()), c.error);
    }
  }
}

TEST(GlobPattern, MatchesComponents) {
  struct Case {
    std::string pattern;
    std::string name;
    bool matches;
  };
  // "?" takes one character and not one byte: "é" is two bytes in UTF-8. A "]" right after the
  // opening bracket belongs to the set. A "[" that is not closed stands for itself here, although
  // glob refuses such a pattern, and "**" inside a name acts like one star.
  const std::vector<Case> cases = {
      {"*.y*ml", "a.yml", true},
      {"*.y*ml", "a.yaml", true},
      {"*.y*ml", "a.yml.bak", false},
      {"*", ".hidden", true},
      {"?", "é", true},
      {"?", "ab", false},
      {"[]a]", "]", true},
      {"[!a]", "a", false},
      {"[!a]", "b", true},
      {"a*b*c", "aXbYc", true},
      {"a*b*c", "aXbY", false},
      {"[a-c]x", "bx", true},
      {"Users", "users", false},
      {"", "", true},
      {"*a*", "bab", true},
      {"a*a*a", "aaaa", true},
      {"a*a*a", "aa", false},
      {"*?", "", false},
      {"**x", "yyx", true},
      {"[", "[", true},
      {"*[", "a[", true},
      {"*[b", "ab", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TEST_matches_component(c.pattern, c.name), c.matches) << c.pattern << " ~ " << c.name;
  }
}

// Many stars against a long name that does not match take as long as one pass per character of
// the name, not a retry of every star at every split.
TEST(GlobPattern, ManyStarsMatchInBoundedTime) {
  std::string pattern;
  // Forty pairs of "*?" need at least 40 characters, so the 200 colons match. With "x" added there
  // is no match, as the name holds no "x", and a matcher that retried all splits would take far
  // too long to find that out.
  for (int i = 0; i < 40; ++i) pattern += "*?";
  const std::string name(200, ':');
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(TEST_matches_component(pattern + "x", name));
  EXPECT_TRUE(TEST_matches_component(pattern, name));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

// A directory's own name is never read as a pattern: a project kept in "team[1]" is not the
// sibling "team1", and one in "q[2" or "x**y" is listed, not refused as a malformed pattern.
TEST_F(GlobTest, TheRootBelowWhichAPatternWalksIsTakenAsItIsSpelled) {
  // Read as a pattern, "team[1]" would match team1, so other.yml in the results would give that
  // mistake away. c.txt checks that the pattern still filters below an oddly named root.
  for (const char* file : {"team[1]/users/a.yml", "team1/users/other.yml", "q[2/users/b.yml",
                           "x**y/users/sub/c.yml", "x**y/users/c.txt"}) {
    test::write_text(dir_ / file, "x");
  }
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"team[1]", {"team[1]/users/a.yml"}},
      {"q[2", {"q[2/users/b.yml"}},
      {"x**y", {"x**y/users/sub/c.yml"}},
      {"missing", {}},
  };
  for (const auto& [root, expected] : cases) {
    std::vector<std::string> got;
    // The root is passed apart from the pattern, and only the second argument is read for
    // wildcards. A root that does not exist gives an empty list, not an error item.
    for (const auto& item : glob_below(dir_.path() / root / "users", "**/*.y*ml").collect()) {
      // The message is evaluated only when the assertion fails, which is when item.error holds a
      // value to dereference.
      ASSERT_FALSE(item.error) << *item.error;
      got.push_back(fs::path(item.path).lexically_relative(dir_.path()).string());
    }
    EXPECT_EQ(got, expected) << root;
  }
  // The pattern has to be relative to the root; one that starts with a slash is refused.
  EXPECT_THROW(glob_below(dir_.path(), "/users/*.yml"), Error);
}

}  // namespace
}  // namespace corbel::glob
