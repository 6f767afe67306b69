// Names a Snowflake account may hold, through the built binary: roles and users whose names hold
// terminal sequences, a bell and line feeds; a database "dot.db" whose future grant SHOW FUTURE
// GRANTS lists with its names bare; database "a.b" with schema "c" beside database "a" with
// schema "b.c". `fetch` exits 0, `bootstrap` then `plan` finds no change, every output shows the
// names escaped, and an edit of each applies and converges.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/odd_names_account.hpp"
#include "e2e/snowflake_project.hpp"
#include "support/test_support.hpp"

namespace corbel::platform_names {

using ::testing::HasSubstr;
using ::testing::Not;

using namespace test::odd_names;

class PlatformNames : public test::SnowflakeProject {
 protected:
  void SetUp() override {
    test::SnowflakeProject::SetUp();
    fake_.set_account(with_odd_names(small_account()));
    fake_.set_strict_statements(true);
    fake_.set_bare_future_grant_names(true);
  }

  test::ProcessResult run(std::vector<std::string> args) {
    return corbel(std::move(args), {{"NO_COLOR", "1"}});
  }

  // fetch (exit 0), bootstrap, then a plan without changes.
  void fetch_and_bootstrap() {
    auto r = run({"fetch"});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_THAT(r.err, Not(HasSubstr("is not a fetched asset"))) << r.err;
    expect_escaped(r);
    bootstrap_to_no_change([this](std::vector<std::string> args) { return run(std::move(args)); });
  }

  // The plan shows `shown`, the apply sends it, and a fresh fetch finds nothing left to do.
  void expect_converges(const std::string& shown) {
    auto r = run({"plan"});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_THAT(r.out, HasSubstr(shown)) << r.out;
    expect_escaped(r);
    r = run({"apply"});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_THAT(r.out, HasSubstr(shown)) << r.out;
    expect_escaped(r);
    r = run({"plan", "-f"});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_THAT(r.out, HasSubstr("No changes found")) << r.out << r.err;
    EXPECT_THAT(r.err, Not(HasSubstr("is not a fetched asset"))) << r.err;
    expect_escaped(r);
  }

  // Adds one item to the `policies` of an asset file, which may hold none yet.
  void add_policy(const std::string& path, const std::string& entry) const {
    std::string text = "\n" + read(path);
    const std::string empty = "\npolicies: []\n";
    if (const auto at = text.find(empty); at != std::string::npos)
      text.erase(at + 1, empty.size() - 1);
    const std::string list = "\npolicies:\n";
    if (const auto at = text.find(list); at != std::string::npos) {
      text.insert(at + list.size(), entry);
    } else {
      text += "policies:\n" + entry;
    }
    write(path, text.substr(1));
  }
};

TEST_F(PlatformNames, BootstrappedFilesReadBackAndHoldTheNamesEscaped) {
  fetch_and_bootstrap();
  const std::string groups = read("groups/groups.yaml");
  EXPECT_THAT(groups, HasSubstr("sf::EVILROLE\\x1b]0;title\\x07\\x1b[2K")) << groups;
  EXPECT_THAT(groups, HasSubstr(kLineRoleInFile)) << groups;
  EXPECT_EQ(groups.find('\x1b'), std::string::npos);
  EXPECT_THAT(read(kEvilUserFile), HasSubstr("sf: \"EVIL\\x1b[8mUSER\""));
  EXPECT_THAT(read("users/line@example.com.yaml"), HasSubstr("sf: \"LF\\nMEMBER\""));
  for (const auto& entry : std::filesystem::directory_iterator(project_ / "users")) {
    const std::string name = entry.path().filename().string();
    EXPECT_EQ(name.find_first_of("\n\x1b\x07"), std::string::npos) << name;
  }
  // The bare future grant name is read on dot.db's schema; the two dotted schemas keep their own
  // grants.
  EXPECT_THAT(read(kPlainSchemaFile), HasSubstr("default policies:\n  - path: /*"));
  EXPECT_THAT(read(kDottedDatabaseSchemaFile), HasSubstr("sf::LINE\\nFEED"));
  EXPECT_THAT(read(kDottedSchemaFile), Not(HasSubstr("LINE")));
  // diff shows the names escaped.
  auto diff = run({"diff"});
  EXPECT_EQ(diff.exit_code, 0) << diff.err;
  expect_escaped(diff);
}

TEST_F(PlatformNames, AMembershipOfARoleWithALineFeedConverges) {
  fetch_and_bootstrap();
  edit(kEvilUserFile, "member of:\n", "member of:\n  - \"" + kLineRoleInFile + "\"\n");
  expect_converges("GRANT ROLE \"LINE\\nFEED\" TO USER \"" + kEvilUserShown + "\";");
}

TEST_F(PlatformNames, AGrantToARoleWithTerminalSequencesConverges) {
  fetch_and_bootstrap();
  add_policy(kDottedSchemaFile,
             "  - {groups: [\"" + kEvilRoleInFile + "\"], privileges: [USAGE]}\n");
  expect_converges("GRANT USAGE ON SCHEMA \"a\".\"b.c\" TO ROLE \"" + kEvilRoleShown + "\"\n");
  // The schema of the other reading keeps only its own grants.
  EXPECT_THAT(read(kDottedDatabaseSchemaFile), Not(HasSubstr("EVILROLE")));
}

TEST_F(PlatformNames, AFutureGrantInTheDottedDatabaseConverges) {
  fetch_and_bootstrap();
  edit(kPlainSchemaFile, "default policies:\n",
       "default policies:\n  - path: /*\n    target type: TABLE\n    connector-managed: true\n"
       "    groups: [sf::ANALYST]\n    privileges: [SELECT]\n");
  expect_converges(
      "GRANT SELECT ON FUTURE TABLEs IN SCHEMA \"dot.db\".\"PLAIN\" TO ROLE \"ANALYST\"");
}

}  // namespace corbel::platform_names
