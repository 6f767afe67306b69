// The privilege table and every set drawn from it, kind by kind.
#include "snowflake/model/privilege_table.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "snowflake/model/capabilities.hpp"

namespace corbel::snowflake::model {
namespace {

using Names = std::vector<std::string>;
using NameSet = std::set<std::string>;

// Expected values for one kind, spelled out here and not derived from the table, so a change to a
// row must be repeated here on purpose.
struct KindCase {
  GrantTargetKind kind;
  // Compared both with the table's rows and with the connector's announced capabilities, so the
  // two cannot drift apart.
  NameSet grantable;
  Names denied;  // in table order; empty for databases and schemas
  // Privileges whose row has opens_schema set; in the cases below only the schema kind has them.
  NameSet opens_schema;
  // Privileges whose row has the Transfer form, which is OWNERSHIP alone for each of the four
  // kinds.
  NameSet transferred;
};

// Collects into a set, so row order and repeated rows do not show in the result;
// EveryKindHasRowsAndNoRowTwice looks for repeats separately. The filter is a plain function
// pointer, so a lambda passed here cannot capture anything.
NameSet names_where(GrantTargetKind kind, bool (*keep)(const PrivilegeRow&)) {
  NameSet out;
  for (const auto& row : privilege_rows(kind)) {
    if (keep(row)) out.emplace(row.privilege);
  }
  return out;
}

// Holds no state; it only carries the parameter type, so that the test body runs once for each
// KindCase.
class PrivilegeTableKind : public ::testing::TestWithParam<KindCase> {};

TEST_P(PrivilegeTableKind, GivesEverySetOfTheKind) {
  const auto& c = GetParam();
  // Serves both as the key into the announced privileges and as the label of a failure. With at(),
  // a kind that is not announced throws instead of comparing as empty.
  const std::string keyword(grant_target_keyword(c.kind));
  // What a project file may grant is what the connector announces.
  const auto announced = connector_capabilities().asset_privileges.at(keyword);
  // Turned into a set first, so the order of the announcement does not matter, only its members.
  EXPECT_EQ(NameSet(announced.begin(), announced.end()), c.grantable) << keyword;
  EXPECT_EQ(names_where(c.kind, [](const PrivilegeRow&) { return true; }), c.grantable) << keyword;
  EXPECT_EQ(names_where(c.kind, [](const PrivilegeRow& r) { return r.opens_schema; }),
            c.opens_schema)
      << keyword;
  EXPECT_EQ(
      names_where(c.kind, [](const PrivilegeRow& r) { return r.form == GrantForm::Transfer; }),
      c.transferred)
      << keyword;
  // Built as a list and not through names_where, because the order is compared too:
  // denied_privileges has to return the names in the order of the table's rows.
  Names denied;
  for (const auto& row : privilege_rows(c.kind)) {
    if (row.denied_out_of_reach) denied.emplace_back(row.privilege);
  }
  EXPECT_EQ(denied, c.denied) << keyword;
  // denied_privileges takes an ObjectKind, which has no counterpart here for databases and
  // schemas. For those two kinds the check above against the empty list is the whole test.
  if (c.kind == GrantTargetKind::Table) {
    EXPECT_EQ(denied_privileges(ObjectKind::Table), c.denied);
  }
  if (c.kind == GrantTargetKind::View) {
    // Every kind other than TABLE is denied what a view is.
    EXPECT_EQ(denied_privileges(ObjectKind::View), c.denied);
    EXPECT_EQ(denied_privileges(ObjectKind::Other), c.denied);
  }
}

// Each case gives its values by position: kind, grantable, denied, opens_schema, transferred. The
// empty braces therefore have to stay, or later sets would move into the wrong field. A privilege
// added to a table or view belongs in both of its first two lists, at any place in grantable but
// at its row's position in denied.
INSTANTIATE_TEST_SUITE_P(
    Kinds, PrivilegeTableKind,
    ::testing::Values(KindCase{GrantTargetKind::Database,
                               {"MODIFY", "MONITOR", "USAGE", "CREATE SCHEMA", "OWNERSHIP",
                                "IMPORTED PRIVILEGES", "REFERENCE_USAGE", "APPLYBUDGET",
                                "CREATE DATABASE ROLE"},
                               {},
                               {},
                               {"OWNERSHIP"}},
                      KindCase{GrantTargetKind::Schema,
                               {"OWNERSHIP",
                                "MODIFY",
                                "MONITOR",
                                "USAGE",
                                "CREATE EXTERNAL TABLE",
                                "CREATE FILE FORMAT",
                                "CREATE FUNCTION",
                                "CREATE MASKING POLICY",
                                "CREATE MATERIALIZED VIEW",
                                "CREATE PASSWORD POLICY",
                                "CREATE PIPE",
                                "CREATE PROCEDURE",
                                "CREATE ROW ACCESS POLICY",
                                "CREATE SESSION POLICY",
                                "CREATE SEQUENCE",
                                "CREATE STAGE",
                                "CREATE STREAM",
                                "CREATE TAG",
                                "CREATE TABLE",
                                "CREATE TASK",
                                "CREATE VIEW",
                                "ADD SEARCH OPTIMIZATION",
                                "CREATE TEMPORARY TABLE",
                                "APPLYBUDGET",
                                "CREATE AGGREGATION POLICY",
                                "CREATE ALERT",
                                "CREATE AUTHENTICATION POLICY",
                                "CREATE CORTEX SEARCH SERVICE",
                                "CREATE DATA METRIC FUNCTION",
                                "CREATE DATASET",
                                "CREATE DYNAMIC TABLE",
                                "CREATE EVENT TABLE",
                                "CREATE GIT REPOSITORY",
                                "CREATE HYBRID TABLE",
                                "CREATE ICEBERG TABLE",
                                "CREATE IMAGE REPOSITORY",
                                "CREATE MODEL",
                                "CREATE NETWORK RULE",
                                "CREATE NOTEBOOK",
                                "CREATE PACKAGES POLICY",
                                "CREATE PRIVACY POLICY",
                                "CREATE PROJECTION POLICY",
                                "CREATE SECRET",
                                "CREATE SEMANTIC VIEW",
                                "CREATE SERVICE",
                                "CREATE SNAPSHOT",
                                "CREATE STREAMLIT",
                                "CREATE SNOWFLAKE.CORE.BUDGET",
                                "CREATE SNOWFLAKE.ML.ANOMALY_DETECTION",
                                "CREATE SNOWFLAKE.ML.FORECAST"},
                               {},
                               {"OWNERSHIP", "USAGE"},
                               {"OWNERSHIP"}},
                      KindCase{GrantTargetKind::Table,
                               {"OWNERSHIP", "SELECT", "INSERT", "UPDATE", "DELETE", "TRUNCATE",
                                "REFERENCES", "REBUILD", "EVOLVE SCHEMA", "APPLYBUDGET"},
                               {"SELECT", "INSERT", "UPDATE", "TRUNCATE", "DELETE", "REFERENCES",
                                "OWNERSHIP", "REBUILD", "EVOLVE SCHEMA", "APPLYBUDGET"},
                               {},
                               {"OWNERSHIP"}},
                      // A view is read only: INSERT, UPDATE, DELETE, TRUNCATE and REBUILD are not
                      // its privileges.
                      KindCase{GrantTargetKind::View,
                               {"SELECT", "REFERENCES", "OWNERSHIP"},
                               {"SELECT", "REFERENCES", "OWNERSHIP"},
                               {},
                               {"OWNERSHIP"}}));

TEST(PrivilegeTable, EveryKindHasRowsAndNoRowTwice) {
  // Keyed by kind and name together, since a name such as OWNERSHIP is rightly found under several
  // kinds; only a repeat within one kind is an error.
  std::set<std::pair<GrantTargetKind, std::string>> seen;
  for (const auto& row : privilege_rows()) {
    // The second member of emplace's result is false when the pair was already in the set, which
    // is how a repeated row is found.
    EXPECT_TRUE(seen.emplace(row.kind, std::string(row.privilege)).second)
        << grant_target_keyword(row.kind) << " " << row.privilege;
  }
  // One entry each for databases, schemas, tables and views. A kind announced beyond these would
  // have no KindCase above, and this count would fail.
  EXPECT_EQ(connector_capabilities().asset_privileges.size(), 4u);
}

// A user who cannot use a table or view can use none of its privileges: each one a file may
// grant there is denied.
TEST(PrivilegeTable, TablesAndViewsDenyEveryPrivilegeTheyGrant) {
  for (const auto kind : {GrantTargetKind::Table, GrantTargetKind::View}) {
    for (const auto& row : privilege_rows(kind)) {
      // Checks the flag on the row itself, so a table or view privilege added without it fails
      // here by name.
      EXPECT_TRUE(row.denied_out_of_reach) << grant_target_keyword(kind) << " " << row.privilege;
    }
  }
  // The opposite holds for databases and schemas: no row carries the flag, in line with their
  // empty denied lists above.
  for (const auto kind : {GrantTargetKind::Database, GrantTargetKind::Schema}) {
    for (const auto& row : privilege_rows(kind)) {
      EXPECT_FALSE(row.denied_out_of_reach) << grant_target_keyword(kind) << " " << row.privilege;
    }
  }
}

TEST(PrivilegeTable, QueriesByName) {
  // The query takes only a name and no kind, so the caller must already know that the privilege
  // was granted on a schema. OWNERSHIP of a table would get the same answer.
  EXPECT_TRUE(opens_schema("USAGE"));
  EXPECT_TRUE(opens_schema("OWNERSHIP"));
  // Any other schema privilege, or another letter case, opens nothing.
  for (const char* other : {"MONITOR", "CREATE TABLE", "usage", "SELECT", ""}) {
    EXPECT_FALSE(opens_schema(other)) << other;
  }
  // The name is enough here because OWNERSHIP has the Transfer form under all four kinds.
  EXPECT_TRUE(transfers_object("OWNERSHIP"));
  // Names match exactly: lower-case ownership is refused, and so is REFERENCE_USAGE, a database
  // privilege that is not transferred.
  for (const char* other : {"SELECT", "USAGE", "ownership", "REFERENCE_USAGE"}) {
    EXPECT_FALSE(transfers_object(other)) << other;
  }
}

}  // namespace
}  // namespace corbel::snowflake::model
