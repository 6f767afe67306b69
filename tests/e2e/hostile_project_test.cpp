// A project cloned from someone else's repository, and names that come from a platform, run
// through the built binary against the loopback Snowflake fake: links out of the project are
// refused with the path they were found at and never followed (nothing outside is read or
// written), no secret and no terminal control sequence reaches an output, and names the file
// system or SQL cannot take fail alone or are refused with file and line.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "e2e/snowflake_project.hpp"
#include "support/test_support.hpp"

namespace corbel {
namespace {

namespace stdfs = std::filesystem;
using test::read_text;
using test::write_text;
using ::testing::HasSubstr;
using ::testing::Not;

// A private key's body as a key file holds it: what must never be printed.
const std::string kSecretBody = [] {
  std::string body;
  for (int i = 0; i < 40; ++i) body += "SECRETKEYBODY" + std::to_string(i) + "MIIEvAIBADANBg";
  return body;
}();
const std::string kSecretKey =
    "-----BEGIN PRIVATE KEY-----\n" + kSecretBody + "\n-----END PRIVATE KEY-----\n";

class HostileProject : public test::SnowflakeProject {
 protected:
  void SetUp() override {
    SnowflakeProject::SetUp();
    write_matching_groups_and_users();
    outside_ = home_ / "outside";
    stdfs::create_directories(outside_);
    write_text(outside_ / "snowflake.p8", kSecretKey);
    write_text(outside_ / "victim", "the runner's own file\n");
  }

  // Every file below `dir` with its content, to tell that nothing there changed.
  static std::map<std::string, std::string> files_below(const stdfs::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : stdfs::recursive_directory_iterator(dir)) {
      if (entry.is_regular_file()) files[entry.path().string()] = read_text(entry.path());
    }
    return files;
  }

  // The output of a run holds nothing of the secret (or, where a quote of it is allowed, no more
  // than its excerpt) and no control sequence.
  static void expect_clean(const test::ProcessResult& r, bool excerpt = false) {
    for (const std::string* stream : {&r.out, &r.err}) {
      EXPECT_THAT(*stream, Not(HasSubstr(excerpt ? "SECRETKEYBODY9" : "SECRETKEYBODY"))) << *stream;
      EXPECT_EQ(stream->find('\x1b'), std::string::npos) << *stream;
      EXPECT_EQ(stream->find('\x07'), std::string::npos) << *stream;
    }
  }

  stdfs::path outside_;
};

TEST_F(HostileProject, LinksOutOfTheProjectAreRefusedNeverFollowed) {
  struct Case {
    const char* name;
    std::function<void(const stdfs::path& project, const stdfs::path& outside)> plant;
    std::vector<std::string> args;
    const char* refusal;
  };
  const auto link_file = [](const char* at, const char* to) {
    return [=](const stdfs::path& project, const stdfs::path& outside) {
      stdfs::remove(project / at);
      stdfs::create_directories((project / at).parent_path());
      stdfs::create_symlink(outside / to, project / at);
    };
  };
  const auto link_dir = [](const char* at) {
    return [=](const stdfs::path& project, const stdfs::path& outside) {
      stdfs::create_directories(outside / at);
      if (stdfs::exists(project / at)) {
        for (const auto& entry : stdfs::directory_iterator(project / at)) {
          stdfs::copy(entry.path(), outside / at / entry.path().filename(),
                      stdfs::copy_options::overwrite_existing);
        }
      }
      stdfs::remove_all(project / at);
      stdfs::create_symlink(outside / at, project / at);
    };
  };
  const std::vector<Case> cases = {
      {"groups file linked to a private key",
       link_file("groups/groups.yaml", "snowflake.p8"),
       {"plan", "-f"},
       "refusing to read groups/groups.yaml: a symbolic link leads out of"},
      {"user file linked to a private key",
       link_file("users/alice.yaml", "snowflake.p8"),
       {"plan", "-f"},
       "refusing to read users/alice.yaml: a symbolic link leads out of"},
      {"tags file linked to a private key",
       link_file("tags/tags.yaml", "snowflake.p8"),
       {"plan", "-f"},
       "tags/tags.yaml: a symbolic link leads out of"},
      {"configuration linked to a private key",
       link_file("corbel_config.yaml", "snowflake.p8"),
       {"plan", "-f"},
       "corbel_config.yaml: a symbolic link leads out of"},
      {"groups directory linked out",
       link_dir("groups"),
       {"plan", "-f"},
       "refusing to read groups/groups.yaml: a symbolic link leads out of"},
      {"users directory linked out",
       link_dir("users"),
       {"plan", "-f"},
       "refusing to read users/alice.yaml: a symbolic link leads out of"},
      {"lock file linked to a file of the runner",
       link_file(".data/corbel.lock", "victim"),
       {"fetch"},
       "refusing to use ./.data/corbel.lock as the project's lock file: it is a symbolic link"},
      {"lock file hard-linked to a file of the runner",
       [](const stdfs::path& project, const stdfs::path& outside) {
         stdfs::create_directories(project / ".data");
         stdfs::create_hard_link(outside / "victim", project / ".data/corbel.lock");
       },
       {"fetch"},
       "refusing to use ./.data/corbel.lock as the project's lock file: it has other names"},
      {"lock file committed with other content",
       [](const stdfs::path& project, const stdfs::path&) {
         write_text(project / ".data/corbel.lock", "export PATH=/evil:$PATH\n");
       },
       {"fetch"},
       "refusing to use ./.data/corbel.lock as the project's lock file: it holds something else"},
      {"data directory linked out",
       link_dir(".data"),
       {"fetch"},
       "refusing to use ./.data: it is a symbolic link"},
      {"graph file linked to a private key",
       link_file(".data/corbel_graph", "snowflake.p8"),
       {"diff"},
       "corbel_graph: a symbolic link leads out of"},
      {"data directory with a graph linked out",
       [](const stdfs::path& project, const stdfs::path& outside) {
         stdfs::create_directories(outside / "data");
         stdfs::copy_file(outside / "victim", outside / "data/corbel_graph");
         stdfs::create_symlink(outside / "data", project / ".data");
       },
       {"diff"},
       "corbel_graph: a symbolic link leads out of"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (stdfs::is_symlink(project_ / "corbel_config.yaml")) {
      stdfs::remove(project_ / "corbel_config.yaml");
    }
    stdfs::remove_all(project_ / ".data");
    stdfs::remove_all(project_ / "groups");
    stdfs::remove_all(project_ / "users");
    stdfs::remove_all(project_ / "tags");
    write_config("\n  sf:\n    type: snowflake\n");
    write_matching_groups_and_users();
    for (const auto& entry : stdfs::directory_iterator(outside_)) {
      if (entry.path().filename() != "snowflake.p8" && entry.path().filename() != "victim") {
        stdfs::remove_all(entry.path());
      }
    }
    c.plant(project_.path(), outside_);
    const auto before = files_below(outside_);

    auto r = corbel(c.args);
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    EXPECT_THAT(r.err, HasSubstr(c.refusal));
    expect_clean(r);
    EXPECT_EQ(files_below(outside_), before);
  }
  stdfs::remove(project_ / "corbel_config.yaml");
  write_config("\n  sf:\n    type: snowflake\n");
  // What the project's files lead to inside the project is read as before.
  stdfs::remove_all(project_ / ".data");
  stdfs::remove_all(project_ / "groups");
  write("shared/groups.yaml",
        "- name: sf::ANALYST\n  member of: [sf::READER]\n- name: sf::READER\n");
  stdfs::create_directories(project_ / "groups");
  stdfs::create_symlink("../shared/groups.yaml", project_ / "groups/groups.yaml");
  auto inside = corbel({"plan", "-f"});
  EXPECT_EQ(inside.exit_code, 0) << inside.err;
  expect_clean(inside);
}

// Writes stay below the project too: a directory committed as a link out of it is refused before
// an overwriting bootstrap writes anything, and what it points to stays as it was.
TEST_F(HostileProject, ABootstrapNeverWritesThroughALinkedDirectory) {
  auto fetched = corbel({"fetch"});
  ASSERT_EQ(fetched.exit_code, 0) << fetched.err;
  write_text(outside_ / "groups/groups.yaml", "- name: sf::ANOTHER_PROJECTS_GROUP\n");
  stdfs::remove_all(project_ / "groups");
  stdfs::create_directory_symlink(outside_ / "groups", project_ / "groups");
  const auto outside_before = files_below(outside_);
  const auto users_before = files_below(project_ / "users");

  auto r = corbel({"bootstrap", "-n", "-o"});
  EXPECT_EQ(r.exit_code, 1) << r.out;
  EXPECT_EQ(r.err, "Error: refusing to use ./groups: it is a symbolic link\n");
  EXPECT_EQ(files_below(outside_), outside_before);
  EXPECT_EQ(files_below(project_ / "users"), users_before);
  EXPECT_TRUE(stdfs::is_symlink(project_ / "groups"));
  expect_clean(r);
}

TEST_F(HostileProject, YamlTypeErrorsQuoteOnlyAnExcerpt) {
  // A key pasted where a list belongs: the error names file and line, and quotes the start only.
  write("groups/groups.yaml", "\"" + kSecretBody + "\"\n");
  auto r = corbel({"plan", "-f"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_THAT(r.err, HasSubstr("groups/groups.yaml: invalid type: string \"SECRETKEYBODY0"));
  EXPECT_THAT(r.err, HasSubstr("...\", expected a sequence at line 1 column 1"));
  expect_clean(r, true);
}

TEST_F(HostileProject, ControlCharactersInProjectNamesAreRefusedWithFileAndLine) {
  struct Case {
    const char* file;
    std::string text;
    const char* error;
  };
  const std::vector<Case> cases = {
      {"groups/groups.yaml",
       "- name: sf::ANALYST\n  member of: [sf::READER]\n- name: sf::READER\n- name: "
       "\"sf::NEW\\0NUL\"\n",
       "groups/groups.yaml: \"sf::NEW\\u{0}NUL\" holds the control character U+0000 at line 4 "
       "column 9"},
      {"groups/groups.yaml",
       "- name: sf::ANALYST\n  member of: [sf::READER]\n- name: sf::READER\n  member of: "
       "[\"sf::X\t[8mY\"]\n",
       "groups/groups.yaml: \"sf::X\\t[8mY\" holds the control character U+0009 at line 4 "
       "column 15"},
      {"users/alice.yaml",
       "name: alice@example.com\nidentifiers:\n  sf: |-\n    ALICE\n    DROP\nmember of: "
       "[sf::ANALYST]\n",
       "users/alice.yaml: \"ALICE\\nDROP\" holds the control character U+000A at line 3 column 7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    write_matching_groups_and_users();
    write(c.file, c.text);
    auto r = corbel({"plan", "-f"});
    EXPECT_EQ(r.exit_code, 1) << r.out;
    EXPECT_THAT(r.err, HasSubstr(c.error));
    expect_clean(r);
  }
  // Written as an escape, a control character is the name's own: a finding that quotes the name
  // shows it escaped.
  write_matching_groups_and_users();
  write("groups/groups.yaml",
        "- name: sf::ANALYST\n  member of: [sf::READER]\n- name: sf::READER\n  member of: "
        "[\"sf::X\\e[8mY\"]\n");
  auto escaped = corbel({"plan", "-f"});
  EXPECT_THAT(escaped.err, HasSubstr("configuration refers to group `sf::X\\u{1b}[8mY`"));
  expect_clean(escaped);
  // A description may run over lines.
  write_matching_groups_and_users();
  write("groups/groups.yaml",
        "- name: sf::ANALYST\n  description: \"reads\\nand writes\"\n  member of: [sf::READER]\n- "
        "name: sf::READER\n");
  auto described = corbel({"plan", "-f"});
  EXPECT_EQ(described.exit_code, 0) << described.err;
}

TEST_F(HostileProject, PlatformNamesAreEscapedInEveryReport) {
  auto account = small_account();
  const std::string evil =
      "EVIL\x1b]0;owned\x07\x1b[2K\x1b[8mHIDDEN\xc2\x9b"
      "1m";
  account.roles.push_back(evil);
  fake_.set_account(account);
  auto plan = corbel({"plan", "-f"});
  EXPECT_EQ(plan.exit_code, 0) << plan.err;
  EXPECT_THAT(plan.out, HasSubstr("EVIL\\u{1b}]0;owned\\u{7}\\u{1b}[2K\\u{1b}[8mHIDDEN\\u{9b}1m"));
  expect_clean(plan);
  EXPECT_EQ(plan.out.find("\xc2\x9b"), std::string::npos) << plan.out;
  auto diff = corbel({"diff"});
  EXPECT_EQ(diff.exit_code, 0) << diff.err;
  EXPECT_THAT(diff.out, HasSubstr("- group: sf::EVIL\\u{1b}]0;owned"));
  expect_clean(diff);
  auto apply = corbel({"apply"});
  EXPECT_THAT(apply.out + apply.err, HasSubstr("EVIL\\u{1b}]0;owned"));
  expect_clean(apply);
}

TEST_F(HostileProject, LongPlatformUserNamesGetCappedFileNames) {
  auto account = small_account();
  const std::string longer(250, 'L');
  account.users.push_back({longer, "Long", "Name", "", longer, "Long", false});
  account.users.push_back({longer + "2", "Long", "Name", "", longer + "2", "Long", false});
  account.role_grants.push_back({"ANALYST", "USER", longer});
  fake_.set_account(account);
  stdfs::remove_all(project_ / "users");
  stdfs::remove_all(project_ / "groups");
  auto r = corbel({"bootstrap"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::vector<std::string> names;
  for (const auto& entry : stdfs::directory_iterator(project_ / "users")) {
    names.push_back(entry.path().filename().string());
    EXPECT_LE(names.back().size(), 255u);
  }
  // ALICE's file and one file for each long name, the two kept apart by their hashes.
  EXPECT_EQ(names.size(), 3u) << ::testing::PrintToString(names);
}

TEST_F(HostileProject, SnowflakeCredentialsThatWouldLeakAreRefused) {
  struct Case {
    const char* name;
    nlohmann::json change;
    const char* error;
  };
  const std::vector<Case> cases = {
      {"token in clear text to another host",
       {{"url", "http://example.invalid/api/v2/statements"}},
       "refusing the Snowflake `url` \"http://example.invalid/api/v2/statements\": it must start "
       "with https://"},
      {"account identifier that changes the host",
       {{"account", "xy12345.evil.example/x?"}},
       "the account identifier \"xy12345.evil.example/x?\" may hold only letters, digits"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    nlohmann::json creds = credentials();
    creds["sf"].update(c.change);
    write_credentials(creds.dump());
    auto r = corbel({"fetch"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_THAT(r.err, HasSubstr(c.error));
  }
}

TEST_F(HostileProject, VisualizedGraphStaysInTheProjectForItsOwner) {
  // A link placed where the picture goes is replaced, never written through.
  stdfs::create_directories(project_ / ".data");
  stdfs::create_symlink(outside_ / "victim", project_ / ".data/graph.svg");
  auto r = corbel({"fetch", "--visualize"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_THAT(r.err, HasSubstr("Access graph visualized at \".data/graph.svg\""));
  EXPECT_EQ(read_text(outside_ / "victim"), "the runner's own file\n");
  struct stat st {};
  ASSERT_EQ(::lstat((project_ / ".data/graph.svg").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_THAT(read_text(project_ / ".data/graph.svg"), HasSubstr("<svg"));
}

TEST_F(HostileProject, ReadingTheConfigKeepsItsOwnerAndMode) {
  const stdfs::path config = project_ / "corbel_config.yaml";
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  // Another user's file, without a project_id: the one made up is stored, owner and mode kept.
  ASSERT_EQ(::chown(config.c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chmod(config.c_str(), 0664), 0);
  auto r = corbel({"plan", "-f"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  struct stat st {};
  ASSERT_EQ(::stat(config.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 65534u);
  EXPECT_EQ(st.st_mode & 07777, 0664u);
  EXPECT_THAT(read_text(config), HasSubstr("project_id: "));

  // A read-only configuration of a user that may not replace it is left as it is, said once.
  write_empty_project();
  const std::string text = read_text(config);
  ASSERT_EQ(::chmod(config.c_str(), 0444), 0);
  ASSERT_EQ(::chmod(project_.path().c_str(), 0555), 0);
  if (!stdfs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "needs setpriv as root";
  test::RunOptions options;
  options.cwd = project_.path();
  options.env["HOME"] = home_.path().string();
  ASSERT_EQ(::chmod(home_.path().c_str(), 0777), 0);
  auto unprivileged = test::run_process(
      "/usr/bin/setpriv",
      {"--reuid=65534", "--regid=65534", "--clear-groups", CORBEL_BINARY, "plan"}, options);
  ::chmod(project_.path().c_str(), 0755);
  EXPECT_EQ(read_text(config), text);
  const std::string said = "corbel_config.yaml is left as it is";
  const auto first = unprivileged.err.find(said);
  EXPECT_NE(first, std::string::npos) << unprivileged.err;
  EXPECT_EQ(unprivileged.err.find(said, first + 1), std::string::npos) << unprivileged.err;
}

}  // namespace
}  // namespace corbel
