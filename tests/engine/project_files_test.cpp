#include "engine/project_files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "common/yaml/parse.hpp"
#include "core/project/credentials.hpp"
#include "engine/git_repository.hpp"
#include "support/scoped_environment.hpp"
#include "support/test_support.hpp"

namespace corbel::engine {
namespace {

using test::TempDir;

TEST(TagsTemplate, HoldsTwentyFiveLinesThatReadAsNoDocumentContent) {
  const std::string text = tags_template();
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 25);
  EXPECT_EQ(text.substr(0, 45), "\n# This file is tagging assets by attribute.\n");
  EXPECT_NE(text.find("# See more at docs.corbel.dev/docs/getting-started\n"), std::string::npos);
  EXPECT_NE(text.find("#   description: Includes sensitive information \n"), std::string::npos);
  EXPECT_TRUE(text.ends_with("#       - tableau::My Project/Iris Dashboard\n\n"));
  for (const auto& document : yaml::parse_documents(text)) EXPECT_TRUE(document.is_null());
}

TEST(CredentialsFile, NewEntriesAreAppendedAfterEveryOldByte) {
  const CredentialsByConnector added = {{"tab", {{"type", "tableau"}, {"secret", "s"}}}};
  struct Case {
    const char* label;
    std::string old;
    std::string expected_prefix;
  };
  const Case cases[] = {
      {"missing file", "", ""},
      {"comment kept", "# mine\nsf:\n  type: snowflake\n", "# mine\nsf:\n  type: snowflake\n"},
      {"no final line break", "sf:\n  type: snowflake", "sf:\n  type: snowflake\n"},
      {"unreadable text kept as it is", "sf: [unclosed\n", "sf: [unclosed\n"},
  };
  for (const auto& c : cases) {
    const std::string text = credentials_file_with(c.old, added);
    EXPECT_TRUE(text.starts_with(c.expected_prefix)) << c.label;
    EXPECT_EQ(text.substr(c.expected_prefix.size()), core::project::credentials_to_yaml(added))
        << c.label;
  }
  auto read =
      core::project::parse_credentials(credentials_file_with("sf:\n  type: snowflake\n", added));
  EXPECT_EQ(read.size(), 2u);
  EXPECT_EQ(read.at("tab").at("secret"), "s");
}

TEST(CredentialsFile, ARepeatedNameRewritesTheMapWithEachNameOnce) {
  const std::string old = "sf:\n  type: snowflake\n  user: OLD\nother:\n  type: dbt\n";
  const CredentialsByConnector added = {{"sf", {{"type", "snowflake"}, {"user", "NEW"}}}};
  const auto read = core::project::parse_credentials(credentials_file_with(old, added));
  EXPECT_EQ(read.size(), 2u);
  EXPECT_EQ(read.at("sf").at("user"), "NEW");
  EXPECT_EQ(read.at("other").at("type"), "dbt");
}

TEST(CredentialsFile, AMultiLinePrivateKeyReadsBackByteForByte) {
  const std::string key = "-----BEGIN PRIVATE KEY-----\r\nAAAA\r\n-----END PRIVATE KEY-----\r\n";
  const CredentialsByConnector added = {{"sf", {{"private_key", key}, {"type", "snowflake"}}}};
  EXPECT_EQ(core::project::parse_credentials(core::project::credentials_to_yaml(added)), added);
}

TEST(CredentialsFile, AddCredentialsWritesOwnerOnlyFile) {
  TempDir home;
  const auto path = home / ".corbel/connectors.yaml";
  test::write_text(path, "a:\n  type: dbt\n");
  std::filesystem::permissions(path, std::filesystem::perms(0644));
  add_credentials(path, {{"b", {{"type", "dbt"}}}});
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(test::read_text(path), "a:\n  type: dbt\nb:\n  type: dbt\n");
}

TEST(GitRepository, InitWritesHeadAndIgnoreBytesAndCanRunTwice) {
  TempDir dir;
  const auto project = dir / "a/proj";
  for (int round = 0; round < 2; ++round) {
    init_git_repository(project);
    EXPECT_EQ(test::read_text(project / ".git/HEAD"), "ref: refs/heads/main");
    EXPECT_EQ(test::read_text(project / ".gitignore"), "# Environment state data\n.data/\n");
    EXPECT_EQ(test::read_text(project / ".gitignore").size(), 32u);
    EXPECT_TRUE(std::filesystem::is_directory(project / ".git/objects"));
  }
  // Git itself agrees: the unborn branch is main and .data/ is ignored.
  test::RunOptions options;
  options.cwd = project;
  options.env["HOME"] = dir.path().string();
  auto branch = test::run_process("/usr/bin/git", {"symbolic-ref", "HEAD"}, options);
  EXPECT_EQ(branch.out, "refs/heads/main\n");
  std::filesystem::create_directories(project / ".data");
  test::write_text(project / ".data/corbel_graph", "x");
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

}  // namespace
}  // namespace corbel::engine
