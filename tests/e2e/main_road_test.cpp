// The main road through the built binary against the loopback Snowflake fake: fetch, bootstrap,
// no drift, edits of the YAML files as a user makes them, the diff and plan of exactly those
// edits, an apply that sends exactly those statements, and no drift afterwards.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "e2e/report_texts.hpp"
#include "e2e/snowflake_project.hpp"

namespace corbel {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAreArray;

using test::kNoDrift;
using test::kPlanHint;
using test::no_changes_section;

class MainRoad : public test::SnowflakeProject {
 protected:
  // The change statements the fake received (reads left out).
  std::vector<std::string> changes() const {
    std::vector<std::string> out;
    for (const auto& s : fake_.statements()) {
      for (const char* word : {"GRANT ", "REVOKE ", "CREATE ROLE", "DROP ROLE"}) {
        if (s.rfind(word, 0) == 0) {
          out.push_back(s);
          break;
        }
      }
    }
    return out;
  }
};

TEST_F(MainRoad, FetchBootstrapEditPlanApplyAndNoDrift) {
  auto run = corbel({"fetch"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  run = corbel({"bootstrap", "-n"}, {{"NO_COLOR", "1"}});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr("\nSuccessfully bootstrapped your environment! 🎉🎉\n"));
  EXPECT_TRUE(std::filesystem::exists(project_.path() / ".schema/config.json"));

  run = corbel({"diff"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_THAT(run.out, ::testing::EndsWith(kNoDrift));
  run = corbel({"plan"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, kPlanHint + "No changes found\n");

  // Without --overwrite a second bootstrap changes nothing.
  const std::string groups_before = read("groups/groups.yaml");
  run = corbel({"bootstrap", "-n"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_THAT(run.err, HasSubstr("groups/groups.yaml already exists; run `corbel bootstrap "
                                 "--overwrite` to overwrite the existing configuration"));
  EXPECT_EQ(read("groups/groups.yaml"), groups_before);

  // The edits: a new group WRITER; ALICE leaves ANALYST and joins WRITER; READER may also insert
  // into ORDERS; READER no longer uses the database.
  const std::string orders =
      "assets/sf/SALES (DATABASE)/PUBLIC (SCHEMA)/ORDERS (TABLE)/ORDERS (TABLE).yaml";
  const std::string sales = "assets/sf/SALES (DATABASE)/SALES (DATABASE).yaml";
  write("groups/groups.yaml", groups_before + "- name: sf::WRITER\n");
  edit("users/alice@example.com.yaml", "  - sf::ANALYST\n", "  - sf::WRITER\n");
  edit(orders, "      - SELECT\n", "      - INSERT\n      - SELECT\n");
  const std::string sales_text = read(sales);
  write(sales, sales_text.substr(0, sales_text.find("policies:")));

  run = corbel({"diff"}, {{"NO_COLOR", "1"}});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr("\nUSERS\n──────────────────\n"
                                 "~ user: alice@example.com\n  groups:\n"
                                 "    + sf::WRITER\n    - sf::ANALYST\n\n"));
  EXPECT_THAT(run.out, HasSubstr("\nGROUPS\n──────────────────\n+ group: sf::WRITER\n\n"));
  EXPECT_THAT(run.out, HasSubstr("asset: sf::SALES/PUBLIC/ORDERS (TABLE)\n"));
  EXPECT_THAT(run.out, HasSubstr("asset: sf::SALES (DATABASE)\n"));
  EXPECT_THAT(run.out, HasSubstr(no_changes_section("DEFAULT POLICIES")));

  run = corbel({"plan"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::vector<std::string> expected = {
      "CREATE ROLE \"WRITER\";",
      "GRANT ROLE \"WRITER\" TO USER \"ALICE\";",
      "REVOKE ROLE \"ANALYST\" FROM USER \"ALICE\";",
      "GRANT INSERT ON TABLE \"SALES\".\"PUBLIC\".\"ORDERS\" TO ROLE \"READER\"",
      "REVOKE ALL ON DATABASE \"SALES\" FROM ROLE \"READER\"",
  };
  for (const auto& statement : expected) {
    EXPECT_THAT(run.out, HasSubstr("  " + statement + "\n")) << run.out;
  }

  fake_.reset_records();
  run = corbel({"apply", "-n"});
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  // Exactly the planned statements, as planned.
  EXPECT_THAT(changes(), UnorderedElementsAreArray(expected));
  EXPECT_THAT(run.out, ::testing::EndsWith(kNoDrift + test::kPrivilegeLagLine));

  // A new fetch agrees, and a second apply sends nothing.
  run = corbel({"diff", "-f"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_THAT(run.out, ::testing::EndsWith(kNoDrift));
  fake_.reset_records();
  run = corbel({"apply"});
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_THAT(changes(), IsEmpty());
}

}  // namespace
}  // namespace corbel
