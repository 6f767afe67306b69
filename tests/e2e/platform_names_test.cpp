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

#include "e2e/snowflake_project.hpp"
#include "support/test_support.hpp"

namespace corbel::platform_names {

using test::FakeAccount;
using ::testing::HasSubstr;
using ::testing::Not;

const std::string kEvilRole = "EVILROLE\x1b]0;title\x07\x1b[2K";
const std::string kLineRole = "LINE\nFEED";
const std::string kEvilUser = "EVIL\x1b[8mUSER";
const std::string kLineUser = "LF\nMEMBER";

// As the files write them (YAML escapes) and as the outputs show them.
const std::string kEvilRoleInFile = "sf::EVILROLE\\e]0;title\\a\\e[2K";
const std::string kLineRoleInFile = "sf::LINE\\nFEED";
const std::string kEvilRoleShown = "EVILROLE\\u{1b}]0;title\\u{7}\\u{1b}[2K";
const std::string kEvilUserShown = "EVIL\\u{1b}[8mUSER";

const std::string kPlainSchemaFile =
    "assets/sf/dot.db (DATABASE)/PLAIN (SCHEMA)/PLAIN (SCHEMA).yaml";
const std::string kDottedDatabaseSchemaFile = "assets/sf/a.b (DATABASE)/c (SCHEMA)/c (SCHEMA).yaml";
const std::string kDottedSchemaFile = "assets/sf/a (DATABASE)/b.c (SCHEMA)/b.c (SCHEMA).yaml";
const std::string kEvilUserFile = "users/evil@example.com.yaml";

class PlatformNames : public test::SnowflakeProject {
 protected:
  static FakeAccount account() {
    FakeAccount a = small_account();
    a.users.push_back({kEvilUser, "Evil", "User", "evil@example.com", "EVIL", "Evil", false});
    a.users.push_back({kLineUser, "Line", "User", "line@example.com", "LF", "Line", false});
    a.roles.insert(a.roles.end(), {kEvilRole, kLineRole, "CORBEL_ADMIN"});
    a.role_grants.insert(a.role_grants.end(), {{kEvilRole, "USER", kEvilUser},
                                               {kLineRole, "USER", kLineUser},
                                               {"READER", "ROLE", kEvilRole}});
    a.databases.insert(a.databases.end(), {"dot.db", "a.b", "a"});
    a.schemas.insert(a.schemas.end(), {{"dot.db", "PLAIN"}, {"a.b", "c"}, {"a", "b.c"}});
    a.objects.insert(a.objects.end(), {{"dot.db", "PLAIN", "T", "TABLE"},
                                       {"a.b", "c", "T", "TABLE"},
                                       {"a", "b.c", "T", "TABLE"}});
    a.grants.insert(a.grants.end(), {{"USAGE", "DATABASE", "dot.db", "", "dot.db", "READER"},
                                     {"USAGE", "SCHEMA", "dot.db", "", "PLAIN", "READER"},
                                     {"USAGE", "DATABASE", "a.b", "", "a.b", kLineRole},
                                     {"USAGE", "SCHEMA", "a.b", "", "c", kLineRole},
                                     {"SELECT", "TABLE", "a.b", "c", "T", kLineRole},
                                     {"USAGE", "DATABASE", "a", "", "a", "ANALYST"}});
    a.future_grants = {{"dot.db", "PLAIN", "SELECT", "TABLE", "READER"}};
    return a;
  }

  void SetUp() override {
    test::SnowflakeProject::SetUp();
    fake_.set_account(account());
    fake_.set_strict_statements(true);
    fake_.set_bare_future_grant_names(true);
  }

  test::ProcessResult run(std::vector<std::string> args) {
    return corbel(std::move(args), {{"NO_COLOR", "1"}});
  }

  // No terminal sequence, bell or line of a name reaches an output.
  static void expect_escaped(const test::ProcessResult& r) {
    for (const std::string* stream : {&r.out, &r.err}) {
      EXPECT_EQ(stream->find('\x1b'), std::string::npos) << *stream;
      EXPECT_EQ(stream->find('\x07'), std::string::npos) << *stream;
      EXPECT_THAT(*stream, Not(HasSubstr("\nFEED"))) << *stream;
      EXPECT_THAT(*stream, Not(HasSubstr("\nMEMBER"))) << *stream;
    }
  }

  // fetch (exit 0), bootstrap, then a plan without changes.
  void fetch_and_bootstrap() {
    auto r = run({"fetch"});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_THAT(r.err, Not(HasSubstr("is not a fetched asset"))) << r.err;
    expect_escaped(r);
    r = run({"bootstrap", "-n"});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    expect_escaped(r);
    r = run({"plan"});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_THAT(r.out, HasSubstr("No changes found")) << r.out << r.err;
    expect_escaped(r);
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
