#include "snowflake/model/effective_permissions.hpp"

#include <gtest/gtest.h>

#include <random>

#include "snowflake/model/generated_account.hpp"
#include "snowflake/model/model_test_support.hpp"

namespace corbel::snowflake::model {
namespace {

using core::model::EffectivePermission;
using core::model::cual::Cual;
using fixtures::make_settings;

StandardGrant standard_grant(std::string on, std::string db, std::string schema, std::string name,
                             std::string privilege, std::string grantee) {
  return {std::move(name),      std::move(db), std::move(schema),
          std::move(privilege), std::move(on), std::move(grantee)};
}

EffectivePermissionSet allowed(std::initializer_list<const char*> privileges) {
  EffectivePermissionSet set;
  for (const char* p : privileges) {
    set.insert(EffectivePermission(p, PermissionMode::allow(), {kExplicitlyGrantedReason}));
  }
  return set;
}

StandardGrant user_grant(std::string on, std::string db, std::string schema, std::string name,
                         std::string privilege, std::string user) {
  StandardGrant grant = standard_grant(std::move(on), std::move(db), std::move(schema),
                                       std::move(name), std::move(privilege), std::move(user));
  grant.GRANTED_TO = "USER";
  return grant;
}

// Privileges allowed with their reasons: {privilege, through PUBLIC alone}.
EffectivePermissionSet allowed_with(
    std::initializer_list<std::pair<const char*, bool>> privileges) {
  EffectivePermissionSet set;
  for (const auto& [p, through_public] : privileges) {
    set.insert(
        EffectivePermission(p, PermissionMode::allow(),
                            {through_public ? kPublicGrantReason : kExplicitlyGrantedReason}));
  }
  return set;
}

EffectivePermissionSet denied(ObjectKind kind, const char* reason) {
  return denied_permissions(kind, PermissionMode::deny(), {reason});
}

class EffectivePermissions : public ::testing::Test {
 protected:
  EffectivePermissions() {
    fetched.databases = {{"D"}, {"E"}};
    fetched.schemas = {{"S", "D"}, {"S2", "D"}, {"S", "E"}};
    fetched.objects = {{"T", "S", "D", ObjectKind::Table},
                       {"V", "S", "D", ObjectKind::View},
                       {"T", "S2", "D", ObjectKind::Table},
                       {"T", "S", "E", ObjectKind::Table}};
    // U holds A; A holds B; B holds C.
    fetched.role_grants = {{"A", "USER", "U"}, {"B", "ROLE", "A"}, {"C", "ROLE", "B"}};
  }

  core::connectors::LocalEffectivePermissions compute() {
    return get_effective_permissions(fetched, build_role_grant_map(fetched));
  }
  static const EffectivePermissionSet& cell(const core::connectors::LocalEffectivePermissions& out,
                                            const std::string& user, const std::string& cual) {
    return out.at(user).at(Cual(cual));
  }

  FetchedRows fetched{make_settings()};
};

const std::string kTable = fixtures::table_cual("D", "S", "T");
const std::string kView = fixtures::table_cual("D", "S", "V", "VIEW");
const std::string kOtherSchemaTable = fixtures::table_cual("D", "S2", "T");
const std::string kOtherDatabaseTable = fixtures::table_cual("E", "S", "T");

TEST_F(EffectivePermissions, GrantsReachUsersThroughNestedRoles) {
  fetched.users = {fixtures::user("U")};
  fetched.standard_grants = {
      standard_grant("DATABASE", "D", "", "D", "MONITOR", "B"),  // any privilege opens the database
      standard_grant("SCHEMA", "D", "", "S", "USAGE", "A"),
      standard_grant("TABLE", "D", "S", "T", "SELECT", "C"),
      standard_grant("TABLE", "D", "S", "T", "SELECT", "A"),  // the same privilege once
      standard_grant("VIEW", "D", "S", "T", "INSERT", "C"),   // kinds are not compared, names are
      standard_grant("TABLE", "D", "S", "T", "DELETE", "NOT_MINE"),
      standard_grant("VIEW", "D", "S", "V", "SELECT", "A"),
  };
  const auto out = compute();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out.at("U").size(), 9u);  // four objects, two databases, three schemas
  EXPECT_EQ(cell(out, "U", kTable), allowed({"SELECT", "INSERT"}));
  EXPECT_EQ(cell(out, "U", kView), allowed({"SELECT"}));
  // No usage on schema D.S2; nothing at all on database E.
  EXPECT_EQ(cell(out, "U", kOtherSchemaTable), denied(ObjectKind::Table, kNoParentUsageReason));
  EXPECT_EQ(cell(out, "U", kOtherDatabaseTable), denied(ObjectKind::Table, kNoParentUsageReason));
  EXPECT_EQ(cell(out, "U", fixtures::database_cual("D")), allowed({"MONITOR"}));
  EXPECT_EQ(cell(out, "U", fixtures::schema_cual("D", "S")), allowed({"USAGE"}));
  EXPECT_TRUE(cell(out, "U", fixtures::database_cual("E")).empty());
  EXPECT_TRUE(cell(out, "U", fixtures::schema_cual("D", "S2")).empty());
}

TEST_F(EffectivePermissions, ParentRulesNeedBothDatabaseAndSchemaAccess) {
  struct Case {
    const char* label;
    std::vector<StandardGrant> parents;
    bool open;
  };
  const std::vector<Case> cases = {
      {"usage on schema only", {standard_grant("SCHEMA", "D", "", "S", "USAGE", "A")}, false},
      {"database only", {standard_grant("DATABASE", "D", "", "D", "USAGE", "A")}, false},
      {"schema grant other than usage",
       {standard_grant("DATABASE", "D", "", "D", "USAGE", "A"),
        standard_grant("SCHEMA", "D", "", "S", "MONITOR", "A")},
       false},
      {"schema usage in lower case",
       {standard_grant("DATABASE", "D", "", "D", "USAGE", "A"),
        standard_grant("SCHEMA", "D", "", "S", "usage", "A")},
       false},
      {"ownership of the schema",
       {standard_grant("DATABASE", "D", "", "D", "USAGE", "A"),
        standard_grant("SCHEMA", "D", "", "S", "OWNERSHIP", "C")},
       true},
      {"parents granted to another role",
       {standard_grant("DATABASE", "D", "", "D", "USAGE", "Z"),
        standard_grant("SCHEMA", "D", "", "S", "USAGE", "Z")},
       false},
  };
  fetched.users = {fixtures::user("U")};
  for (const auto& c : cases) {
    fetched.standard_grants = c.parents;
    fetched.standard_grants.push_back(standard_grant("TABLE", "D", "S", "T", "SELECT", "A"));
    const auto out = compute();
    if (c.open) {
      EXPECT_EQ(cell(out, "U", kTable), allowed({"SELECT"})) << c.label;
    } else {
      EXPECT_EQ(cell(out, "U", kTable), denied(ObjectKind::Table, kNoParentUsageReason)) << c.label;
      EXPECT_EQ(cell(out, "U", kView), denied(ObjectKind::View, kNoParentUsageReason)) << c.label;
    }
  }
}

TEST_F(EffectivePermissions, DisabledUsersAreDeniedObjectsButKeepContainerGrants) {
  fetched.users = {fixtures::user("U", true), fixtures::user("NOBODY")};
  fetched.standard_grants = {standard_grant("DATABASE", "D", "", "D", "USAGE", "A"),
                             standard_grant("SCHEMA", "D", "", "S", "USAGE", "A"),
                             standard_grant("TABLE", "D", "S", "T", "SELECT", "A")};
  const auto out = compute();
  EXPECT_EQ(cell(out, "U", kTable), denied(ObjectKind::Table, kUserDisabledReason));
  EXPECT_EQ(cell(out, "U", kView), denied(ObjectKind::View, kUserDisabledReason));
  EXPECT_EQ(cell(out, "U", fixtures::database_cual("D")), allowed({"USAGE"}));
  EXPECT_EQ(cell(out, "U", fixtures::schema_cual("D", "S")), allowed({"USAGE"}));
  // A user without roles: the usage reason on objects, empty containers.
  EXPECT_EQ(cell(out, "NOBODY", kTable), denied(ObjectKind::Table, kNoParentUsageReason));
  EXPECT_TRUE(cell(out, "NOBODY", fixtures::database_cual("D")).empty());

  const auto table = denied(ObjectKind::Table, kUserDisabledReason);
  std::vector<std::string> privileges;
  for (const auto& p : table) privileges.push_back(p.privilege);
  // Every table privilege a file may grant, REBUILD, EVOLVE SCHEMA and APPLYBUDGET included, is
  // denied.
  EXPECT_EQ(privileges, (std::vector<std::string>{"SELECT", "INSERT", "UPDATE", "TRUNCATE",
                                                  "DELETE", "REFERENCES", "OWNERSHIP", "REBUILD",
                                                  "EVOLVE SCHEMA", "APPLYBUDGET"}));
  for (const auto& p : table) {
    EXPECT_EQ(p.mode, PermissionMode::deny());
    EXPECT_EQ(p.reasons, (std::vector<std::string>{kUserDisabledReason}));
  }
  EXPECT_EQ(denied(ObjectKind::View, kUserDisabledReason).size(), 3u);
}

TEST_F(EffectivePermissions, RoleCycleEndsTheWalk) {
  fetched.role_grants.push_back({"A", "ROLE", "C"});
  fetched.users = {fixtures::user("U")};
  fetched.standard_grants = {standard_grant("DATABASE", "D", "", "D", "USAGE", "C"),
                             standard_grant("SCHEMA", "D", "", "S", "USAGE", "B"),
                             standard_grant("TABLE", "D", "S", "T", "SELECT", "A")};
  const auto out = compute();
  EXPECT_EQ(cell(out, "U", kTable), allowed({"SELECT"}));
}

// PUBLIC is held by every user, though no role grant lists it: a table whose database, schema
// and SELECT are granted to PUBLIC is readable by all, with a reason that says so.
TEST_F(EffectivePermissions, EveryUserHoldsPublic) {
  fetched.users = {fixtures::user("U"), fixtures::user("NOBODY"), fixtures::user("OFF", true)};
  fetched.roles = {{"PUBLIC"}, {"A"}, {"SHARED"}};
  // A role granted to PUBLIC is held by everyone too.
  fetched.role_grants.push_back({"SHARED", "ROLE", "PUBLIC"});
  fetched.standard_grants = {
      standard_grant("DATABASE", "D", "", "D", "USAGE", "PUBLIC"),
      standard_grant("SCHEMA", "D", "", "S", "USAGE", "PUBLIC"),
      standard_grant("TABLE", "D", "S", "T", "SELECT", "PUBLIC"),
      standard_grant("TABLE", "D", "S", "T", "INSERT", "SHARED"),
      // U's own role gives SELECT as well: the explicit reason is shown.
      standard_grant("TABLE", "D", "S", "T", "SELECT", "A"),
      standard_grant("TABLE", "D", "S", "T", "DELETE", "A"),
      standard_grant("VIEW", "D", "S", "V", "SELECT", "SHARED"),
      // A grant to a database role named PUBLIC is not the account's PUBLIC.
      [] {
        auto g = standard_grant("TABLE", "D", "S2", "T", "SELECT", "PUBLIC");
        g.GRANTED_TO = "DATABASE_ROLE";
        return g;
      }(),
  };
  const auto out = compute();
  EXPECT_EQ(cell(out, "U", kTable),
            allowed_with({{"SELECT", false}, {"INSERT", true}, {"DELETE", false}}));
  EXPECT_EQ(cell(out, "NOBODY", kTable), allowed_with({{"SELECT", true}, {"INSERT", true}}));
  EXPECT_EQ(cell(out, "NOBODY", kView), allowed_with({{"SELECT", true}}));
  EXPECT_EQ(cell(out, "NOBODY", fixtures::database_cual("D")), allowed_with({{"USAGE", true}}));
  EXPECT_EQ(cell(out, "NOBODY", fixtures::schema_cual("D", "S")), allowed_with({{"USAGE", true}}));
  EXPECT_EQ(cell(out, "NOBODY", kOtherSchemaTable),
            denied(ObjectKind::Table, kNoParentUsageReason));
  EXPECT_EQ(cell(out, "OFF", kTable), denied(ObjectKind::Table, kUserDisabledReason));
  // Nothing of PUBLIC is an explicit membership.
  EXPECT_TRUE(user_roles(build_role_grant_map(fetched), fixtures::user("NOBODY")).empty());
}

// Privileges granted to a user are the user's own; a role of the same name is another grantee.
TEST_F(EffectivePermissions, GrantsToUsersReachThatUserOnly) {
  fetched.users = {fixtures::user("U"), fixtures::user("V")};
  fetched.role_grants = {{"U", "USER", "V"}};  // V holds a role named U
  fetched.standard_grants = {
      user_grant("DATABASE", "D", "", "D", "USAGE", "U"),
      user_grant("SCHEMA", "D", "", "S", "USAGE", "U"),
      user_grant("TABLE", "D", "S", "T", "SELECT", "U"),
      standard_grant("DATABASE", "D", "", "D", "USAGE", "U"),
      standard_grant("SCHEMA", "D", "", "S", "USAGE", "U"),
      standard_grant("TABLE", "D", "S", "T", "DELETE", "U"),
  };
  // Current accounts write an account role's rows "ACCOUNT ROLE".
  for (const char* role_kind : {"ROLE", "ACCOUNT ROLE"}) {
    for (auto& grant : fetched.standard_grants) {
      if (grant.GRANTED_TO != "USER") grant.GRANTED_TO = role_kind;
    }
    const auto out = compute();
    EXPECT_EQ(cell(out, "U", kTable), allowed({"SELECT"})) << role_kind;
    EXPECT_EQ(cell(out, "U", fixtures::database_cual("D")), allowed({"USAGE"})) << role_kind;
    EXPECT_EQ(cell(out, "V", kTable), allowed({"DELETE"})) << role_kind;
  }
}

// Users who hold the same roles share one row; being disabled or holding a grant of one's own
// makes a row of its own, whoever came first.
TEST_F(EffectivePermissions, OnlyUsersHoldingTheSameGranteesShareARow) {
  fetched.users = {fixtures::user("U"), fixtures::user("DISABLED", true), fixtures::user("OWN"),
                   fixtures::user("W")};
  fetched.role_grants = {
      {"A", "USER", "U"}, {"A", "USER", "DISABLED"}, {"A", "USER", "OWN"}, {"A", "USER", "W"}};
  fetched.standard_grants = {standard_grant("DATABASE", "D", "", "D", "USAGE", "A"),
                             standard_grant("SCHEMA", "D", "", "S", "USAGE", "A"),
                             standard_grant("TABLE", "D", "S", "T", "SELECT", "A"),
                             user_grant("TABLE", "D", "S", "T", "DELETE", "OWN")};
  const auto out = compute();
  EXPECT_EQ(cell(out, "U", kTable), allowed({"SELECT"}));
  EXPECT_EQ(cell(out, "DISABLED", kTable), denied(ObjectKind::Table, kUserDisabledReason));
  EXPECT_EQ(cell(out, "DISABLED", fixtures::database_cual("D")), allowed({"USAGE"}));
  EXPECT_EQ(cell(out, "OWN", kTable), allowed({"SELECT", "DELETE"}));
  EXPECT_EQ(out.at("W"), out.at("U"));
  EXPECT_NE(out.at("OWN"), out.at("U"));
}

TEST(AssetPermissionMerge, StoredPermissionsWin) {
  AssetPermissions row;
  const Cual cual(fixtures::database_cual("D"));
  add_asset_permissions(row, cual, allowed({"USAGE"}));
  EffectivePermissionSet incoming;
  incoming.insert(EffectivePermission("USAGE", PermissionMode::deny(), {"other"}));
  incoming.insert(EffectivePermission("MONITOR", PermissionMode::deny(), {"other"}));
  add_asset_permissions(row, cual, incoming);
  ASSERT_EQ(row.at(cual).size(), 2u);
  EXPECT_EQ(row.at(cual).find("USAGE")->mode, PermissionMode::allow());
  EXPECT_EQ(row.at(cual).find("MONITOR")->mode, PermissionMode::deny());

  core::connectors::LocalEffectivePermissions output;
  add_user_permissions(output, "U", row);
  AssetPermissions more;
  more.emplace(Cual(fixtures::database_cual("E")), allowed({"USAGE"}));
  more.emplace(cual, allowed({"MODIFY"}));
  add_user_permissions(output, "U", more);
  EXPECT_EQ(output.at("U").size(), 2u);
  EXPECT_EQ(output.at("U").at(cual).size(), 3u);
}

// A row holds a default cell per kind and only the cells that differ: the tables and views of a
// schema the user cannot reach take the default without a cell of their own, and users whose
// grants are equal share one row.
TEST_F(EffectivePermissions, RowsHoldOnlyTheCellsThatDifferFromTheirDefaults) {
  fetched.users = {fixtures::user("U"), fixtures::user("U2"), fixtures::user("NOBODY")};
  fetched.role_grants.push_back({"A", "USER", "U2"});
  fetched.standard_grants = {
      standard_grant("DATABASE", "D", "", "D", "USAGE", "A"),
      standard_grant("SCHEMA", "D", "", "S", "USAGE", "A"),
      standard_grant("TABLE", "D", "S", "T", "SELECT", "A"),
      standard_grant("TABLE", "D", "S2", "T", "SELECT", "A"),  // D.S2 is out of reach
  };
  const auto out = compute();
  const auto& u = out.at("U");
  ASSERT_NE(u.exceptions(), nullptr);
  // D and D.S with their grants, and the two objects of D.S; nothing of D.S2 or of E.
  EXPECT_EQ(u.exceptions()->size(), 4u);
  EXPECT_EQ(u.size(), 9u);
  EXPECT_EQ(cell(out, "U", kTable), allowed({"SELECT"}));
  EXPECT_TRUE(cell(out, "U", kView).empty());
  EXPECT_EQ(cell(out, "U", kOtherSchemaTable), denied(ObjectKind::Table, kNoParentUsageReason));
  EXPECT_TRUE(out.at("U2").shares_with(u));
  const auto& nobody = out.at("NOBODY");
  EXPECT_FALSE(nobody.shares_with(u));
  EXPECT_EQ(nobody.exceptions()->size(), 0u);
  EXPECT_EQ(nobody.size(), 9u);
  EXPECT_EQ(cell(out, "NOBODY", kView), denied(ObjectKind::View, kNoParentUsageReason));
  EXPECT_TRUE(cell(out, "NOBODY", fixtures::database_cual("D")).empty());
}

// An object listed twice is one cell of the row, as the rules give it.
TEST_F(EffectivePermissions, AnObjectListedTwiceIsOneCell) {
  fetched.users = {fixtures::user("U"), fixtures::user("NOBODY")};
  fetched.objects.push_back({"T", "S", "D", ObjectKind::Table});
  fetched.standard_grants = {
      standard_grant("DATABASE", "D", "", "D", "USAGE", "A"),
      standard_grant("SCHEMA", "D", "", "S", "USAGE", "A"),
      standard_grant("TABLE", "D", "S", "T", "SELECT", "A"),
  };
  const auto map = build_role_grant_map(fetched);
  const auto out = compute();
  for (const auto& user : fetched.users) {
    SCOPED_TRACE(user.name);
    EXPECT_EQ(out.at(user.name).size(), 9u);
    for (const auto& object : fetched.objects) {
      EXPECT_EQ(out.at(user.name).at(cual_for_object(fetched.settings.cual_account, object)),
                object_permissions(fetched, map, user, object));
    }
  }
  EXPECT_EQ(cell(out, "U", kTable), allowed({"SELECT"}));
}

// The indexed computation agrees with the per-asset rules on a random account.
// Names may hold dots: database "a.b" with schema "c" and database "a" with schema "b.c" have the
// same dotted name, and so have database "a.b" and schema "b" of database "a". The grants of
// each are its own.
TEST_F(EffectivePermissions, DottedNamesKeepTheirAssetsApart) {
  fetched.databases = {{"a.b"}, {"a"}};
  fetched.schemas = {{"c", "a.b"}, {"b.c", "a"}, {"b", "a"}};
  const SnowflakeObject granted{"T", "c", "a.b", ObjectKind::Table};
  const SnowflakeObject other{"T", "b.c", "a", ObjectKind::Table};
  fetched.objects = {granted, other};
  fetched.users = {fixtures::user("U")};
  fetched.standard_grants = {
      standard_grant("DATABASE", "a.b", "", "a.b", "USAGE", "A"),
      standard_grant("DATABASE", "a", "", "a", "USAGE", "A"),
      standard_grant("SCHEMA", "a.b", "", "c", "USAGE", "A"),
      standard_grant("TABLE", "a.b", "c", "T", "SELECT", "A"),
      standard_grant("SCHEMA", "a", "", "b", "MONITOR", "A"),
  };
  const auto out = compute();
  const std::string& account = fetched.settings.cual_account;
  const auto& row = out.at("U");
  EXPECT_EQ(row.at(cual_for_object(account, granted)), allowed({"SELECT"}));
  EXPECT_EQ(row.at(cual_for_object(account, other)),
            denied(ObjectKind::Table, kNoParentUsageReason));
  EXPECT_EQ(row.at(cual_for_schema(account, {"c", "a.b"})), allowed({"USAGE"}));
  EXPECT_TRUE(row.at(cual_for_schema(account, {"b.c", "a"})).empty());
  EXPECT_EQ(row.at(cual_for_schema(account, {"b", "a"})), allowed({"MONITOR"}));
  EXPECT_EQ(row.at(cual_for_database(account, {"a.b"})), allowed({"USAGE"}));
  EXPECT_EQ(row.at(cual_for_database(account, {"a"})), allowed({"USAGE"}));
  // The rules read one asset at a time give the same cells.
  const auto map = build_role_grant_map(fetched);
  for (const auto& object : fetched.objects) {
    EXPECT_EQ(object_permissions(fetched, map, fetched.users[0], object),
              row.at(cual_for_object(account, object)))
        << object.database_name << " / " << object.schema_name;
  }
  const auto grantees = user_grantees(map, fetched.users[0]);
  EXPECT_EQ(explicit_permissions(SnowflakeAsset{SnowflakeDatabase{"a.b"}}, grantees,
                                 fetched.standard_grants),
            allowed({"USAGE"}));
}

TEST_F(EffectivePermissions, IndexedComputationMatchesThePerAssetRules) {
  fetched = generated_account(7);
  const auto map = build_role_grant_map(fetched);
  const auto out = get_effective_permissions(fetched, map);
  ASSERT_EQ(out.size(), fetched.users.size());
  std::size_t allowed_cells = 0;
  std::size_t public_cells = 0;
  for (const auto& user : fetched.users) {
    const auto grantees = user_grantees(map, user);
    for (const auto& object : fetched.objects) {
      const auto& got =
          out.at(user.name).at(cual_for_object(fetched.settings.cual_account, object));
      EXPECT_EQ(got, object_permissions(fetched, map, user, object));
      if (!got.empty() && got.begin()->mode == PermissionMode::allow()) ++allowed_cells;
      for (const auto& p : got) public_cells += p.reasons.front() == kPublicGrantReason ? 1 : 0;
    }
    for (const auto& database : fetched.databases) {
      EXPECT_EQ(out.at(user.name).at(cual_for_database(fetched.settings.cual_account, database)),
                explicit_permissions(SnowflakeAsset{database}, grantees, fetched.standard_grants));
    }
    for (const auto& schema : fetched.schemas) {
      EXPECT_EQ(out.at(user.name).at(cual_for_schema(fetched.settings.cual_account, schema)),
                explicit_permissions(SnowflakeAsset{schema}, grantees, fetched.standard_grants));
    }
  }
  EXPECT_GT(allowed_cells, 0u);  // the account is not trivially all denied
  EXPECT_GT(public_cells, 0u);   // and some cells are held through PUBLIC alone
}

}  // namespace
}  // namespace corbel::snowflake::model
