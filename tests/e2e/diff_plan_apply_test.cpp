// `corbel diff`, `plan` and `apply` through the built binary against the loopback Snowflake fake:
// the messages before a fetch and outside a project, no drift on files that match the account, and
// one edit of an asset file planned, applied and gone from the next diff.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/report_texts.hpp"
#include "e2e/snowflake_project.hpp"

namespace corbel {
namespace {

using ::testing::HasSubstr;

using test::kDiffHint;
using test::kNoDrift;
using test::kPlanHint;

class DiffPlanApply : public test::SnowflakeProject {
 protected:
  // Project files that say what the fake account holds.
  void write_matching_files() const {
    write_matching_groups_and_users();
    write("assets/sf/SALES.yaml",
          "identifier: {name: SALES, asset type: DATABASE, connector: sf, id: x}\n"
          "policies:\n  - {groups: [sf::READER], privileges: [USAGE]}\n");
    write("assets/sf/SALES/PUBLIC/ORDERS.yaml",
          "identifier: {name: SALES/PUBLIC/ORDERS, asset type: TABLE, connector: sf, id: x}\n"
          "policies:\n  - {groups: [sf::READER], privileges: [SELECT]}\n");
  }

  std::vector<std::string> statements_with(const std::string& word) const {
    std::vector<std::string> found;
    for (const auto& s : fake_.statements()) {
      if (s.find(word) != std::string::npos) found.push_back(s);
    }
    return found;
  }
};

TEST_F(DiffPlanApply, BeforeAnyFetchTheHintIsFollowedByTheGraphError) {
  write_matching_files();
  auto diff = corbel({"diff"});
  EXPECT_EQ(diff.exit_code, 1);
  EXPECT_EQ(diff.out, kDiffHint);
  EXPECT_THAT(diff.err,
              HasSubstr("unable to find an existing access graph; try running `corbel fetch`"));

  auto plan = corbel({"plan"});
  EXPECT_EQ(plan.exit_code, 1);
  EXPECT_EQ(plan.out, kPlanHint);
  EXPECT_THAT(plan.err,
              HasSubstr("unable to find an existing access graph; try running `corbel fetch`"));
}

TEST_F(DiffPlanApply, WithoutCredentialsTheProjectCannotBeFound) {
  std::filesystem::remove(credentials_path());
  for (const std::string command : {"diff", "plan"}) {
    auto run = corbel({command});
    EXPECT_EQ(run.exit_code, 1) << command;
    EXPECT_THAT(run.err, HasSubstr("unable to find corbel_config.yaml - make sure you are in a "
                                   "Corbel project directory, or create a new project by running "
                                   "`corbel new`"))
        << command;
  }
}

TEST_F(DiffPlanApply, AnEditIsPlannedAppliedAndThenGone) {
  ASSERT_EQ(corbel({"fetch"}).exit_code, 0);
  write_matching_files();

  auto diff = corbel({"diff"});
  ASSERT_EQ(diff.exit_code, 0) << diff.err;
  EXPECT_EQ(diff.out, kDiffHint + kNoDrift);
  auto plan = corbel({"plan"});
  ASSERT_EQ(plan.exit_code, 0) << plan.err;
  EXPECT_EQ(plan.out, kPlanHint + "No changes found\n");

  // READER no longer uses the database.
  write("assets/sf/SALES.yaml",
        "identifier: {name: SALES, asset type: DATABASE, connector: sf, id: x}\n");
  diff = corbel({"diff"});
  ASSERT_EQ(diff.exit_code, 0) << diff.err;
  EXPECT_THAT(diff.out, HasSubstr("\nPOLICIES\n──────────────────\n"
                                  "asset: sf::SALES (DATABASE)\n"
                                  "  - group: sf::READER\n"
                                  "    privileges:\n"
                                  "      - USAGE\n\n"));
  plan = corbel({"plan"});
  ASSERT_EQ(plan.exit_code, 0) << plan.err;
  EXPECT_EQ(plan.out,
            kPlanHint + "sf:\n  REVOKE ALL ON DATABASE \"SALES\" FROM ROLE \"READER\"\n\n\n\n");

  fake_.reset_records();
  auto apply = corbel({"apply", "-n"});
  ASSERT_EQ(apply.exit_code, 0) << apply.out << apply.err;
  EXPECT_EQ(statements_with("REVOKE"),
            std::vector<std::string>{"REVOKE ALL ON DATABASE \"SALES\" FROM ROLE \"READER\""});
  EXPECT_THAT(apply.out, ::testing::StartsWith("sf:\n1 successful queries\n0 failed queries\n\n"
                                               "Fetching updated state\n"));
  // The refetch's own lines come before the report of what is left.
  EXPECT_THAT(apply.out, ::testing::EndsWith(kNoDrift));

  // Nothing is left to do.
  fake_.reset_records();
  apply = corbel({"apply"});
  ASSERT_EQ(apply.exit_code, 0) << apply.out << apply.err;
  EXPECT_THAT(statements_with("REVOKE"), ::testing::IsEmpty());
  EXPECT_THAT(statements_with("GRANT "), ::testing::IsEmpty());
}

TEST_F(DiffPlanApply, AFailedStatementMakesTheApplyFail) {
  ASSERT_EQ(corbel({"fetch"}).exit_code, 0);
  write_matching_files();
  write("assets/sf/SALES.yaml",
        "identifier: {name: SALES, asset type: DATABASE, connector: sf, id: x}\n");
  fake_.answer_statements("REVOKE ALL ON DATABASE \"SALES\" FROM ROLE \"READER\"",
                          {422, R"({"code": "003001", "message": "Insufficient privileges"})"});
  auto apply = corbel({"apply", "-n"});
  EXPECT_EQ(apply.exit_code, 1) << apply.out;
  EXPECT_THAT(apply.out, HasSubstr("sf:\n"));
  EXPECT_THAT(apply.err, HasSubstr("1 change failed to apply (1 on sf)"));
}

}  // namespace
}  // namespace corbel
