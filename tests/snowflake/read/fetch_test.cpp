/*
 * Checks whole fetches: which statements reach the fake, how many run at once and which rows come
 * out. A test loads an account into the fake, overrides chosen answers where it needs a refusal,
 * builds a connector and fetches, then compares the rows with the statements the fake recorded.
 * The fetch has two stages, four listings and then detail reads built from the listed databases,
 * schemas and roles, so a lost or filtered listing shows up as fewer detail reads. Expected counts
 * follow from the account's sizes, so changing the account builder changes the numbers in the
 * tests.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

#include "fakes/snowflake_fake.hpp"
#include "snowflake/connector.hpp"
#include "snowflake/events.hpp"
#include "snowflake/snowflake_test_env.hpp"
#include "support/recording_sink.hpp"

namespace corbel::snowflake::read {
namespace {

using model::FetchedRows;
using namespace std::chrono_literals;
using nlohmann::json;
using test::FakeAccount;
using test::SnowflakeFake;

// Row counts follow from the three sizes: one table and one future grant per schema, one future
// grant and one USAGE grant per database, one membership per role. Sizes 2, 15 and 5 give 30
// objects, 30 + 2 = 32 future grants, 2 privilege grants and 5 role grants. The grants go to R0,
// so at least one role is needed for them to have a listed grantee.
FakeAccount sized_account(int databases, int schemas_per_db, int roles) {
  FakeAccount a;
  for (int d = 0; d < databases; ++d) {
    const std::string db = "DB" + std::to_string(d);
    a.databases.push_back(db);
    // Schema names restart at S0 in each database, so a schema is identified only together with
    // its database.
    for (int s = 0; s < schemas_per_db; ++s) {
      const std::string schema = "S" + std::to_string(s);
      a.schemas.push_back({db, schema});
      a.objects.push_back({db, schema, "T", "TABLE"});
      a.future_grants.push_back({db, schema, "SELECT", "TABLE", "R0"});
    }
    // This grant belongs to the database itself, so it is still fetched when the schema listing
    // fails.
    a.future_grants.push_back({db, "", "USAGE", "SCHEMA", "R0"});
    a.grants.push_back({"USAGE", "DATABASE", "", "", db, "R0"});
  }
  for (int r = 0; r < roles; ++r) {
    a.roles.push_back("R" + std::to_string(r));
    a.role_grants.push_back({"R" + std::to_string(r), "USER", "U" + std::to_string(r)});
  }
  // Role grants name U0, U1 and so on, but just U0 is listed as a user: members need not appear in
  // the user listing to be kept.
  a.users = {{"U0", "", "", "", "U0", "U0", false}};
  return a;
}

class FetchTest : public ::testing::Test {
 protected:
  // The rows are returned by value, so they outlive the temporary connector in calls such as
  // `fetch(*connector())`.
  FetchedRows fetch(const Connector& connector) { return connector.reader().fetch_rows(); }
  // `own` holds settings by key, such as "include". Leaving it out selects the whole account,
  // unlike an explicit empty include list, which selects nothing.
  std::unique_ptr<Connector> connector(std::map<std::string, json> own = {}) {
    return fixtures::connector_for(fake, std::move(own), {}, hooks.hooks());
  }
  std::size_t count_starting(const std::string& prefix) const {
    // Held in a local so that both iterators below come from the same list.
    const auto statements = fake.statements();
    return static_cast<std::size_t>(
        std::count_if(statements.begin(), statements.end(),
                      [&](const std::string& s) { return s.starts_with(prefix); }));
  }

  SnowflakeFake fake;
  fixtures::RecordingHooks hooks;
};

TEST_F(FetchTest, ListingsThenDetailReadsWithBoundedConcurrency) {
  // 2 databases of 15 schemas and 5 roles: 30 + 1 + 5 + 30 + 2 = 68 detail reads.
  fake.set_account(sized_account(2, 15, 5));
  // The delay makes requests overlap. With instant answers, early reads could finish before the
  // twentieth starts and the measured peak would depend on timing.
  fake.set_latency(200ms);
  auto c = connector();
  const auto fetched = fetch(*c);

  const auto requests = fake.requests();
  // This must stop the test on a mismatch, because the loops below index the first 24 requests
  // directly.
  ASSERT_EQ(requests.size(), 4u + 68u);
  std::set<std::string> listings;
  // The four listings run at once, so their order among themselves is not fixed and they are
  // compared as a set.
  for (std::size_t i = 0; i < 4; ++i) listings.insert(requests[i].statement);
  EXPECT_EQ(listings, (std::set<std::string>{"SHOW DATABASES", "SHOW SCHEMAS IN ACCOUNT",
                                             "SHOW USERS", "SHOW ROLES"}));
  int listing_peak = 0, detail_peak = 0;
  // The conditional expression is itself assignable, so each request updates the peak of its own
  // stage: indexes 0 to 3 the listings, the rest the detail reads.
  for (std::size_t i = 0; i < requests.size(); ++i) {
    (i < 4 ? listing_peak : detail_peak) =
        std::max(i < 4 ? listing_peak : detail_peak, requests[i].in_flight);
  }
  EXPECT_EQ(listing_peak, 4);
  EXPECT_EQ(detail_peak, 20);
  // Taken over both stages together, so listings and detail reads did not add up to more than the
  // limit of 20 either.
  EXPECT_EQ(fake.peak_in_flight(), 20);
  // The first 20 detail reads started are the object listings of the first 20 schemas.
  for (std::size_t i = 4; i < 24; ++i) {
    EXPECT_TRUE(requests[i].statement.starts_with("SHOW OBJECTS IN SCHEMA ")) << i;
  }
  EXPECT_EQ(count_starting("SHOW OBJECTS IN SCHEMA "), 30u);
  EXPECT_EQ(count_starting("select * from snowflake.account_usage.grants_to_roles"), 1u);
  EXPECT_EQ(count_starting("SHOW GRANTS OF ROLE "), 5u);
  EXPECT_EQ(count_starting("SHOW FUTURE GRANTS IN SCHEMA "), 30u);
  EXPECT_EQ(count_starting("SHOW FUTURE GRANTS IN DATABASE "), 2u);

  EXPECT_EQ(fetched.databases.size(), 2u);
  EXPECT_EQ(fetched.schemas.size(), 30u);
  EXPECT_EQ(fetched.objects.size(), 30u);
  EXPECT_EQ(fetched.users.size(), 1u);
  EXPECT_EQ(fetched.roles.size(), 5u);
  EXPECT_EQ(fetched.standard_grants.size(), 2u);
  EXPECT_EQ(fetched.role_grants.size(), 5u);
  EXPECT_EQ(fetched.future_grants.size(), 32u);
  EXPECT_EQ(fetched.settings, c->settings());
}

TEST_F(FetchTest, AFailedSchemaListingDropsEveryReadThatNeedsSchemas) {
  fake.set_account(sized_account(2, 3, 4));
  fake.answer_statements("SHOW SCHEMAS IN ACCOUNT", {422, "{}"});
  const auto fetched = fetch(*connector());
  // The refused listing is still sent and counts among the four. After it come 1 privilege read, 4
  // role reads and 2 database reads, 11 in all; the 6 schemas would have added 6 object reads and
  // 6 future grant reads.
  EXPECT_EQ(fake.statements().size(), 4u + 1u + 4u + 2u);
  EXPECT_EQ(count_starting("SHOW OBJECTS"), 0u);
  EXPECT_EQ(count_starting("SHOW FUTURE GRANTS IN SCHEMA"), 0u);
  EXPECT_TRUE(fetched.schemas.empty());
  EXPECT_TRUE(fetched.objects.empty());
  EXPECT_EQ(fetched.future_grants.size(), 2u);
  EXPECT_EQ(fetched.role_grants.size(), 4u);
}

TEST_F(FetchTest, EveryReadFailingStillEndsWithAnEmptyState) {
  fake.set_account(sized_account(2, 3, 4));
  fake.answer_statements("", {422, "{}"});
  const auto fetched = fetch(*connector());
  // Without listed schemas, roles or databases there is nothing to build detail reads from. The
  // privilege grants statement depends on no listing, so it is sent anyway: 4 + 1 = 5.
  EXPECT_EQ(fake.statements().size(), 5u) << "four listings and the privilege grants";
  EXPECT_TRUE(fetched.databases.empty() && fetched.schemas.empty() && fetched.objects.empty() &&
              fetched.users.empty() && fetched.roles.empty() && fetched.standard_grants.empty() &&
              fetched.role_grants.empty() && fetched.future_grants.empty());
}

TEST_F(FetchTest, AFailedGrantsOfRoleReadLosesOnlyThatRolesMembers) {
  fake.set_account(sized_account(1, 1, 3));
  fake.answer_statements("SHOW GRANTS OF ROLE \"R1\"", {422, "{}"});
  const auto fetched = fetch(*connector());
  std::set<std::string> granted;
  for (const auto& g : fetched.role_grants) granted.insert(g.role);
  EXPECT_EQ(granted, (std::set<std::string>{"R0", "R2"}));
}

// Objects listed and dropped before their detail read are left out with what refers to them,
// said once per kind; any other refused read is a failed read as before.
TEST_F(FetchTest, ObjectsDroppedAfterTheirListingAreLeftOutAndSaidOncePerKind) {
  using events::VanishedKind;
  // With the three grants added below there are five privilege grants: two concern DB0.S1, one is
  // held by R2 and one is on DB1.
  auto account = sized_account(2, 2, 3);
  // A grant on a schema carries S1 as the object's name, while the table grant below carries it as
  // the containing schema. Both forms have to be recognised when S1 vanishes.
  account.grants.push_back({"USAGE", "SCHEMA", "DB0", "", "S1", "R0"});
  account.grants.push_back({"SELECT", "TABLE", "DB0", "S1", "T", "R0"});
  account.grants.push_back({"SELECT", "TABLE", "DB0", "S0", "T", "R2"});
  // The refusals built here share HTTP status 422, so only the body can tell a vanished object
  // from a failed read.
  const auto missing = [](const std::string& code, const std::string& state,
                          const std::string& message) {
    return test::SnowflakeAnswer{
        422,
        json{{"code", code}, {"sqlState", state}, {"message", message}, {"statementHandle", "h"}}
            .dump()};
  };
  // `standard_grants` is what remains of the five, and the count in `said` is what was removed: 3
  // + 2 for the schema, 4 + 1 for the role and 4 + 1 for the database.
  struct Case {
    const char* label;
    std::function<void(SnowflakeFake&)> arrange;
    std::set<std::string> schemas, roles, databases;
    std::size_t standard_grants, failed_reads;
    std::vector<events::ObjectsVanished> said;
  } cases[] = {
      {"a schema dropped after the listing (lagging privilege view)",
       [](SnowflakeFake& f) {
         // The lagging view still returns the grants on the dropped schema, so the fetch itself
         // has to remove them.
         f.set_privilege_lag(true);
         f.drop_schema_after_listing("DB0", "S1");
       },
       {"DB0.S0", "DB1.S0", "DB1.S1"},
       {"R0", "R1", "R2"},
       {"DB0", "DB1"},
       3,
       0,
       {{.kind = VanishedKind::Schema, .names = {{"DB0", "S1"}}, .grants = 2}}},
      {"a role refused as missing (002003)",
       [&](SnowflakeFake& f) {
         f.answer_statements("SHOW GRANTS OF ROLE \"R2\"",
                             missing("002003", "02000",
                                     "SQL compilation error:\nRole 'R2' does not exist or not "
                                     "authorized."));
       },
       {"DB0.S0", "DB0.S1", "DB1.S0", "DB1.S1"},
       {"R0", "R1"},
       {"DB0", "DB1"},
       4,
       0,
       {{.kind = VanishedKind::Role, .names = {{"R2"}}, .grants = 1}}},
      {"a database refused as missing (002043)",
       [&](SnowflakeFake& f) {
         // The schemas of DB1 go with it, although no read of their own is refused.
         f.answer_statements(
             "SHOW FUTURE GRANTS IN DATABASE \"DB1\"",
             missing("002043", "02000",
                     "SQL compilation error:\nObject does not exist, or operation cannot be "
                     "performed."));
       },
       {"DB0.S0", "DB0.S1"},
       {"R0", "R1", "R2"},
       {"DB0"},
       4,
       0,
       {{.kind = VanishedKind::Database, .names = {{"DB1"}}, .grants = 1}}},
      {"any other refusal is a failed read",
       [&](SnowflakeFake& f) {
         // The schema stays and all five grants are kept; only the objects of DB0.S1 are missing
         // from the result.
         f.answer_statements("SHOW OBJECTS IN SCHEMA \"DB0\".\"S1\"",
                             missing("003001", "42501",
                                     "SQL access control error:\nInsufficient privileges to "
                                     "operate on schema 'S1'"));
       },
       {"DB0.S0", "DB0.S1", "DB1.S0", "DB1.S1"},
       {"R0", "R1", "R2"},
       {"DB0", "DB1"},
       5,
       1,
       {}},
  };
  for (const auto& c : cases) {
    // A fake per case keeps one case's dropped schema or refusals from reaching the next.
    SnowflakeFake own;
    own.set_account(account);
    c.arrange(own);
    test::RecordingSink sink;
    const auto fetched =
        fixtures::connector_for(own, {}, {}, hooks.hooks(), sink)->reader().fetch_rows();
    std::set<std::string> schemas, roles, databases, object_schemas;
    for (const auto& s : fetched.schemas) schemas.insert(s.database_name + "." + s.name);
    for (const auto& o : fetched.objects) {
      object_schemas.insert(o.database_name + "." + o.schema_name);
    }
    for (const auto& r : fetched.roles) roles.insert(r.name);
    for (const auto& d : fetched.databases) databases.insert(d.name);
    EXPECT_EQ(schemas, c.schemas) << c.label;
    // After a failed object read the schema is still listed but has no objects, so the two sets
    // differ by design: DB0.S1 would be in one and not in the other.
    if (c.failed_reads == 0) {
      EXPECT_EQ(object_schemas, c.schemas) << c.label;
    }
    EXPECT_EQ(roles, c.roles) << c.label;
    EXPECT_EQ(databases, c.databases) << c.label;
    EXPECT_EQ(fetched.standard_grants.size(), c.standard_grants) << c.label;
    for (const auto& g : fetched.role_grants) {
      EXPECT_TRUE(roles.contains(g.role)) << c.label << ": " << g.role;
    }
    for (const auto& g : fetched.standard_grants) {
      EXPECT_TRUE(roles.contains(g.GRANTEE_NAME)) << c.label << ": " << g.GRANTEE_NAME;
    }
    EXPECT_EQ(fetched.failed_reads, c.failed_reads) << c.label;
    EXPECT_EQ((sink.layer_events_of<events::ObjectsVanished, events::Event>()), c.said) << c.label;
    // A refusal that is no vanished object is said as a failed read, once per failed read.
    EXPECT_EQ((sink.layer_events_of<events::ReadFailed, events::Event>().size()), c.failed_reads)
        << c.label;
  }
}

TEST_F(FetchTest, PartitionedPrivilegeGrantsArriveWhole) {
  auto account = sized_account(1, 1, 1);
  // None of these tables is in the object listing, yet their grants are kept. They make 250 + 1 =
  // 251 rows, which at 100 per partition takes three partitions; reading just the first would give
  // 100.
  for (int i = 0; i < 250; ++i) {
    account.grants.push_back({"SELECT", "TABLE", "DB0", "S0", "T" + std::to_string(i), "R0"});
  }
  fake.set_account(account);
  fake.set_partition_size(100);
  const auto fetched = fetch(*connector());
  EXPECT_EQ(fetched.standard_grants.size(), 251u);
}

TEST_F(FetchTest, IncludeEntriesDecideWhatIsListedAndRead) {
  FakeAccount a;
  a.databases = {"SALES", "SALES2", "HR"};
  a.schemas = {{"SALES", "PUBLIC"}, {"SALES", "STAGING"}, {"SALES2", "PUBLIC"}, {"HR", "PUBLIC"}};
  a.objects = {{"SALES", "PUBLIC", "ORDERS", "TABLE"},
               {"SALES", "PUBLIC", "ITEMS", "VIEW"},
               {"SALES", "STAGING", "RAW", "TABLE"},
               {"SALES2", "PUBLIC", "X", "TABLE"},
               {"HR", "PUBLIC", "PEOPLE", "TABLE"}};
  a.roles = {"R"};
  a.users = {{"U", "", "", "", "U", "U", false}};
  fake.set_account(a);
  struct Case {
    std::vector<std::string> include;
    std::vector<std::string> databases, schemas, objects;
  };
  // A star also spans dots, so "SALES.*" takes in schemas and their objects, while "SALES*"
  // reaches SALES2 as well. An entry without a star selects that one name and its parents, not its
  // contents, and case matters: "sales" matches nothing.
  const std::vector<Case> cases = {
      {{"*"},
       {"SALES", "SALES2", "HR"},
       {"SALES.PUBLIC", "SALES.STAGING", "SALES2.PUBLIC", "HR.PUBLIC"},
       {"SALES.PUBLIC.ORDERS", "SALES.PUBLIC.ITEMS", "SALES.STAGING.RAW", "SALES2.PUBLIC.X",
        "HR.PUBLIC.PEOPLE"}},
      {{}, {}, {}, {}},
      {{"SALES"}, {"SALES"}, {}, {}},
      {{"SALES.*"},
       {"SALES"},
       {"SALES.PUBLIC", "SALES.STAGING"},
       {"SALES.PUBLIC.ORDERS", "SALES.PUBLIC.ITEMS", "SALES.STAGING.RAW"}},
      {{"SALES*"},
       {"SALES", "SALES2"},
       {"SALES.PUBLIC", "SALES.STAGING", "SALES2.PUBLIC"},
       {"SALES.PUBLIC.ORDERS", "SALES.PUBLIC.ITEMS", "SALES.STAGING.RAW", "SALES2.PUBLIC.X"}},
      {{"SALES.PUBLIC.ORDERS"}, {"SALES"}, {"SALES.PUBLIC"}, {"SALES.PUBLIC.ORDERS"}},
      {{"SALES.PUBLIC"}, {"SALES"}, {"SALES.PUBLIC"}, {}},
      {{"sales"}, {}, {}, {}},
  };
  for (const auto& c : cases) {
    // Clears the statements of the previous case, since the counts below are for this fetch alone.
    fake.reset_records();
    const auto fetched = fetch(*connector({{"include", c.include}}));
    std::vector<std::string> databases, schemas, objects;
    for (const auto& d : fetched.databases) databases.push_back(d.name);
    for (const auto& s : fetched.schemas) schemas.push_back(s.database_name + "." + s.name);
    for (const auto& o : fetched.objects) {
      objects.push_back(o.database_name + "." + o.schema_name + "." + o.name);
    }
    // Objects come from concurrent reads, one per schema, so their order is not fixed. Databases
    // and schemas each come from one listing and are compared in order.
    std::sort(objects.begin(), objects.end());
    auto expected_objects = c.objects;
    std::sort(expected_objects.begin(), expected_objects.end());
    const std::string label = json(c.include).dump();
    EXPECT_EQ(databases, c.databases) << label;
    EXPECT_EQ(schemas, c.schemas) << label;
    EXPECT_EQ(objects, expected_objects) << label;
    EXPECT_EQ(fetched.users.size(), 1u) << label << ": users are never filtered";
    EXPECT_EQ(fetched.roles.size(), 1u) << label << ": roles are never filtered";
    // Depends on the schemas kept, not the objects: "SALES.PUBLIC" still sends one object read,
    // and its rows are filtered out afterwards.
    EXPECT_EQ(count_starting("SHOW OBJECTS IN SCHEMA "), c.schemas.size()) << label;
    EXPECT_EQ(count_starting("SHOW FUTURE GRANTS IN SCHEMA "), c.schemas.size()) << label;
    EXPECT_EQ(count_starting("SHOW FUTURE GRANTS IN DATABASE "), c.databases.size()) << label;
    EXPECT_EQ(count_starting("SHOW GRANTS OF ROLE "), 1u) << label;
    EXPECT_EQ(count_starting("select * from"), 1u) << label;
  }
}

}  // namespace
}  // namespace corbel::snowflake::read
