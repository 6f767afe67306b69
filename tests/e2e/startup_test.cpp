// The built binary's start-up: exit statuses, where help and errors go, the configuration
// rewrite, the usage event's local effects and the logging switches.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/project_with_home.hpp"

namespace corbel {
namespace {

using test::read_text;
using test::write_text;

using Startup = test::ProjectWithHome;

TEST_F(Startup, NoArgumentsPrintsHelpOnStderrWithStatus2) {
  auto r = corbel({});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind("Corbel CLI: Open-source data access control for modern teams\n", 0), 0u)
      << r.err;
  EXPECT_NE(r.err.find("Usage: corbel [OPTIONS] <COMMAND>"), std::string::npos);
}

TEST_F(Startup, HelpGoesToStdoutWithStatus0) {
  auto r = corbel({"--help"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.out.find("Commands:"), std::string::npos);
  EXPECT_EQ(r.err, "");
}

// The guided questions need a person at a terminal: without one they end at once with an error
// rather than wait, and nothing is created.
TEST_F(Startup, GuidedCommandsWithoutATerminalEndWithAnError) {
  for (const char* command : {"new", "add"}) {
    auto r = corbel({command});
    EXPECT_EQ(r.exit_code, 1) << command;
    EXPECT_EQ(r.out, "") << command;
    EXPECT_EQ(r.err,
              "Error: this command asks its questions on a terminal, and standard input or output "
              "is not a terminal\n")
        << command;
  }
  EXPECT_FALSE(std::filesystem::exists(project_ / "corbel"));
}

TEST_F(Startup, EvenHelpStoresAMissingProjectIdAndNothingElse) {
  const auto path = project_ / "corbel_config.yaml";
  const std::string text =
      "# a comment\nversion: 0.0.1\nname: demo\nconnectors:\n  sf:\n    type: snowflake\n"
      "    include: 1e400\n";
  write_text(path, text);
  ::chmod(path.c_str(), 0600);
  EXPECT_EQ(corbel({"--help"}).exit_code, 0);
  const std::string stored = read_text(path);
  ASSERT_EQ(stored.rfind(text + "project_id: ", 0), 0u) << stored;
  EXPECT_EQ(stored.size(), text.size() + std::string("project_id: \n").size() + 36);
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  EXPECT_EQ(before.st_mode & 07777, 0600u);
  // The stored id stays from one run to the next, and the file is not written again.
  EXPECT_EQ(corbel({"--help"}).exit_code, 0);
  EXPECT_EQ(read_text(path), stored);
  struct stat after {};
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
}

TEST_F(Startup, UsageEventCreatesPrivateUserIdFile) {
  corbel({"dev"});
  auto uid_path = home_ / ".corbel/uid";
  ASSERT_TRUE(std::filesystem::exists(uid_path));
  EXPECT_EQ(read_text(uid_path).size(), 36u);
  struct stat st {};
  ASSERT_EQ(::stat((home_ / ".corbel").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  std::string first = read_text(uid_path);
  corbel({"dev"});
  EXPECT_EQ(read_text(uid_path), first);
}

TEST_F(Startup, OptOutSendsNothingAndLeavesNoUserId) {
  write_text(
      project_ / "corbel_config.yaml",
      "version: 0.0.1\nname: demo\nconnectors: {}\nallow_anonymous_usage_statistics: false\n");
  auto r = corbel({"dev"}, {{"CORBEL_LOG", "debug"}});
  EXPECT_EQ(r.out.find("Failed to publish usage."), std::string::npos) << r.out;
  EXPECT_FALSE(std::filesystem::exists(home_ / ".corbel/uid"));
}

TEST_F(Startup, LogLevelIsAppliedAfterTheUsageEvent) {
  // This build has no telemetry endpoint, so publication fails; the debug line shows only when
  // the environment filter is in force from the start.
  auto with_option = corbel({"-l", "debug", "dev"});
  EXPECT_EQ(with_option.exit_code, 1);
  EXPECT_EQ(with_option.err.find("Failed to publish usage."), std::string::npos);
  EXPECT_EQ(with_option.err.find("logging set up"), std::string::npos);
  EXPECT_NE(with_option.err.find("logging filter set to: debug"), std::string::npos);

  auto with_env = corbel({"dev"}, {{"CORBEL_LOG", "debug"}});
  EXPECT_NE(with_env.err.find("Failed to publish usage."), std::string::npos) << with_env.err;
  EXPECT_NE(with_env.err.find("logging set up"), std::string::npos);

  auto quiet = corbel({"dev"});
  EXPECT_EQ(quiet.out, "");
  EXPECT_EQ(quiet.err.find("logging"), std::string::npos) << quiet.err;
}

TEST_F(Startup, EnvironmentFilterOverridesLogLevelOption) {
  auto r = corbel({"dev", "-l", "debug"}, {{"CORBEL_LOG", "error"}});
  EXPECT_EQ(r.out.find("logging filter set to"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace corbel
