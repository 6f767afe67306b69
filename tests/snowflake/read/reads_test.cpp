/*
 * Checks single reads in isolation: the statement text each sends, how the answer becomes rows,
 * and what is left behind on failure. The fixture loads one small account and builds a connector
 * on it; tests call the reader directly, sometimes after overriding an answer or replacing the
 * connector with one that reports to a recording sink. Listing reads fill a vector passed by
 * reference, while detail reads add to a shared row collection that the test then empties with
 * take().
 */
#include <gtest/gtest.h>

#include "common/error.hpp"
#include "fakes/snowflake_fake.hpp"
#include "snowflake/connector.hpp"
#include "snowflake/events.hpp"
#include "snowflake/snowflake_test_env.hpp"
#include "support/captured_output.hpp"
#include "support/recording_sink.hpp"

namespace corbel::snowflake::read {
namespace {

using model::FutureGrant;
using model::ObjectKind;
using model::RoleGrant;
using model::SnowflakeDatabase;
using model::SnowflakeObject;
using model::SnowflakeRole;
using model::SnowflakeSchema;
using model::SnowflakeUser;
using model::StandardGrant;
using test::FakeAccount;
using test::SnowflakeFake;

// The names are chosen to break careless quoting: some contain a double quote, and two roles
// differ only in case. The fake's rows put the database before the schema and the object, whereas
// the model types used in the tests start with the object's own name, so {"SALES", "PUBLIC"} here
// is {"PUBLIC", "SALES"} there.
FakeAccount sales_account() {
  FakeAccount a;
  a.users = {{"JANE", "Jane", "Doe", "jane@example.com", "JANE", "Jane", false}};
  a.roles = {"ANALYST", "analyst", "we\"ird"};
  a.role_grants = {
      {"ANALYST", "USER", "JANE"}, {"analyst", "ROLE", "ANALYST"}, {"we\"ird", "ROLE", "analyst"}};
  a.databases = {"SALES", "we\"db"};
  a.schemas = {{"SALES", "PUBLIC"}, {"we\"db", "s\"1"}};
  a.objects = {{"SALES", "PUBLIC", "ORDERS", "TABLE"},
               {"SALES", "PUBLIC", "V_ORDERS", "VIEW"},
               {"we\"db", "s\"1", "T", "TABLE"}};
  a.grants = {{"SELECT", "TABLE", "SALES", "PUBLIC", "ORDERS", "ANALYST"},
              {"USAGE", "DATABASE", "", "", "SALES", "ANALYST"}};
  a.future_grants = {{"SALES", "PUBLIC", "SELECT", "TABLE", "ANALYST"},
                     {"SALES", "", "USAGE", "SCHEMA", "ANALYST"}};
  return a;
}

class ReadsTest : public ::testing::Test {
 protected:
  // Answers can still be overridden after the connector is built, because the fake is consulted
  // when a statement runs; the tests below rely on that.
  void SetUp() override {
    fake.set_account(sales_account());
    connector = fixtures::connector_for(fake, {}, {}, hooks.hooks());
  }
  // Turns the outcome of a read into text, so that success can be compared too: a read that does
  // not throw gives "no error".
  std::string error_of(const std::function<void()>& read) {
    try {
      read();
    } catch (const std::exception& e) {
      return error_text(e);
    }
    return "no error";
  }

  SnowflakeFake fake;
  fixtures::RecordingHooks hooks;
  std::unique_ptr<Connector> connector;
};

// Quoting keeps "analyst" distinct from ANALYST, since Snowflake folds unquoted names to upper
// case. A quote inside a name is doubled, so we"db becomes "we""db".
TEST_F(ReadsTest, BuiltStatementsQuoteEveryNameAndDoubleItsQuotes) {
  EXPECT_EQ(objects_in_schema_statement({"PUBLIC", "SALES"}),
            "SHOW OBJECTS IN SCHEMA \"SALES\".\"PUBLIC\"");
  EXPECT_EQ(objects_in_schema_statement({"s\"1", "we\"db"}),
            "SHOW OBJECTS IN SCHEMA \"we\"\"db\".\"s\"\"1\"");
  EXPECT_EQ(grants_of_role_statement({"analyst"}), "SHOW GRANTS OF ROLE \"analyst\"");
  EXPECT_EQ(future_grants_in_schema_statement({"PUBLIC", "SALES"}),
            "SHOW FUTURE GRANTS IN SCHEMA \"SALES\".\"PUBLIC\"");
  EXPECT_EQ(future_grants_in_database_statement({"we\"db"}),
            "SHOW FUTURE GRANTS IN DATABASE \"we\"\"db\"");
  // Pins just the length, so an edit that keeps 137 characters goes unnoticed here.
  EXPECT_EQ(std::string(kStandardGrantsStatement).size(), 137u);
}

TEST_F(ReadsTest, ListingReadsReplaceTheirListsAndDetailReadsAppendBlocks) {
  // Starts with two blank users so that replacing and appending give different sizes, 1 against 3.
  std::vector<SnowflakeUser> users{SnowflakeUser{}, SnowflakeUser{}};
  connector->reader().get_users(users);
  ASSERT_EQ(users.size(), 1u);
  EXPECT_EQ(users[0].email, "jane@example.com");
  std::vector<SnowflakeRole> roles;
  connector->reader().get_roles(roles);
  EXPECT_EQ(roles, (std::vector<SnowflakeRole>{{"ANALYST"}, {"analyst"}, {"we\"ird"}}));

  // Blocks stay in the order of the calls, so the table of we"db comes before the objects of SALES
  // although the account lists it last.
  auto objects = std::make_shared<SharedRows<SnowflakeObject>>();
  connector->reader().get_objects_in_schema({"s\"1", "we\"db"}, objects);
  connector->reader().get_objects_in_schema({"PUBLIC", "SALES"}, objects);
  EXPECT_EQ(objects->take(),
            (std::vector<SnowflakeObject>{{"T", "s\"1", "we\"db", ObjectKind::Table},
                                          {"ORDERS", "PUBLIC", "SALES", ObjectKind::Table},
                                          {"V_ORDERS", "PUBLIC", "SALES", ObjectKind::View}}));

  // The account has three role grants, but only the one of the role asked for is returned; ANALYST
  // must not match "analyst".
  auto role_grants = std::make_shared<SharedRows<RoleGrant>>();
  connector->reader().get_grants_of_role({"analyst"}, role_grants);
  EXPECT_EQ(role_grants->take(), (std::vector<RoleGrant>{{"analyst", "ROLE", "ANALYST"}}));

  // A future grant has no object yet, so its name is built from the container and the kind in
  // angle brackets: SALES.PUBLIC.<TABLE> for a schema, SALES.<SCHEMA> for a database.
  auto future = std::make_shared<SharedRows<FutureGrant>>();
  connector->reader().get_future_grants_in_schema({"PUBLIC", "SALES"}, future);
  connector->reader().get_future_grants_in_database({"SALES"}, future);
  EXPECT_EQ(future->take(),
            (std::vector<FutureGrant>{{"SALES.PUBLIC.<TABLE>", "SELECT", "TABLE", "ANALYST"},
                                      {"SALES.<SCHEMA>", "USAGE", "SCHEMA", "ANALYST"}}));

  auto standard = std::make_shared<SharedRows<StandardGrant>>();
  test::RecordingSink sink;
  // The fixture's connector was built without a sink, so a second one on the same fake is needed
  // to see what the read reports.
  const auto said = fixtures::connector_for(fake, {}, {}, hooks.hooks(), sink);
  const std::string log =
      test::captured_log([&] { EXPECT_NO_THROW(said->reader().get_standard_grants(standard)); });
  // Every grant is kept: nothing is said.
  EXPECT_TRUE(sink.calls.empty());
  // The raw answer goes to the debug log even though the sink receives no event.
  EXPECT_NE(log.find("debug corbel_snowflake: result (first 30,000 chars): {"), std::string::npos)
      << log;
  // Taken once into a local, because the size and an element are both checked.
  const auto grants = standard->take();
  ASSERT_EQ(grants.size(), 2u);
  EXPECT_EQ(grants[1], (StandardGrant{"SALES", "", "", "USAGE", "DATABASE", "ANALYST"}));
}

// Listing reads replace their lists, so one that cleared its list before running the statement
// would lose the KEEP entries. Detail reads must add nothing when they fail.
TEST_F(ReadsTest, FailedReadsNameTheReadAndLeaveTheirListsAlone) {
  fake.answer_statements("", {422, "{}"});
  struct Case {
    std::function<void()> read;
    const char* prefix;
  };
  std::vector<SnowflakeUser> users(1);
  users[0].name = "KEEP";
  std::vector<SnowflakeRole> roles{SnowflakeRole{"KEEP"}};
  std::vector<SnowflakeDatabase> databases{SnowflakeDatabase{"KEEP"}};
  std::vector<SnowflakeSchema> schemas{SnowflakeSchema{"KEEP", "KEEP"}};
  auto objects = std::make_shared<SharedRows<SnowflakeObject>>();
  auto standard = std::make_shared<SharedRows<StandardGrant>>();
  auto role_grants = std::make_shared<SharedRows<RoleGrant>>();
  auto future = std::make_shared<SharedRows<FutureGrant>>();
  // The lambdas capture the lists by reference, so the checks after the loop see what the reads
  // did to them. Prefixes stop before the HTTP details. The role's message shows both spellings of
  // a name: plain we"ird in the description and the doubled quote in the statement.
  const std::vector<Case> cases = {
      {[&] { connector->reader().get_users(users); },
       "failed to get users: error running `SHOW USERS`: "},
      {[&] { connector->reader().get_roles(roles); },
       "failed to get roles: error running `SHOW ROLES`: "},
      {[&] { connector->reader().get_databases(databases); },
       "failed to get databases: error running "},
      {[&] { connector->reader().get_schemas(schemas); }, "failed to get schemas: error running "},
      {[&] {
         connector->reader().get_objects_in_schema({"PUBLIC", "SALES"}, objects);
       },
       "failed to get tables: error running `SHOW OBJECTS IN SCHEMA \"SALES\".\"PUBLIC\"`: "},
      {[&] { connector->reader().get_standard_grants(standard); },
       "failed to get privilege grants: error running `select * from "},
      {[&] { connector->reader().get_grants_of_role({"we\"ird"}, role_grants); },
       "failed to get grants of role we\"ird: error running `SHOW GRANTS OF ROLE \"we\"\"ird\"`: "},
      {[&] {
         connector->reader().get_future_grants_in_schema({"s\"1", "we\"db"}, future);
       },
       "failed to get future grants on schema s\"1: error running "},
      {[&] { connector->reader().get_future_grants_in_database({"SALES"}, future); },
       "failed to get future grants on database SALES: error running "},
  };
  for (const auto& c : cases) {
    const std::string text = error_of(c.read);
    EXPECT_TRUE(text.starts_with(c.prefix)) << text;
  }
  EXPECT_EQ(users[0].name, "KEEP");
  EXPECT_EQ(roles[0].name, "KEEP");
  EXPECT_EQ(databases[0].name, "KEEP");
  EXPECT_EQ(schemas[0].name, "KEEP");
  EXPECT_TRUE(objects->take().empty());
  EXPECT_TRUE(standard->take().empty());
  EXPECT_TRUE(role_grants->take().empty());
  EXPECT_TRUE(future->take().empty());
}

// A row that does not read is left out of its read, said once with the count and the first one;
// the other rows are kept. Rows of each kind of fault: short, a value the column does not take.
TEST_F(ReadsTest, UndecodableRowsAreLeftOutOfTheReadOnceForTheAnswer) {
  test::RecordingSink sink;
  connector = fixtures::connector_for(fake, {}, {}, hooks.hooks(), sink);
  std::string body = R"({"resultSetMetaData":{"rowType":[{"name":"role"},{"name":"granted_to"},)"
                     R"({"name":"grantee_name"}]},"data":[)";
  // The 999 complete rows are followed by two that have two cells for three columns. The first bad
  // row is therefore number 1000, counting from 1, which is the `example` expected below.
  for (int i = 0; i < 999; ++i) body += R"(["R","USER","U"],)";
  body += R"(["R","USER"],["R","USER"]]})";
  fake.answer_statements("SHOW GRANTS OF ROLE", {200, body});
  auto role_grants = std::make_shared<SharedRows<RoleGrant>>();
  EXPECT_EQ(error_of([&] { connector->reader().get_grants_of_role({"R"}, role_grants); }),
            "no error");
  EXPECT_EQ(role_grants->take().size(), 999u);
  EXPECT_EQ(sink.events_of<events::Event>(), (std::vector<events::Event>{events::UnreadRowsSkipped{
                                                 .statement = "SHOW GRANTS OF ROLE \"R\"",
                                                 .count = 2,
                                                 .example = 1000,
                                                 .error = "missing field `grantee_name`"}}));

  // A sink is passed when a connector is built, so a new one is needed to keep the earlier event
  // out of this check.
  test::RecordingSink users_sink;
  connector = fixtures::connector_for(fake, {}, {}, hooks.hooks(), users_sink);
  // Both rows have all seven cells. Row A has null for `disabled` and is rejected; row B has the
  // text "false" and is kept.
  fake.answer_statements(
      "SHOW USERS",
      {200,
       R"({"resultSetMetaData":{"rowType":[{"name":"name"},{"name":"first_name"},)"
       R"({"name":"last_name"},{"name":"email"},{"name":"login_name"},{"name":"display_name"},)"
       R"({"name":"disabled"}]},"data":[["A","","","","A","A",null],["B","","","","B","B","false"]]})"},
      1);
  std::vector<SnowflakeUser> users;
  connector->reader().get_users(users);
  ASSERT_EQ(users.size(), 1u);
  // B moves to the front: a skipped row leaves no blank entry in its place.
  EXPECT_EQ(users[0].name, "B");
  EXPECT_EQ(users_sink.events_of<events::Event>(),
            (std::vector<events::Event>{
                events::UnreadRowsSkipped{.statement = "SHOW USERS",
                                          .count = 1,
                                          .example = 1,
                                          .error = "unknown value for disabled field"}}));
}

}  // namespace
}  // namespace corbel::snowflake::read
