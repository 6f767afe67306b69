/*
 * Checks how fetched rows become model nodes: roles become groups, user rows become users, and
 * databases, schemas and objects become assets. Each test fills the fixture's rows, calls the
 * getter and compares the nodes by position. Groups and users also need the role grant map, which
 * has to be built after role_grants is filled. Links are stored on one side only: members name
 * their groups and children name their parent, while the opposite sets stay empty.
 */
#include "snowflake/model/raw_nodes.hpp"

#include <gtest/gtest.h>

#include "snowflake/model/model_test_support.hpp"

namespace corbel::snowflake::model {
namespace {

using core::model::UserIdentifier;
using fixtures::database_cual;
using fixtures::make_settings;
using fixtures::schema_cual;
using fixtures::table_cual;

class RawNodes : public ::testing::Test {
 protected:
  // Starts without rows and without an include filter. A new fixture is made for each test, so
  // rows do not carry over.
  FetchedRows fetched{make_settings()};
};

TEST_F(RawNodes, MembershipIsRecordedOnTheMemberSide) {
  fetched.roles = {{"R1"}, {"R2"}};
  fetched.users = {fixtures::user("U"), fixtures::user("LONER")};
  // A row reads role, grantee kind, grantee name, so R2 and U are both members of R1. The kind
  // "group" is not recognised, so the third row does not make U a member of R2.
  fetched.role_grants = {{"R1", "ROLE", "R2"}, {"R1", "USER", "U"}, {"R2", "group", "U"}};
  const auto map = build_role_grant_map(fetched);

  const auto groups = get_groups(fetched, map);
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].name, "R1");
  EXPECT_TRUE(groups[0].member_of.empty());
  EXPECT_TRUE(groups[0].includes_users.empty());
  EXPECT_TRUE(groups[0].includes_groups.empty());
  EXPECT_EQ(groups[1].name, "R2");
  EXPECT_EQ(groups[1].member_of, (std::set<std::string>{"R1"}));

  const auto users = get_users(fetched, map);
  ASSERT_EQ(users.size(), 2u);
  EXPECT_EQ(users[0].member_of, (std::set<std::string>{"R1"}));
  EXPECT_TRUE(users[1].member_of.empty());
  EXPECT_TRUE(users[0].metadata.empty());
  EXPECT_TRUE(users[0].granted_by.empty());
}

TEST_F(RawNodes, UserIdentifiersFromNonEmptyFields) {
  struct Case {
    SnowflakeUser user;
    std::set<UserIdentifier> identifiers;
  };
  // Fields: name, first name, last name, email, login name, display name.
  auto person = [](std::string name, std::string first, std::string last, std::string email,
                   std::string login, std::string display) {
    return SnowflakeUser{std::move(name),
                         std::move(first),
                         std::move(last),
                         std::move(email),
                         std::move(login),
                         std::move(display),
                         false};
  };
  // A full name appears only when both first and last name are set. The row's own name is not an
  // identifier: B yields just its first name, and ADA's Other entry comes from the login name.
  const std::vector<Case> cases = {
      {person("ADA", "Ada", "Lovelace", "ada@example.com", "ADA", ""),
       {UserIdentifier::email("ada@example.com"), UserIdentifier::first_name("Ada"),
        UserIdentifier::last_name("Lovelace"), UserIdentifier::full_name("Ada Lovelace"),
        UserIdentifier::other("ADA")}},
      {person("B", "Bea", "", "", "", ""), {UserIdentifier::first_name("Bea")}},
      {person("C", "", "Cole", "", "", ""), {UserIdentifier::last_name("Cole")}},
      // Equal display and login names give one Other entry.
      {person("D", "", "", "", "dee", "dee"), {UserIdentifier::other("dee")}},
      {person("E", "", "", "", "e1", "Eve"),
       {UserIdentifier::other("e1"), UserIdentifier::other("Eve")}},
      {person("F", "", "", "", "", ""), {}},
  };

  for (const auto& c : cases) fetched.users.push_back(c.user);
  // An empty grant map will do, because identifiers are read from the user row alone.
  const auto users = get_users(fetched, {});
  // Must stop the test on a mismatch, since the loop below indexes both lists with the same
  // counter.
  ASSERT_EQ(users.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(users[i].name, cases[i].user.name);
    EXPECT_EQ(users[i].identifiers, cases[i].identifiers) << cases[i].user.name;
  }
}

TEST_F(RawNodes, AssetsObjectsFirstWithParentReferences) {
  fetched.databases = {{"my db"}};
  fetched.schemas = {{"PUBLIC", "my db"}};
  fetched.objects = {{"T", "PUBLIC", "my db", ObjectKind::Table},
                     {"V", "PUBLIC", "my db", ObjectKind::View},
                     {"ORPHAN", "GONE", "OTHER", ObjectKind::Table}};
  // Three objects, then one schema, then one database make the five assets; the indexes below rely
  // on that order.
  const auto assets = get_assets(fetched);
  ASSERT_EQ(assets.size(), 5u);

  // The helper inserts its arguments unchanged, so the database has to be given in encoded form.
  EXPECT_EQ(assets[0].cual.to_string(), table_cual("my%20db", "PUBLIC", "T"));
  // Objects are left without a name, whereas the schema and database below carry theirs.
  EXPECT_EQ(assets[0].name, "");
  EXPECT_EQ(assets[0].asset_type.value, "TABLE");
  EXPECT_EQ(assets[0].child_of, (std::set<std::string>{schema_cual("my%20db", "PUBLIC")}));
  EXPECT_EQ(assets[1].cual.to_string(), table_cual("my%20db", "PUBLIC", "V", "VIEW"));
  EXPECT_EQ(assets[1].asset_type.value, "VIEW");
  // The parent reference is the parent's cual whether or not the parent was fetched.
  EXPECT_EQ(assets[2].child_of, (std::set<std::string>{schema_cual("OTHER", "GONE")}));

  EXPECT_EQ(assets[3].cual.to_string(), schema_cual("my%20db", "PUBLIC"));
  EXPECT_EQ(assets[3].name, "my db.PUBLIC");
  EXPECT_EQ(assets[3].asset_type.value, "SCHEMA");
  EXPECT_EQ(assets[3].child_of, (std::set<std::string>{database_cual("my%20db")}));
  // The child's reference has to be the same text as the parent's own cual, or the link would
  // point to no node.
  EXPECT_EQ(assets[3].child_of.begin()->c_str(), assets[4].cual.to_string());

  EXPECT_EQ(assets[4].name, "my db");
  EXPECT_EQ(assets[4].asset_type.value, "DATABASE");
  EXPECT_TRUE(assets[4].child_of.empty());
  for (const auto& asset : assets) {
    EXPECT_TRUE(asset.parent_of.empty());
    EXPECT_TRUE(asset.governed_by.empty());
    EXPECT_TRUE(asset.metadata.empty());
  }
}

}  // namespace
}  // namespace corbel::snowflake::model
