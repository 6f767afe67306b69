// `corbel rename` and `corbel remove` through the built binary on a fetched project: the
// announcement, the edited files and "Success"; the errors before a fetch and without a project.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "e2e/snowflake_project.hpp"

namespace corbel {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

class RenameRemove : public test::SnowflakeProject {
 protected:
  void write_files() const {
    write_matching_groups_and_users();
    write("assets/sf/SALES.yaml",
          "identifier: {name: SALES, asset type: DATABASE, connector: sf, id: x}\n"
          "policies:\n  - {groups: [sf::READER], users: [alice@example.com], "
          "privileges: [USAGE]}\n");
  }
};

TEST_F(RenameRemove, RenameAUserEverywhere) {
  ASSERT_EQ(corbel({"fetch"}).exit_code, 0);
  write_files();
  auto run = corbel({"rename", "user", "alice@example.com", "alice"}, {{"NO_COLOR", "1"}});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out,
            "updating references from user `alice@example.com` to `alice` in your project "
            "configuration files\nSuccess\n");
  EXPECT_THAT(read("users/alice.yaml"), HasSubstr("name: alice\n"));
  EXPECT_THAT(read("assets/sf/SALES.yaml"), HasSubstr("alice"));
  EXPECT_THAT(read("assets/sf/SALES.yaml"), Not(HasSubstr("alice@example.com")));
}

TEST_F(RenameRemove, RemoveAGroupEverywhere) {
  ASSERT_EQ(corbel({"fetch"}).exit_code, 0);
  write_files();
  auto run = corbel({"remove", "group", "sf::READER"}, {{"NO_COLOR", "1"}});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out,
            "Removing references to group sf::READER from your project configuration files\n"
            "Success\n");
  EXPECT_THAT(read("groups/groups.yaml"), Not(HasSubstr("READER")));
  EXPECT_THAT(read("assets/sf/SALES.yaml"), Not(HasSubstr("READER")));
  EXPECT_THAT(read("assets/sf/SALES.yaml"), HasSubstr("alice@example.com"));
}

TEST_F(RenameRemove, BeforeAFetchNothingChanges) {
  write_files();
  const std::string groups = read("groups/groups.yaml");
  auto run = corbel({"remove", "group", "sf::READER"}, {{"NO_COLOR", "1"}});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out,
            "Removing references to group sf::READER from your project configuration files\n");
  EXPECT_THAT(run.err,
              HasSubstr("unable to find an existing access graph; try running `corbel fetch`"));
  EXPECT_EQ(read("groups/groups.yaml"), groups);
}

TEST_F(RenameRemove, WithoutCredentialsNothingIsAnnounced) {
  std::filesystem::remove(credentials_path());
  auto run = corbel({"rename", "group", "a", "b"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, "");
  // In a project directory the missing file is named, not the project.
  EXPECT_THAT(run.err, HasSubstr("unable to find " + credentials_path().string() +
                                 " - you can set this up by running `corbel new`"));
}

}  // namespace
}  // namespace corbel
