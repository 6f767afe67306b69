#include "core/project/corbel_config.hpp"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <regex>

#include "common/error.hpp"
#include "support/test_support.hpp"

namespace corbel::core::project {
namespace {

using test::read_text;
using test::TempDir;
using test::write_text;

const std::regex kUuidV4("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");

TEST(CorbelConfig, DefaultsAreFilledAndOnlyTheProjectIdIsStored) {
  TempDir dir;
  auto path = dir / "corbel_config.yaml";
  const std::string text =
      "version: 0.0.1\nname: demo\nconnectors:\n  sf:\n    type: snowflake\n"
      "    warehouse: wh\n    nested: {a: [1, 2.5, true, null]}\n";
  write_text(path, text);
  auto first = CorbelConfig::read_from_file(path);
  EXPECT_EQ(first.version, "0.0.1");
  EXPECT_EQ(first.name, "demo");
  EXPECT_TRUE(first.allow_anonymous_usage_statistics);
  EXPECT_TRUE(std::regex_match(first.project_id, kUuidV4)) << first.project_id;
  ASSERT_EQ(first.connectors.count("sf"), 1u);
  const auto& sf = first.connectors.at("sf");
  EXPECT_EQ(sf.type, "snowflake");
  EXPECT_EQ(sf.other.at("warehouse"), "wh");
  EXPECT_EQ(sf.other.at("nested"), nlohmann::json::parse(R"({"a":[1,2.5,true,null]})"));

  // The made-up id is added as a last line; nothing else changes.
  EXPECT_EQ(read_text(path), text + "project_id: " + first.project_id + "\n");

  auto second = CorbelConfig::read_from_file(path);
  EXPECT_EQ(second, first);  // same project_id, same connector keys
  EXPECT_EQ(read_text(path), text + "project_id: " + first.project_id + "\n");
}

struct InsertCase {
  const char* name;
  const char* before;  // the file up to where the project_id line goes
  const char* after;   // the rest of the file
};

class CorbelConfigStoresProjectId : public ::testing::TestWithParam<InsertCase> {};

// Files without a project_id: the id line goes at the end of the last document and every other
// byte stays, whatever the file holds besides the record.
TEST_P(CorbelConfigStoresProjectId, AddsOneLineAndKeepsTheRest) {
  const auto& c = GetParam();
  TempDir dir;
  auto path = dir / "corbel_config.yaml";
  const std::string text = std::string(c.before) + c.after;
  write_text(path, text);
  auto config = CorbelConfig::read_from_file(path);
  std::string before = c.before;
  if (!before.empty() && before.back() != '\n') before += '\n';
  const std::string stored = before + "project_id: " + config.project_id + "\n" + c.after;
  EXPECT_EQ(read_text(path), stored);
  EXPECT_EQ(CorbelConfig::read_from_file(path), config);
  EXPECT_EQ(read_text(path), stored);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CorbelConfigStoresProjectId,
    ::testing::Values(
        InsertCase{"comments",
                   "# the project\nversion: '1'  # pinned\nname: a\nconnectors: {}\n"
                   "# stray:\n#   - 1\n# trailing comment\n",
                   ""},
        InsertCase{"no_final_line_break", "version: '1'\nname: a\nconnectors: {}", ""},
        InsertCase{"values_a_rewrite_would_change",
                   "version: '1'\nname: a\nconnectors:\n  sf:\n    type: snowflake\n"
                   "    big: 1e400\n    nan: .nan\n    huge: 123456789012345678901234567890\n"
                   "    text: |\n      two\n      lines\n",
                   ""},
        InsertCase{"earlier_documents",
                   "---\nversion: '1'\nname: a\nconnectors: {}\nproject_id: other\n---\n"
                   "version: '2'\nname: b\nconnectors: {}\n",
                   ""},
        InsertCase{"document_end_marker", "%YAML 1.2\n---\nversion: '1'\nname: a\nconnectors: {}\n",
                   "...\n# after the end\n"},
        InsertCase{"crlf_line_ends", "version: '1'\r\nname: a\r\nconnectors: {}\r\n", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CorbelConfig, FlowStyleFileFallsBackToTheWrittenForm) {
  TempDir dir;
  auto path = dir / "corbel_config.yaml";
  write_text(path, "{version: '1', name: a, connectors: {}}\n");
  auto config = CorbelConfig::read_from_file(path);
  EXPECT_EQ(read_text(path), config.to_yaml());
  EXPECT_EQ(CorbelConfig::read_from_file(path), config);
}

// The identity of the file at `path`: a rewrite replaces the file, so it gets a new inode.
ino_t inode_of(const std::filesystem::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0);
  return st.st_ino;
}

mode_t mode_of(const std::filesystem::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0);
  return st.st_mode & 07777;
}

TEST(CorbelConfig, FileWithItsProjectIdIsNotWritten) {
  TempDir dir;
  auto path = dir / "corbel_config.yaml";
  const std::string text =
      "version: '0'\nname: earlier\nconnectors: {}\n---\n"
      "# comment\nversion: '1'\nname: a\nconnectors: {}\nproject_id: fixed\n";
  write_text(path, text);
  ino_t inode = inode_of(path);
  EXPECT_EQ(CorbelConfig::read_from_file(path).project_id, "fixed");
  EXPECT_EQ(read_text(path), text);
  EXPECT_EQ(inode_of(path), inode);
}

TEST(CorbelConfig, StoringTheIdKeepsModeAndSymlink) {
  TempDir dir;
  auto target = dir / "project/real/corbel_config.yaml";
  const std::string text = "version: '1'\nname: a\nconnectors: {}\n";
  write_text(target, text);
  std::filesystem::permissions(
      target, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  // A relative link, itself reached through a second link, both inside the project.
  std::filesystem::create_symlink("real/corbel_config.yaml", dir / "project/inner.yaml");
  auto link = dir / "project/corbel_config.yaml";
  std::filesystem::create_symlink("inner.yaml", link);

  auto config = CorbelConfig::read_from_file(link);
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "project/inner.yaml"));
  EXPECT_EQ(std::filesystem::read_symlink(link), "inner.yaml");
  EXPECT_EQ(read_text(target), text + "project_id: " + config.project_id + "\n");
  EXPECT_EQ(mode_of(target), 0600u);
  // No temporary file is left behind next to the link or the target.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "project/real"),
                          std::filesystem::directory_iterator()),
            1);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "project"),
                          std::filesystem::directory_iterator()),
            3);
}

TEST(CorbelConfig, ALinkOutOfTheProjectIsRefusedAndLeftAlone) {
  TempDir dir;
  const auto outside = dir / "outside.yaml";
  const std::string text = "version: '1'\nname: a\nconnectors: {}\n";
  write_text(outside, text);
  std::filesystem::create_directories(dir / "project");
  std::filesystem::create_symlink("../outside.yaml", dir / "project/corbel_config.yaml");
  try {
    CorbelConfig::read_from_file(dir / "project/corbel_config.yaml");
    ADD_FAILURE() << "read through the link";
  } catch (const corbel::Error& e) {
    const auto chain = error_chain(e);
    ASSERT_EQ(chain.size(), 2u);
    EXPECT_EQ(chain[0], "Reading file");
    EXPECT_EQ(chain[1], "refusing to read " + (dir / "project/corbel_config.yaml").string() +
                            ": a symbolic link leads out of " +
                            std::filesystem::canonical(dir / "project").string());
  }
  EXPECT_EQ(read_text(outside), text);
}

// Runs `body` in a child process that lacks the privileges of root (as "nobody" when the tests
// run as root, so that file permissions bind) and returns its exit status.
int exit_status_unprivileged(const std::function<int()>& body) {
  pid_t pid = ::fork();
  if (pid == 0) {
    if (::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) {
      ::_exit(100);
    }
    int status = 102;
    try {
      status = body();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "unexpected error: %s\n", error_text(e).c_str());
      status = 101;
    }
    ::_exit(status);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(CorbelConfig, ReadOnlyProjectIsReadWithoutWriting) {
  const auto read_only = std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                         std::filesystem::perms::others_read;
  const auto read_only_dir = read_only | std::filesystem::perms::owner_exec |
                             std::filesystem::perms::group_exec |
                             std::filesystem::perms::others_exec;
  struct Case {
    bool file_read_only;
    bool dir_read_only;
  };
  for (Case c : {Case{true, false}, Case{false, true}, Case{true, true}}) {
    SCOPED_TRACE(::testing::Message()
                 << "file " << c.file_read_only << ", dir " << c.dir_read_only);
    TempDir dir;
    auto project = dir / "project";
    const std::string stored = "version: '1'\nname: a\nconnectors: {}\nproject_id: fixed\n";
    const std::string missing = "version: '1'\nname: a\nconnectors: {}\n";
    write_text(project / "stored.yaml", stored);
    write_text(project / "missing.yaml", missing);
    std::filesystem::permissions(dir.path(), read_only_dir);
    for (const char* name : {"stored.yaml", "missing.yaml"}) {
      // Readable by anyone; writable by the child only when neither file nor directory forbids.
      std::filesystem::permissions(
          project / name,
          c.file_read_only ? read_only : read_only | std::filesystem::perms::others_write);
    }
    std::filesystem::permissions(project,
                                 c.dir_read_only ? read_only_dir : std::filesystem::perms::all);

    // Nothing to store: the read succeeds.
    EXPECT_EQ(exit_status_unprivileged([&] {
                return CorbelConfig::read_from_file(project / "stored.yaml").project_id == "fixed"
                           ? 0
                           : 1;
              }),
              0);
    // A made-up id that cannot be stored serves the run: the read succeeds, the file stays.
    EXPECT_EQ(exit_status_unprivileged([&] {
                try {
                  return CorbelConfig::read_from_file(project / "missing.yaml").project_id.empty()
                             ? 1
                             : 0;
                } catch (const corbel::Error&) {
                  return 2;
                }
              }),
              0);
    EXPECT_EQ(read_text(project / "stored.yaml"), stored);
    EXPECT_EQ(read_text(project / "missing.yaml"), missing);
    std::filesystem::permissions(project, std::filesystem::perms::owner_all);
  }
}

TEST(CorbelConfig, NewConfigWritesFiveKeysInOrder) {
  std::string text = CorbelConfig::new_config().to_yaml();
  auto pos = [&](const char* key) { return text.find(key); };
  EXPECT_LT(pos("version"), pos("name"));
  EXPECT_LT(pos("name"), pos("connectors"));
  EXPECT_LT(pos("connectors"), pos("allow_anonymous_usage_statistics"));
  EXPECT_LT(pos("allow_anonymous_usage_statistics"), pos("project_id"));
  EXPECT_NE(text.find("0.0.1"), std::string::npos);
  EXPECT_NE(text.find("allow_anonymous_usage_statistics: true"), std::string::npos);
}

TEST(CorbelConfig, WrittenFormReadsBackEqual) {
  TempDir dir;
  auto config = CorbelConfig::new_config();
  config.set_name("123");  // a name that looks like a number must stay text
  config.project_id = new_project_id();
  config.allow_anonymous_usage_statistics = false;
  config.connectors["t"] = ConnectorConfig("tableau", {{"flag", "true"}, {"n", 5}});
  write_text(dir / "c.yaml", config.to_yaml());
  EXPECT_EQ(CorbelConfig::read_from_file(dir / "c.yaml"), config);
}

struct ErrorCase {
  const char* name;
  const char* text;
  const char* context;
  const char* cause_part;  // part of the cause text
};

class CorbelConfigErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(CorbelConfigErrors, ContextAndCause) {
  const auto& c = GetParam();
  TempDir dir;
  auto path = dir / "corbel_config.yaml";
  write_text(path, c.text);
  try {
    CorbelConfig::read_from_file(path);
    FAIL() << "expected an error";
  } catch (const corbel::Error& e) {
    auto chain = error_chain(e);
    ASSERT_EQ(chain.size(), 2u);
    EXPECT_EQ(chain[0], c.context);
    EXPECT_NE(chain[1].find(c.cause_part), std::string::npos) << chain[1];
  }
  EXPECT_EQ(read_text(path), c.text);  // a failed read leaves the file unchanged
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CorbelConfigErrors,
    ::testing::Values(
        ErrorCase{"missing_version", "name: a\nconnectors: {}\n", "Deserializing config",
                  "missing field `version`"},
        ErrorCase{"missing_name", "version: '1'\nconnectors: {}\n", "Deserializing config",
                  "missing field `name`"},
        ErrorCase{"missing_connectors", "version: '1'\nname: a\n", "Deserializing config",
                  "missing field `connectors`"},
        ErrorCase{"missing_type", "version: '1'\nname: a\nconnectors:\n  x:\n    k: v\n",
                  "Deserializing config", "missing field `type`"},
        ErrorCase{"duplicate_key", "version: '1'\nname: a\nname: b\nconnectors: {}\n",
                  "Deserializing config", "duplicate field `name`"},
        ErrorCase{"numeric_name", "version: '1'\nname: 5\nconnectors: {}\n", "Deserializing config",
                  "invalid type: integer `5`, expected a string"},
        ErrorCase{"numeric_project_id", "version: '1'\nname: a\nconnectors: {}\nproject_id: 12\n",
                  "Deserializing config", "invalid type: integer `12`"},
        ErrorCase{"unknown_key", "version: '1'\nname: a\nconnectors: {}\nowner: ops\n",
                  "Deserializing config",
                  "unknown key `owner` at line 4 column 1; the project configuration may hold"},
        ErrorCase{"empty_file", "", "Deserializing config", ""},
        ErrorCase{"only_comments", "# nothing here\n", "Deserializing config", ""},
        ErrorCase{"syntax_error", "version: [\n", "Deserializing config", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CorbelConfig, MissingFileIsReadingFile) {
  TempDir dir;
  try {
    CorbelConfig::read_from_file(dir / "absent.yaml");
    FAIL();
  } catch (const corbel::Error& e) {
    EXPECT_EQ(error_chain(e).at(0), "Reading file");
    EXPECT_NE(error_chain(e).at(1).find("No such file or directory"), std::string::npos);
  }
}

TEST(CorbelConfig, EmptyConnectorsIsValid) {
  TempDir dir;
  write_text(dir / "c.yaml", "version: '1'\nname: a\nconnectors: {}\n");
  EXPECT_TRUE(CorbelConfig::read_from_file(dir / "c.yaml").connectors.empty());
}

}  // namespace
}  // namespace corbel::core::project
