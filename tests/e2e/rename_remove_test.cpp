// `corbel rename` and `corbel remove` through the built binary on a fetched project: the
// announcement, the edited files and "Success"; the errors before a fetch and without a project.
// On a bootstrapped project, renaming or removing a group that holds grants applies cleanly and
// leaves no drift.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/report_texts.hpp"
#include "e2e/snowflake_project.hpp"

namespace corbel {
namespace {

using test::kNoDrift;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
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
            "configuration files\nSuccess\n  changed users/alice.yaml\n"
            "  changed assets/sf/SALES.yaml\n");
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
            "Success\n  changed groups/groups.yaml\n  changed assets/sf/SALES.yaml\n");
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

// READER holds the grants on SALES and is held by ANALYST. Dropping a role takes its grants and
// memberships with it, so the apply that drops it sends no revoke naming it (the platform would
// refuse one: the role no longer exists) and ends without a failed change.
class RenameRemoveApplied : public test::SnowflakeProject {
 protected:
  void bootstrap() {
    auto run = corbel({"fetch"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    run = corbel({"bootstrap", "-n"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
  }

  // The statements the fake received that name the role READER.
  std::vector<std::string> statements_naming_reader() const {
    std::vector<std::string> out;
    for (const auto& s : fake_.statements()) {
      if (s.find("\"READER\"") != std::string::npos) out.push_back(s);
    }
    return out;
  }

  // Applies, then checks that nothing was refused and that a new fetch finds no drift.
  void apply_cleanly() {
    fake_.reset_records();
    auto run = corbel({"apply", "-n"}, {{"NO_COLOR", "1"}});
    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
    EXPECT_THAT(run.out, HasSubstr(" successful queries\n0 failed queries\n")) << run.out;
    EXPECT_THAT(fake_.rejected_statements(), IsEmpty());
    EXPECT_EQ(statements_naming_reader(),
              (std::vector<std::string>{// Sent without the comment that the plan shows after it.
                                        "GRANT OWNERSHIP ON ROLE \"READER\" TO \"CORBEL_ADMIN\";",
                                        "DROP ROLE \"READER\";"}));
    run = corbel({"diff", "-f"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_THAT(run.out, EndsWith(kNoDrift));
  }
};

TEST_F(RenameRemoveApplied, RenameAGroupThatHoldsGrants) {
  bootstrap();
  auto run = corbel({"rename", "group", "sf::READER", "sf::READERS"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  run = corbel({"plan"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_THAT(run.out, Not(HasSubstr("FROM ROLE \"READER\"")));
  EXPECT_THAT(run.out, Not(HasSubstr("REVOKE ROLE \"READER\"")));
  EXPECT_THAT(run.out, HasSubstr("  GRANT SELECT ON TABLE \"SALES\".\"PUBLIC\".\"ORDERS\" TO ROLE "
                                 "\"READERS\"\n"));
  apply_cleanly();
  const auto account = fake_.account();
  EXPECT_EQ(account.roles, (std::vector<std::string>{"ANALYST", "READERS"}));
  EXPECT_EQ(account.role_grants,
            (std::vector<test::FakeAccount::RoleGrant>{{"ANALYST", "USER", "ALICE"},
                                                       {"READERS", "ROLE", "ANALYST"}}));
}

TEST_F(RenameRemoveApplied, RemoveAGroupThatHoldsGrants) {
  bootstrap();
  auto run = corbel({"remove", "group", "sf::READER"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  apply_cleanly();
  const auto account = fake_.account();
  EXPECT_EQ(account.roles, std::vector<std::string>{"ANALYST"});
  EXPECT_THAT(account.grants, IsEmpty());
}

}  // namespace
}  // namespace corbel
