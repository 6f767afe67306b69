// Reads of what a live account sends and our fake long did not: grants to database roles,
// applications and users in the account usage view, SHOW listings capped at a page, object kinds
// other than tables and views, and a refused read of the account usage view.

#include <gtest/gtest.h>

#include <algorithm>

#include "common/error.hpp"
#include "fakes/snowflake_fake.hpp"
#include "snowflake/connector.hpp"
#include "snowflake/events.hpp"
#include "snowflake/snowflake_test_env.hpp"
#include "support/recording_sink.hpp"

namespace corbel::snowflake::read {
namespace {

using model::ObjectKind;
using model::SnowflakeObject;
using model::SnowflakeSchema;
using model::StandardGrant;
using test::FakeAccount;
using test::SnowflakeFake;

class LiveAccountReadsTest : public ::testing::Test {
 protected:
  // A connector that says what it does to `sink`.
  std::unique_ptr<Connector> connector() {
    return fixtures::connector_for(fake, {}, {}, hooks.hooks(), sink);
  }
  template <class Record>
  std::vector<Record> layer_events_of() const {
    return sink.layer_events_of<Record, events::Event>();
  }
  std::vector<std::string> statements_starting(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const auto& s : fake.statements()) {
      if (s.starts_with(prefix)) out.push_back(s);
    }
    return out;
  }

  SnowflakeFake fake;
  fixtures::RecordingHooks hooks;
  test::RecordingSink sink;
};

TEST_F(LiveAccountReadsTest, GrantsToAccountRolesAndUsersAreReadAndTheOthersAreCountedByKind) {
  FakeAccount a;
  a.roles = {"READER"};
  a.databases = {"SALES"};
  // A database role SALES.READER and an account role READER: only the account role's grant is
  // READER's.
  a.grants = {{"USAGE", "DATABASE", "SALES", "", "SALES", "READER"},
              {"SELECT", "TABLE", "SALES", "PUBLIC", "ORDERS", "READER", "DATABASE_ROLE"},
              {"USAGE", "SCHEMA", "SALES", "PUBLIC", "PUBLIC", "READER", "DATABASE_ROLE"},
              {"SELECT", "VIEW", "SALES", "PUBLIC", "V", "MY_APP", "APPLICATION"},
              {"SELECT", "VIEW", "SALES", "PUBLIC", "V", "APP_ROLE", "APPLICATION_ROLE"},
              {"SELECT", "TABLE", "SALES", "PUBLIC", "ORDERS", "JANE", "USER"}};
  fake.set_account(a);
  auto rows = std::make_shared<SharedRows<StandardGrant>>();
  connector()->reader().get_standard_grants(rows);
  EXPECT_EQ(rows->take(), (std::vector<StandardGrant>{
                              {"SALES", "SALES", "", "USAGE", "DATABASE", "READER"},
                              {"ORDERS", "SALES", "PUBLIC", "SELECT", "TABLE", "JANE", "USER"}}));
  // One count per grantee kind, in kind order; some rows were kept, so none is loud. Users'
  // grants are no other grantees'.
  EXPECT_EQ(layer_events_of<events::OtherGranteeGrantsSkipped>(),
            (std::vector<events::OtherGranteeGrantsSkipped>{
                {.grantee_kind = "APPLICATION", .count = 1, .nothing_kept = false},
                {.grantee_kind = "APPLICATION_ROLE", .count = 1, .nothing_kept = false},
                {.grantee_kind = "DATABASE_ROLE", .count = 2, .nothing_kept = false}}));
  EXPECT_EQ(sink.events_of<events::Event>().size(), 3u);
}

// Current accounts write an account role's rows "ACCOUNT ROLE"; they are read like "ROLE". A view
// none of whose rows is kept is said with a warning, not at debug level.
TEST_F(LiveAccountReadsTest, AccountRoleRowsOfCurrentAccountsAreReadAndAllSkippedWarns) {
  FakeAccount a;
  a.roles = {"READER"};
  a.databases = {"SALES"};
  a.grants = {{"USAGE", "DATABASE", "SALES", "", "SALES", "READER"}};
  fake.set_account(a);
  fake.set_account_role_rows_current(true);
  auto rows = std::make_shared<SharedRows<StandardGrant>>();
  connector()->reader().get_standard_grants(rows);
  EXPECT_EQ(rows->take(), (std::vector<StandardGrant>{{"SALES", "SALES", "", "USAGE", "DATABASE",
                                                       "READER", "ACCOUNT ROLE"}}));
  EXPECT_TRUE(sink.events.empty());

  a.grants = {{"USAGE", "DATABASE", "SALES", "", "SALES", "READER", "INSTANCE_ROLE"},
              {"SELECT", "TABLE", "SALES", "PUBLIC", "T", "READER", "INSTANCE_ROLE"}};
  fake.set_account(a);
  connector()->reader().get_standard_grants(rows);
  EXPECT_TRUE(rows->take().empty());
  EXPECT_EQ(sink.events_of<events::Event>(),
            (std::vector<events::Event>{events::OtherGranteeGrantsSkipped{
                .grantee_kind = "INSTANCE_ROLE", .count = 2, .nothing_kept = true}}));
}

// "T00000", "T00001", ...
std::string numbered(const char* prefix, int n) {
  std::string digits = std::to_string(n);
  return prefix + std::string(5 - digits.size(), '0') + digits;
}

TEST_F(LiveAccountReadsTest, ListingsThatFillAPageAreReadOnAfterTheirLastName) {
  // Pages of 10,000 rows, as the platform answers: SALES.PUBLIC holds 23,001 objects (three
  // pages, the last short), OTHER.S exactly 10,000 (a full page, then an empty one).
  FakeAccount a;
  a.databases = {"OTHER", "SALES"};
  a.schemas = {{"SALES", "PUBLIC"}, {"OTHER", "S"}};
  // Listed out of name order; the platform answers in name order.
  for (int i = 22999; i >= 0; --i) a.objects.push_back({"SALES", "PUBLIC", numbered("T", i)});
  a.objects.push_back({"SALES", "PUBLIC", "T09998's", "VIEW"});
  for (int i = 0; i < 10000; ++i) a.objects.push_back({"OTHER", "S", numbered("V", i), "VIEW"});
  fake.set_account(a);
  auto rows = std::make_shared<SharedRows<SnowflakeObject>>();
  connector()->reader().get_objects_in_schema({"PUBLIC", "SALES"}, rows);
  connector()->reader().get_objects_in_schema({"S", "OTHER"}, rows);
  std::vector<std::string> names;
  for (const auto& object : rows->take()) names.push_back(object.name);
  // Every object once, in the listing's (name) order, page after page.
  std::vector<std::string> expected;
  for (int i = 0; i < 23000; ++i) {
    expected.push_back(numbered("T", i));
    if (i == 9998) expected.push_back("T09998's");
  }
  for (int i = 0; i < 10000; ++i) expected.push_back(numbered("V", i));
  EXPECT_EQ(names.size(), expected.size());
  EXPECT_TRUE(names == expected);
  EXPECT_EQ(statements_starting("SHOW OBJECTS"),
            (std::vector<std::string>{
                "SHOW OBJECTS IN SCHEMA \"SALES\".\"PUBLIC\"",
                "SHOW OBJECTS IN SCHEMA \"SALES\".\"PUBLIC\" LIMIT 10000 FROM 'T09998''s'",
                "SHOW OBJECTS IN SCHEMA \"SALES\".\"PUBLIC\" LIMIT 10000 FROM 'T19998'",
                "SHOW OBJECTS IN SCHEMA \"OTHER\".\"S\"",
                "SHOW OBJECTS IN SCHEMA \"OTHER\".\"S\" LIMIT 10000 FROM 'V09999'"}));
}

TEST_F(LiveAccountReadsTest, AFullSchemaListingIsReadOnDatabaseByDatabase) {
  FakeAccount a;
  a.databases = {"B_DB", "A_DB", "C_DB"};
  a.schemas = {{"C_DB", "PUBLIC"}, {"A_DB", "PUBLIC"}};
  for (int i = 10002; i >= 0; --i) a.schemas.push_back({"B_DB", numbered("S", i)});
  fake.set_account(a);
  std::vector<SnowflakeSchema> schemas;
  connector()->reader().get_schemas(schemas);
  // The account's page holds A_DB.PUBLIC and the first 9,999 schemas of B_DB: A_DB is whole,
  // B_DB and C_DB are read on their own, B_DB in two pages.
  std::vector<SnowflakeSchema> expected{{"PUBLIC", "A_DB"}};
  for (int i = 0; i <= 10002; ++i) expected.push_back({numbered("S", i), "B_DB"});
  expected.push_back({"PUBLIC", "C_DB"});
  EXPECT_EQ(schemas.size(), expected.size());
  EXPECT_TRUE(schemas == expected);
  EXPECT_EQ(statements_starting("SHOW SCHEMAS"),
            (std::vector<std::string>{"SHOW SCHEMAS IN ACCOUNT",
                                      "SHOW SCHEMAS IN DATABASE \"B_DB\" LIMIT 10000",
                                      "SHOW SCHEMAS IN DATABASE \"B_DB\" LIMIT 10000 FROM 'S09999'",
                                      "SHOW SCHEMAS IN DATABASE \"C_DB\" LIMIT 10000"}));
}

TEST_F(LiveAccountReadsTest, AListingThatDoesNotMoveOnFailsInsteadOfLoopingOrLosingRows) {
  // A server that ignores FROM answers the first page again.
  std::string page = R"({"resultSetMetaData":{"rowType":[{"name":"name"},{"name":"database_name"},)"
                     R"({"name":"schema_name"},{"name":"kind"}]},"data":[)";
  for (int i = 0; i < 10000; ++i) {
    page += (i == 0 ? "" : ",") + std::string(R"([")") + numbered("T", i) +
            R"(","SALES","PUBLIC","TABLE"])";
  }
  page += "]}";
  fake.answer_statements("SHOW OBJECTS", {200, page});
  auto rows = std::make_shared<SharedRows<SnowflakeObject>>();
  try {
    connector()->reader().get_objects_in_schema({"PUBLIC", "SALES"}, rows);
    FAIL() << "no error";
  } catch (const std::exception& e) {
    EXPECT_NE(error_text(e).find("the listing did not move on past 'T09999'"), std::string::npos)
        << error_text(e);
  }
  EXPECT_TRUE(rows->take().empty());
}

TEST_F(LiveAccountReadsTest, ObjectsOfOtherKindsAreSkippedWithOneWarningPerKindForTheWholeFetch) {
  FakeAccount a;
  a.databases = {"SALES"};
  a.schemas = {{"SALES", "PUBLIC"}, {"SALES", "RAW"}};
  a.objects = {
      {"SALES", "PUBLIC", "ORDERS", "TABLE"},         {"SALES", "PUBLIC", "LIVE", "DYNAMIC_TABLE"},
      {"SALES", "PUBLIC", "MV", "MATERIALIZED_VIEW"}, {"SALES", "RAW", "EVENTS", "EVENT_TABLE"},
      {"SALES", "RAW", "LIVE2", "DYNAMIC_TABLE"},     {"SALES", "RAW", "V", "VIEW"}};
  fake.set_account(a);
  const auto fetched = connector()->reader().fetch_rows();
  EXPECT_EQ(fetched.failed_reads, 0u);
  EXPECT_EQ(fetched.objects.size(), 2u);
  for (const auto& object : fetched.objects) EXPECT_NE(object.kind, ObjectKind::Other);
  // Counted over both schemas, said once per kind when the fetch is done, and nothing else.
  EXPECT_EQ(sink.events_of<events::Event>(),
            (std::vector<events::Event>{
                events::ObjectsOfKindSkipped{.kind = "DYNAMIC_TABLE", .count = 2},
                events::ObjectsOfKindSkipped{.kind = "EVENT_TABLE", .count = 1},
                events::ObjectsOfKindSkipped{.kind = "MATERIALIZED_VIEW", .count = 1}}));
}

// Current accounts list dynamic and Iceberg tables as kind TABLE with the flag is_dynamic or
// is_iceberg: they are skipped like other kinds, never read as tables.
TEST_F(LiveAccountReadsTest, FlaggedTablesOfCurrentAccountsAreSkippedByTheirOwnKind) {
  FakeAccount a;
  a.databases = {"SALES"};
  a.schemas = {{"SALES", "PUBLIC"}};
  a.objects = {{"SALES", "PUBLIC", "ORDERS", "TABLE"},
               {"SALES", "PUBLIC", "LIVE", "DYNAMIC_TABLE"},
               {"SALES", "PUBLIC", "LAKE", "ICEBERG_TABLE"},
               {"SALES", "PUBLIC", "V", "VIEW"}};
  fake.set_account(a);
  fake.set_table_kind_flags(true);
  const auto fetched = connector()->reader().fetch_rows();
  EXPECT_EQ(fetched.objects,
            (std::vector<SnowflakeObject>{{"ORDERS", "PUBLIC", "SALES", ObjectKind::Table},
                                          {"V", "PUBLIC", "SALES", ObjectKind::View}}));
  EXPECT_EQ(layer_events_of<events::ObjectsOfKindSkipped>(),
            (std::vector<events::ObjectsOfKindSkipped>{{.kind = "DYNAMIC TABLE", .count = 1},
                                                       {.kind = "ICEBERG TABLE", .count = 1}}));
}

TEST_F(LiveAccountReadsTest, ARefusedReadNamesTheStatementAndThePlatformsReasonAndCode) {
  fake.refuse_account_usage();
  auto rows = std::make_shared<SharedRows<StandardGrant>>();
  std::string text;
  try {
    connector()->reader().get_standard_grants(rows);
  } catch (const std::exception& e) {
    text = error_text(e);
  }
  // The read says its failure with the same text.
  EXPECT_EQ(
      layer_events_of<events::PrivilegeGrantsUnread>(),
      (std::vector<events::PrivilegeGrantsUnread>{{.error = text.substr(text.find(": ") + 2)}}));
  EXPECT_NE(text.find("error running `select * from snowflake.account_usage.grants_to_roles"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("HTTP status client error (422 Unprocessable Entity)"), std::string::npos)
      << text;
  // The platform's message with its line feed escaped, and its code.
  EXPECT_NE(text.find(": SQL access control error:\\nInsufficient privileges to operate on schema "
                      "'ACCOUNT_USAGE' (code 003001)"),
            std::string::npos)
      << text;
}

}  // namespace
}  // namespace corbel::snowflake::read
