/*
 * Checks how a user id is read from a file, or created there when the file is missing, and how an
 * invocation record is built around it. Cases that need real files lay them out in a temporary
 * directory. Failures are compared through error_chain, which lists the messages of an exception
 * and its causes, outermost first. The record tests write a known id beforehand, so
 * Invocation::create takes the read path and user_id is predictable.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>
#include <string>

#include "cli/usage_stats/invocation.hpp"
#include "common/error.hpp"
#include "common/time.hpp"
#include "support/test_support.hpp"

namespace corbel::cli::usage_stats {
namespace {

// The third group must start with 4 (the UUID version) and the fourth with 8, 9, a or b (the
// variant). Upper-case digits do not match.
const std::regex kUuidV4("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");

TEST(UserIdFile, MissingFileAndDirectoryAreCreatedWithANewId) {
  test::TempDir home;
  const auto path = home / ".corbel/uid";
  const std::string id = read_or_create_user_id(path);
  EXPECT_TRUE(std::regex_match(id, kUuidV4)) << id;
  // The file holds the id alone: since reading does not trim, a trailing newline would become part
  // of the id on the next run.
  EXPECT_EQ(test::read_text(path), id);
  struct stat st {};
  ASSERT_EQ(::stat((home / ".corbel").c_str(), &st), 0);
  // The mask drops the file-type bits that st_mode also carries. Only the owner has access; mode
  // 0777 under a umask of 022 would give 0755 and fail here.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // Later runs reuse it.
  EXPECT_EQ(read_or_create_user_id(path), id);
}

TEST(UserIdFile, ContentIsTakenAsReadWithoutTrimming) {
  test::TempDir home;
  // An existing empty file yields an empty id, not a new one. The last entry is a two-byte UTF-8
  // character.
  for (const std::string content : {"abc\n", "  spaced  ", "", "caf\xC3\xA9"}) {
    test::write_text(home / "uid", content);
    EXPECT_EQ(read_or_create_user_id(home / "uid"), content);
  }
}

TEST(UserIdFile, UnreadableFileFails) {
  test::TempDir home;
  test::write_text(home / "bad/uid", "\xFF\xFE not utf-8");
  // A directory sits where the file should be, so the path exists but has no content to read.
  std::filesystem::create_directories(home / "dir/uid");
  for (const auto& path : {home / "bad/uid", home / "dir/uid"}) {
    try {
      read_or_create_user_id(path);
      ADD_FAILURE() << path;
    } catch (const std::exception& e) {
      EXPECT_EQ(error_chain(e), std::vector<std::string>{"Failed to read user id file."}) << path;
    }
  }
  // A bad file is never replaced.
  EXPECT_EQ(test::read_text(home / "bad/uid"), "\xFF\xFE not utf-8");
}

TEST(UserIdFile, DirectoryThatCannotBeCreatedFailsWithContext) {
  test::TempDir home;
  test::write_text(home / "plain-file", "x");
  try {
    read_or_create_user_id(home / "plain-file/sub/uid");
    FAIL();
  } catch (const std::exception& e) {
    auto chain = error_chain(e);
    ASSERT_EQ(chain.size(), 2u);
    EXPECT_EQ(chain[0], "Getting user id");
    // The system's own wording can vary, so only the fixed part is matched.
    EXPECT_NE(chain[1].find("os error"), std::string::npos) << chain[1];
  }
}

TEST(UserIdFile, FileThatCannotBeWrittenFails) {
  // Nobody, not even root, can create files directly in /proc.
  try {
    read_or_create_user_id("/proc/corbel-test-uid");
    FAIL();
  } catch (const std::exception& e) {
    EXPECT_EQ(error_chain(e).front(), "Writing user id file failed.");
  }
}

TEST(InvocationRecord, FieldsComeFromTheConfigurationTheBuildAndTheClock) {
  test::TempDir home;
  test::write_text(home / "uid", "the-id");
  auto config = core::project::CorbelConfig::new_config();
  config.project_id = "proj-42";
  auto invocation = Invocation::create(InvokedDiff{true}, config, home / "uid");
  EXPECT_EQ(invocation.user_id, "the-id");
  EXPECT_EQ(invocation.project_id, "proj-42");
  EXPECT_EQ(invocation.corbel_version, "0.1.0");
  EXPECT_EQ(invocation.schema_version, "0.0.1");
  EXPECT_EQ(invocation.platform, Platform::Linux);
  EXPECT_EQ(invocation.environment, build_environment());
  EXPECT_EQ(invocation.event, UsageEvent(InvokedDiff{true}));
  EXPECT_TRUE(datetime::is_rfc3339_datetime(invocation.created)) << invocation.created;

  // Without a configuration the project id stays unset, while the user id file is still passed.
  auto without = Invocation::create(InvokedDev{}, std::nullopt, home / "uid");
  EXPECT_EQ(without.project_id, std::nullopt);
}

TEST(InvocationRecord, NamesOfTheEnumerations) {
  EXPECT_EQ(platform_name(Platform::Windows), "windows");
  EXPECT_EQ(platform_name(Platform::Linux), "linux");
  EXPECT_EQ(platform_name(Platform::Mac), "mac");
  EXPECT_EQ(platform_name(Platform::Unknown), "unknown");
  EXPECT_EQ(environment_name(RuntimeEnvironment::Prod), "prod");
  EXPECT_EQ(environment_name(RuntimeEnvironment::Dev), "dev");
  EXPECT_EQ(environment_name(RuntimeEnvironment::Test), "test");
}

}  // namespace
}  // namespace corbel::cli::usage_stats
