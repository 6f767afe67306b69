#pragma once
// A Snowflake account holding names a real one may hold: roles and users whose names hold
// terminal sequences, a bell and line feeds; a database "dot.db" with a future grant in its schema
// PLAIN; database "a.b" with schema "c" beside database "a" with schema "b.c". With the names as
// the project files write them and as the outputs show them.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "e2e/snowflake_project.hpp"
#include "support/test_support.hpp"

namespace corbel::test::odd_names {

inline const std::string kEvilRole = "EVILROLE\x1b]0;title\x07\x1b[2K";
inline const std::string kLineRole = "LINE\nFEED";
inline const std::string kEvilUser = "EVIL\x1b[8mUSER";
inline const std::string kLineUser = "LF\nMEMBER";

inline const std::string kEvilRoleInFile = "sf::EVILROLE\\e]0;title\\a\\e[2K";
inline const std::string kLineRoleInFile = "sf::LINE\\nFEED";
inline const std::string kEvilRoleShown = "EVILROLE\\u{1b}]0;title\\u{7}\\u{1b}[2K";
inline const std::string kEvilUserShown = "EVIL\\u{1b}[8mUSER";

inline const std::string kPlainSchemaFile =
    "assets/sf/dot.db (DATABASE)/PLAIN (SCHEMA)/PLAIN (SCHEMA).yaml";
inline const std::string kDottedDatabaseSchemaFile =
    "assets/sf/a.b (DATABASE)/c (SCHEMA)/c (SCHEMA).yaml";
inline const std::string kDottedSchemaFile =
    "assets/sf/a (DATABASE)/b.c (SCHEMA)/b.c (SCHEMA).yaml";
inline const std::string kEvilUserFile = "users/evil@example.com.yaml";

// `a` (the small account of SnowflakeProject) with the odd names: READER holds the role of terminal
// sequences, which the user of terminal sequences holds; the line-feed role is granted to the
// user of a line-feed name and may read "a.b"."c"; READER may use dot.db and has its future
// grant there.
inline FakeAccount with_odd_names(FakeAccount a) {
  a.users.push_back({kEvilUser, "Evil", "User", "evil@example.com", "EVIL", "Evil", false});
  a.users.push_back({kLineUser, "Line", "User", "line@example.com", "LF", "Line", false});
  a.roles.insert(a.roles.end(), {kEvilRole, kLineRole, "CORBEL_ADMIN"});
  a.role_grants.insert(a.role_grants.end(), {{kEvilRole, "USER", kEvilUser},
                                             {kLineRole, "USER", kLineUser},
                                             {"READER", "ROLE", kEvilRole}});
  a.databases.insert(a.databases.end(), {"dot.db", "a.b", "a"});
  a.schemas.insert(a.schemas.end(), {{"dot.db", "PLAIN"}, {"a.b", "c"}, {"a", "b.c"}});
  a.objects.insert(
      a.objects.end(),
      {{"dot.db", "PLAIN", "T", "TABLE"}, {"a.b", "c", "T", "TABLE"}, {"a", "b.c", "T", "TABLE"}});
  a.grants.insert(a.grants.end(), {{"USAGE", "DATABASE", "dot.db", "", "dot.db", "READER"},
                                   {"USAGE", "SCHEMA", "dot.db", "", "PLAIN", "READER"},
                                   {"USAGE", "DATABASE", "a.b", "", "a.b", kLineRole},
                                   {"USAGE", "SCHEMA", "a.b", "", "c", kLineRole},
                                   {"SELECT", "TABLE", "a.b", "c", "T", kLineRole},
                                   {"USAGE", "DATABASE", "a", "", "a", "ANALYST"}});
  a.future_grants = {{"dot.db", "PLAIN", "SELECT", "TABLE", "READER"}};
  return a;
}

// No terminal sequence or bell reaches an output, nor a line of one of the names (the line-feed
// names' second lines, and `more`).
inline void expect_escaped(const ProcessResult& r, std::initializer_list<const char*> more = {}) {
  for (const std::string* stream : {&r.out, &r.err}) {
    EXPECT_EQ(stream->find('\x1b'), std::string::npos) << *stream;
    EXPECT_EQ(stream->find('\x07'), std::string::npos) << *stream;
    EXPECT_THAT(*stream, ::testing::Not(::testing::HasSubstr("\nFEED"))) << *stream;
    EXPECT_THAT(*stream, ::testing::Not(::testing::HasSubstr("\nMEMBER"))) << *stream;
    for (const char* line : more) {
      EXPECT_THAT(*stream, ::testing::Not(::testing::HasSubstr(line))) << *stream;
    }
  }
}

// `bootstrap -n`, then a plan that finds no change, each output escaped as above.
inline void bootstrap_to_no_change(
    const std::function<ProcessResult(std::vector<std::string>)>& run,
    std::initializer_list<const char*> more = {}) {
  auto r = run({"bootstrap", "-n"});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  expect_escaped(r, more);
  r = run({"plan"});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_THAT(r.out, ::testing::HasSubstr("No changes found")) << r.out << r.err;
  expect_escaped(r, more);
}

}  // namespace corbel::test::odd_names
