/*
 * Turns diffs of groups, users, policies and default policies into SQL text and checks the exact
 * statements and the list each one lands in; nothing is sent. `generate_queries` covers a whole
 * diff, while the policy generators and the two render functions are also tested on their own,
 * down to a single change. The lists run in the order before_role_removal, roles, grants,
 * role_removal, and comments that number them count from zero, so list 2 is the grants. What
 * cannot or must not become a statement is left out and said as an event, which the tests read
 * from a recording sink.
 */
#include "snowflake/write/change_statements.hpp"

#include <gtest/gtest.h>

#include "snowflake/events.hpp"
#include "snowflake/model/model_test_support.hpp"
#include "support/recording_sink.hpp"

namespace corbel::snowflake::write {
namespace {

using core::connectors::DefaultPolicyDiffDetails;
using core::connectors::DefaultPolicyState;
using core::connectors::LocalConnectorDiffs;
using core::connectors::LocalDefaultPolicyDiff;
using core::connectors::LocalGroupDiff;
using core::connectors::LocalGroupDiffDetails;
using core::connectors::LocalPolicyDiff;
using core::connectors::LocalUserDiff;
using core::connectors::PolicyDiffDetails;
using core::connectors::PolicyState;
using core::model::cual::Cual;
using model::connector_capabilities;
using model::GrantTarget;
using model::GrantTargetKind;
namespace fixtures = model::fixtures;
using Lines = std::vector<std::string>;

// The grantees of the PUBLIC memberships said as skipped, in order.
Lines skipped_memberships(const test::RecordingSink& sink) {
  // A grantee is repeated for each membership left out, so the result shows how many were skipped
  // as well as whose.
  Lines out;
  for (const auto& skipped :
       sink.layer_events_of<events::PublicMembershipSkipped, events::Event>()) {
    out.push_back(skipped.grantee);
  }
  return out;
}

// The connector's own privilege table.
const PrivilegeTable& table() {
  // Built on the first call and kept until the process ends, so the references that tests take
  // into it with `at` stay valid.
  static const PrivilegeTable t = connector_capabilities().asset_privileges;
  return t;
}

// The privileges are a set, so they come out in name order whatever order a test writes:
// `add({"SELECT", "INSERT"})` renders as "INSERT, SELECT".
PolicyDiffDetails add(std::set<std::string> privileges) {
  return PolicyDiffDetails::Add{PolicyState{std::move(privileges), {}}};
}
// Added first, removed second. `modify({}, {"OWNERSHIP"})` is therefore a pure revoke.
PolicyDiffDetails modify(std::set<std::string> added, std::set<std::string> removed) {
  return PolicyDiffDetails::Modify{PolicyState{std::move(added), {}},
                                   PolicyState{std::move(removed), {}}};
}
// The state names SELECT, but the statements expected for a removal say REVOKE ALL: the privileges
// listed here don't reach the text.
PolicyDiffDetails remove_policy() { return PolicyDiffDetails::Remove{PolicyState{{"SELECT"}, {}}}; }

// The names are already quoted and joined with dots, and they appear in the expected statements as
// they stand.
const GrantTarget kTableTarget{GrantTargetKind::Table, "\"D\".\"S\".\"T\""};
const GrantTarget kSchema{GrantTargetKind::Schema, "\"D\".\"S\""};

// One group is added, one removed and one modified, so each list gets something. A modified group
// is neither created nor dropped; it gives membership statements alone.
TEST(RoleStatements, GroupsGoToTheirLists) {
  LocalConnectorDiffs diffs;
  diffs.groups = {
      {"ANALYSTS", LocalGroupDiffDetails::Add{{"READERS"}}},
      {"OLD", LocalGroupDiffDetails::Remove{}},
      {"MIXED", LocalGroupDiffDetails::Modify{{"G1"}, {"G2"}}},
  };
  diffs.users = {{"U", {"G1"}, {"G2"}}};
  // "ADMIN" is the role that takes over OLD before the drop. It appears in the ownership transfer
  // and nowhere else.
  const auto queries = generate_queries(diffs, "ADMIN", table());
  EXPECT_EQ(queries.before_role_removal,
            (Lines{"GRANT OWNERSHIP ON ROLE \"OLD\" TO \"ADMIN\"; --Only the owner of a role can "
                   "drop it"}));
  EXPECT_EQ(queries.roles, (Lines{"CREATE ROLE \"ANALYSTS\";"}));
  // A role is dropped last, once its members hold what replaces it.
  EXPECT_EQ(queries.role_removal, (Lines{"DROP ROLE \"OLD\";"}));
  // User statements first, then group memberships.
  EXPECT_EQ(
      queries.grants,
      (Lines{"GRANT ROLE \"G1\" TO USER \"U\";", "REVOKE ROLE \"G2\" FROM USER \"U\";",
             "GRANT ROLE \"READERS\" TO ROLE \"ANALYSTS\";", "GRANT ROLE \"G1\" TO ROLE \"MIXED\";",
             "REVOKE ROLE \"G2\" FROM ROLE \"MIXED\";"}));
  // Flattening joins the lists in run order: 1 ownership transfer, 1 new role, 5 grants and
  // revokes, 1 drop, which makes 8.
  const auto flat = queries.flatten();
  ASSERT_EQ(flat.size(), 8u);
  EXPECT_TRUE(flat[0].starts_with("GRANT OWNERSHIP ON ROLE"));
  EXPECT_EQ(flat[1], "CREATE ROLE \"ANALYSTS\";");
  EXPECT_EQ(flat.back(), "DROP ROLE \"OLD\";");
}

// PUBLIC is held by every user and role: no plan grants or revokes that membership.
TEST(RoleStatements, PublicMembershipIsNeverSent) {
  LocalConnectorDiffs diffs;
  diffs.groups = {
      {"NEW", LocalGroupDiffDetails::Add{{"PUBLIC", "READERS"}}},
      {"MIXED", LocalGroupDiffDetails::Modify{{"PUBLIC"}, {"PUBLIC", "G2"}}},
  };
  // U both gains and loses PUBLIC, and so does MIXED above, so each of them is expected twice
  // among the skipped ones. With NEW that makes five events, next to three real statements.
  diffs.users = {{"U", {"PUBLIC", "G1"}, {"PUBLIC"}}};
  test::RecordingSink sink;
  const auto queries = generate_queries(diffs, "ADMIN", table(), sink);
  EXPECT_EQ(queries.grants,
            (Lines{"GRANT ROLE \"G1\" TO USER \"U\";", "GRANT ROLE \"READERS\" TO ROLE \"NEW\";",
                   "REVOKE ROLE \"G2\" FROM ROLE \"MIXED\";"}));
  // One for each change left out: users' first, then roles' in diff order.
  EXPECT_EQ(skipped_memberships(sink), (Lines{"U", "U", "NEW", "MIXED", "MIXED"}));
}

// Each name is put in double quotes with its own quotes doubled. `c"` becomes `"c"""`: an opening
// quote, c, the doubled quote and the closing one.
TEST(RoleStatements, QuotesInNamesAreDoubled) {
  LocalConnectorDiffs diffs;
  // The member's name contains a quote, a semicolon and dashes. With the quote doubled, all of it
  // stays inside one identifier and no second statement begins.
  diffs.groups = {{"a\"b", LocalGroupDiffDetails::Add{{"x\"; DROP ROLE y; --"}}},
                  {"c\"", LocalGroupDiffDetails::Remove{}}};
  diffs.users = {{"u\"", {"a\"b"}, {}}};
  const auto flat = generate_queries(diffs, "ad\"min", table()).flatten();
  EXPECT_EQ(flat, (Lines{
                      "GRANT OWNERSHIP ON ROLE \"c\"\"\" TO \"ad\"\"min\"; --Only the owner of a "
                      "role can drop it",
                      "CREATE ROLE \"a\"\"b\";",
                      "GRANT ROLE \"a\"\"b\" TO USER \"u\"\"\";",
                      "GRANT ROLE \"x\"\"; DROP ROLE y; --\" TO ROLE \"a\"\"b\";",
                      "DROP ROLE \"c\"\"\";",
                  }));
}

// This overload takes the receiving role from the settings instead of as an argument. The
// fixture's role has quotes in its name, so the expected text shows them doubled as well.
TEST(RoleStatements, ConnectorGivesItsRoleAndEmptyDiffsGiveNothing) {
  const Settings settings = fixtures::make_settings();
  LocalConnectorDiffs diffs;
  // An empty diff equals a default-made value: all lists are empty, with no leftover ownership
  // transfer.
  EXPECT_EQ(generate_queries(settings, diffs), PrioritizedQueries{});
  EXPECT_TRUE(generate_queries(settings, diffs).flatten().empty());
  diffs.groups = {{"OLD", LocalGroupDiffDetails::Remove{}}};
  EXPECT_EQ(generate_queries(settings, diffs).before_role_removal,
            (Lines{"GRANT OWNERSHIP ON ROLE \"OLD\" TO \"CORBEL \"\"ADMIN\"\"\"; --Only the owner "
                   "of a role can drop it"}));
}

// Ownership goes in a statement of its own, ahead of the others and with COPY CURRENT GRANTS,
// which keeps the privileges that others hold on the object. The remaining privileges share one
// GRANT, and revokes come after grants.
TEST(GrantStatements, ByChange) {
  const auto& known = table().at("TABLE");
  struct Case {
    const char* label;
    PolicyDiffDetails change;
    const char* keyword;
    Lines statements;
  };
  // "modify both" shows all the rules at once: the ownership grant, then SELECT, then one REVOKE
  // with DELETE and UPDATE in name order. An addition without privileges gives no statement at
  // all, not a GRANT with an empty list.
  const std::vector<Case> cases = {
      {"add",
       add({"SELECT", "INSERT"}),
       "ROLE",
       {"GRANT INSERT, SELECT ON TABLE \"D\".\"S\".\"T\" TO ROLE \"G\""}},
      {"add with ownership",
       add({"OWNERSHIP", "SELECT"}),
       "ROLE",
       {"GRANT OWNERSHIP ON TABLE \"D\".\"S\".\"T\" TO ROLE \"G\" COPY CURRENT GRANTS",
        "GRANT SELECT ON TABLE \"D\".\"S\".\"T\" TO ROLE \"G\""}},
      {"add ownership only",
       add({"OWNERSHIP"}),
       "ROLE",
       {"GRANT OWNERSHIP ON TABLE \"D\".\"S\".\"T\" TO ROLE \"G\" COPY CURRENT GRANTS"}},
      {"add nothing", add({}), "ROLE", {}},
      {"modify adding ownership",
       modify({"OWNERSHIP"}, {}),
       "ROLE",
       {"GRANT OWNERSHIP ON TABLE \"D\".\"S\".\"T\" TO ROLE \"G\" COPY CURRENT GRANTS"}},
      {"modify removing ownership",
       modify({}, {"OWNERSHIP"}),
       "ROLE",
       {"REVOKE OWNERSHIP ON TABLE \"D\".\"S\".\"T\" FROM ROLE \"G\""}},
      {"modify both",
       modify({"SELECT", "OWNERSHIP"}, {"DELETE", "UPDATE"}),
       "USER",
       {"GRANT OWNERSHIP ON TABLE \"D\".\"S\".\"T\" TO USER \"G\" COPY CURRENT GRANTS",
        "GRANT SELECT ON TABLE \"D\".\"S\".\"T\" TO USER \"G\"",
        "REVOKE DELETE, UPDATE ON TABLE \"D\".\"S\".\"T\" FROM USER \"G\""}},
      {"remove",
       remove_policy(),
       "USER",
       {"REVOKE ALL ON TABLE \"D\".\"S\".\"T\" FROM USER \"G\""}},
  };
  for (const auto& c : cases) {
    // The keyword is ROLE or USER and is put before the grantee's name, so one function serves
    // both kinds of grantee.
    EXPECT_EQ(render_grant_queries(c.change, kTableTarget, c.keyword, "G", known), c.statements)
        << c.label;
  }
}

// An added privilege must be listed for the target's type. USAGE is a real privilege but not one
// of a table, so it is left out just like the text that holds a whole statement.
TEST(GrantStatements, UnknownPrivilegesNeverReachAStatement) {
  const auto& known = table().at("TABLE");
  test::RecordingSink sink;
  // The lower-case "select" is on the removed side and is skipped too: the comparison does not
  // fold case. Of four privileges, one reaches a statement.
  const auto out = render_grant_queries(
      modify({"SELECT", "SELECT ON ALL; DROP TABLE x; --", "USAGE"}, {"select"}), kTableTarget,
      "ROLE", "G", known, sink);
  EXPECT_EQ(out, (Lines{"GRANT SELECT ON TABLE \"D\".\"S\".\"T\" TO ROLE \"G\""}));
  // Each event names the privilege as it was given, together with the grantee and the quoted
  // target, so a reader can find the change that was left out.
  const auto skipped = [](std::string privilege) {
    return events::PrivilegeSkipped{
        .privilege = std::move(privilege), .grantee = "G", .target = kTableTarget.name};
  };
  // The added ones come first, in the order of the set, and then the removed one.
  EXPECT_EQ((sink.layer_events_of<events::PrivilegeSkipped, events::Event>()),
            (std::vector<events::PrivilegeSkipped>{skipped("SELECT ON ALL; DROP TABLE x; --"),
                                                   skipped("USAGE"), skipped("select")}));
}

TEST(GrantStatements, RemovedPrivilegesAreCheckedByFormNotByTheTable) {
  // A grant read from the platform can hold a privilege the table does not list; its revoke must
  // run. Only text that cannot be a privilege name is kept out of the statement.
  const auto& known = table().at("TABLE");
  struct Case {
    const char* label;
    std::set<std::string> removed;
    Lines statements;
    const char* skipped;  // the privilege said as skipped, or nullptr
  };
  // The accepted form is upper-case words, with underscores allowed, separated by single spaces.
  // "REFERENCE USAGE" passes although the table does not list it, while a second space in the same
  // words or a space in front makes it fail.
  const std::vector<Case> cases = {
      {"unlisted, with a space",
       {"REFERENCE USAGE"},
       {"REVOKE REFERENCE USAGE ON TABLE \"D\".\"S\".\"T\" FROM ROLE \"G\""},
       nullptr},
      {"unlisted, with underscores",
       {"APPLY_BUDGET", "SELECT"},
       {"REVOKE APPLY_BUDGET, SELECT ON TABLE \"D\".\"S\".\"T\" FROM ROLE \"G\""},
       nullptr},
      {"lower case", {"select"}, {}, "select"},
      {"statement text", {"SELECT; DROP TABLE X"}, {}, "SELECT; DROP TABLE X"},
      {"two spaces", {"REFERENCE  USAGE"}, {}, "REFERENCE  USAGE"},
      {"leading space", {" SELECT"}, {}, " SELECT"},
      {"empty", {""}, {}, ""},
  };
  for (const auto& c : cases) {
    // A new sink for each case, so that events of an earlier case are not counted again.
    test::RecordingSink sink;
    const auto out =
        render_grant_queries(modify({}, c.removed), kTableTarget, "ROLE", "G", known, sink);
    EXPECT_EQ(out, c.statements) << c.label;
    std::vector<events::PrivilegeSkipped> expected;
    // Just nullptr means that no event is expected. Any other text, whatever its length, must be
    // named in exactly one event.
    if (c.skipped != nullptr) {
      expected.push_back({.privilege = c.skipped, .grantee = "G", .target = kTableTarget.name});
    }
    EXPECT_EQ((sink.layer_events_of<events::PrivilegeSkipped, events::Event>()), expected)
        << c.label;
  }
  // Future grants follow the same rule.
  EXPECT_EQ(render_future_grant_queries(
                DefaultPolicyDiffDetails::Modify{std::nullopt, {}, {"REFERENCE USAGE"}, {}, {}},
                kSchema, "TABLE", "ROLE", "G", known),
            (Lines{"REVOKE REFERENCE USAGE ON FUTURE TABLEs IN SCHEMA \"D\".\"S\" FROM ROLE "
                   "\"G\""}));
}

// Three diffs go through one call, and the statements keep the order of the diffs, with users
// before groups within each. A diff of this kind fills the grants list alone.
TEST(GrantStatements, PolicyDiffsUseTheCualAndTheTypesPrivileges) {
  // The name is percent-encoded in the cual. It decodes to `my "x"` and is then quoted for SQL,
  // which gives `"my ""x"""`. Quoting without decoding would name a table that does not exist.
  LocalPolicyDiff table_diff{Cual(fixtures::table_cual("D", "S", "my%20%22x%22")), {}, {}};
  table_diff.users.emplace("U", remove_policy());
  table_diff.groups.emplace("G", add({"SELECT", "INSERT"}));
  LocalPolicyDiff schema_diff{Cual(fixtures::schema_cual("D", "S")), {}, {}};
  schema_diff.groups.emplace("G", add({"USAGE", "SELECT"}));  // SELECT is not a schema privilege
  LocalPolicyDiff database_diff{Cual(fixtures::database_cual("D")), {}, {}};
  database_diff.groups.emplace("G", add({"REFERENCE_USAGE"}));
  // The privileges are checked against the type of each cual: SELECT is kept for the table and
  // dropped for the schema, and REFERENCE_USAGE is accepted for the database.
  const auto queries = generate_policy_queries({table_diff, schema_diff, database_diff}, table());
  EXPECT_TRUE(queries.before_role_removal.empty());
  EXPECT_TRUE(queries.roles.empty());
  EXPECT_EQ(queries.grants,
            (Lines{"REVOKE ALL ON TABLE \"D\".\"S\".\"my \"\"x\"\"\" FROM USER \"U\"",
                   "GRANT INSERT, SELECT ON TABLE \"D\".\"S\".\"my \"\"x\"\"\" TO ROLE \"G\"",
                   "GRANT USAGE ON SCHEMA \"D\".\"S\" TO ROLE \"G\"",
                   "GRANT REFERENCE_USAGE ON DATABASE \"D\" TO ROLE \"G\""}));
}

// A view is read only: the table privileges it does not have are skipped with a warning instead
// of reaching a statement that the platform refuses ("Invalid privilege INSERT on VIEW.").
TEST(GrantStatements, AViewIsGrantedOnlyTheViewPrivileges) {
  // The fourth argument makes the cual one of a view, and the type decides both the keyword in the
  // statement and the set of privileges allowed.
  LocalPolicyDiff view_diff{Cual(fixtures::table_cual("D", "S", "V", "VIEW")), {}, {}};
  // Eight are asked for and three are allowed: OWNERSHIP in its own statement, REFERENCES and
  // SELECT together. The other five are expected as events.
  view_diff.groups.emplace("G", add({"SELECT", "INSERT", "UPDATE", "DELETE", "TRUNCATE", "REBUILD",
                                     "REFERENCES", "OWNERSHIP"}));
  test::RecordingSink sink;
  const auto queries = generate_policy_queries({view_diff}, table(), sink);
  EXPECT_EQ(queries.grants,
            (Lines{"GRANT OWNERSHIP ON VIEW \"D\".\"S\".\"V\" TO ROLE \"G\" COPY CURRENT GRANTS",
                   "GRANT REFERENCES, SELECT ON VIEW \"D\".\"S\".\"V\" TO ROLE \"G\""}));
  // In name order, each naming the grantee and the view.
  std::vector<events::PrivilegeSkipped> expected;
  for (const char* skipped : {"DELETE", "INSERT", "REBUILD", "TRUNCATE", "UPDATE"}) {
    expected.push_back({.privilege = skipped, .grantee = "G", .target = "\"D\".\"S\".\"V\""});
  }
  EXPECT_EQ((sink.layer_events_of<events::PrivilegeSkipped, events::Event>()), expected);
}

TEST(GrantStatements, CualsFromElsewhereStayOneIdentifierPerSegment) {
  // A lone double quote is doubled; a cual of another kind gives no statement.
  const auto target = statement_target(Cual(fixtures::table_cual("D", "S", "a%22.b")));
  // Ends the test when there is no target, since the next line reads through it.
  ASSERT_TRUE(target);
  EXPECT_EQ(target->name, "\"D\".\"S\".\"a\"\".b\"");
  const std::string stage_cual = std::string(fixtures::kPrefix) + "/D/S/X?type=STAGE";
  test::RecordingSink sink;
  // An unusable cual gives an empty result and one event instead of an exception, so a caller can
  // go on with the next diff.
  EXPECT_FALSE(statement_target(Cual(stage_cual), sink));
  const auto skipped = sink.layer_events_of<events::CualChangesSkipped, events::Event>();
  ASSERT_EQ(skipped.size(), 1u);
  // The event carries the cual as it was written, not a decoded or quoted form of it.
  EXPECT_EQ(skipped[0].cual_value, stage_cual);
  EXPECT_NE(skipped[0].error.find("illegal snowflake asset type"), std::string::npos)
      << skipped[0].error;

  LocalPolicyDiff diff{Cual(stage_cual), {}, {}};
  diff.groups.emplace("G", add({"SELECT"}));
  test::RecordingSink policies;
  EXPECT_TRUE(generate_policy_queries({diff}, table(), policies).grants.empty());
  // The policy generator says exactly the same event, once, although the diff also holds a change
  // for G. Comparing with the event from the direct call ties the two paths together.
  EXPECT_EQ(policies.events_of<events::Event>(), (std::vector<events::Event>{skipped[0]}));
}

// Future grants follow the same pattern as grants on an existing object, but name a type within a
// schema. The type's keyword gets a small "s", as in "TABLEs".
TEST(FutureGrantStatements, ByChange) {
  const auto& known = table().at("TABLE");
  using D = DefaultPolicyDiffDetails;
  struct Case {
    const char* label;
    DefaultPolicyDiffDetails change;
    Lines statements;
  };
  // The ownership statements have a lower-case "in" and the others an upper-case one. SQL keywords
  // are the same in either case, but the comparison here is exact, so a change of case in the
  // renderer has to be made here too.
  const std::vector<Case> cases = {
      {"add",
       D::Add{DefaultPolicyState{{"SELECT"}, {}, false}},
       {"GRANT SELECT ON FUTURE TABLEs IN SCHEMA \"D\".\"S\" TO ROLE \"G\""}},
      {"add with ownership",
       D::Add{DefaultPolicyState{{"OWNERSHIP", "INSERT", "SELECT"}, {}, false}},
       {"GRANT OWNERSHIP ON FUTURE TABLEs in SCHEMA \"D\".\"S\" TO ROLE \"G\" COPY CURRENT GRANTS",
        "GRANT INSERT, SELECT ON FUTURE TABLEs IN SCHEMA \"D\".\"S\" TO ROLE \"G\""}},
      {"modify",
       D::Modify{std::nullopt, {"OWNERSHIP"}, {"SELECT", "DELETE"}, {}, {}},
       {"GRANT OWNERSHIP ON FUTURE TABLEs in SCHEMA \"D\".\"S\" TO ROLE \"G\" COPY CURRENT GRANTS",
        "REVOKE DELETE, SELECT ON FUTURE TABLEs IN SCHEMA \"D\".\"S\" FROM ROLE \"G\""}},
      {"remove",
       D::Remove{DefaultPolicyState{{"SELECT"}, {}, false}},
       {"REVOKE ALL ON FUTURE TABLEs IN SCHEMA \"D\".\"S\" FROM ROLE \"G\""}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(render_future_grant_queries(c.change, kSchema, "TABLE", "ROLE", "G", known),
              c.statements)
        << c.label;
  }
}

TEST(FutureGrantStatements, DefaultPolicyDiffsCheckTheTargetType) {
  // The root is a database, so the statement says IN DATABASE where the cases above say IN SCHEMA;
  // the diff's asset type gives the VIEWs.
  LocalDefaultPolicyDiff in_database{
      Cual(fixtures::database_cual("D")), "/*/*", core::model::AssetType{"VIEW"}, {}, {}};
  in_database.users.emplace(
      "U", DefaultPolicyDiffDetails::Add{DefaultPolicyState{{"SELECT"}, {}, false}});
  // The removed state is empty, and the statement is still expected: a removal revokes ALL and
  // does not depend on what the state lists.
  in_database.groups.emplace("G", DefaultPolicyDiffDetails::Remove{DefaultPolicyState{}});
  // The type goes into the statement as a bare keyword and cannot be quoted like a name, so a text
  // that is not a known type has to stop the whole diff.
  LocalDefaultPolicyDiff bad_type{Cual(fixtures::schema_cual("D", "S")),
                                  "/*",
                                  core::model::AssetType{"TABLE IN SCHEMA x; --"},
                                  {},
                                  {}};
  bad_type.groups.emplace("G",
                          DefaultPolicyDiffDetails::Add{DefaultPolicyState{{"SELECT"}, {}, false}});
  test::RecordingSink sink;
  // The bad diff is left out on its own; the statements of the other one are still made.
  const auto queries = generate_default_policy_queries({in_database, bad_type}, table(), sink);
  EXPECT_EQ(queries.grants,
            (Lines{"GRANT SELECT ON FUTURE VIEWs IN DATABASE \"D\" TO USER \"U\"",
                   "REVOKE ALL ON FUTURE VIEWs IN DATABASE \"D\" FROM ROLE \"G\""}));
  // One event for the diff, not one for each grantee, with the root and the type as they were
  // given.
  EXPECT_EQ(sink.events_of<events::Event>(),
            (std::vector<events::Event>{events::DefaultPolicyTargetTypeUnknown{
                .root = fixtures::schema_cual("D", "S"), .target_type = "TABLE IN SCHEMA x; --"}}));
}

// The lists are joined pairwise, not one whole after the other. b0 therefore runs before a1 and
// a2, which keeps a statement of an early list ahead of all later lists, whichever part it came
// from.
TEST(PrioritizedQueriesExtend, AppendsListByList) {
  PrioritizedQueries a{{"a0"}, {"a1"}, {"a2"}};
  extend(a, PrioritizedQueries{{"b0"}, {}, {"b2", "c2"}});
  EXPECT_EQ(a, (PrioritizedQueries{{"a0", "b0"}, {"a1"}, {"a2", "b2", "c2"}}));
  EXPECT_EQ(a.flatten(), (Lines{"a0", "b0", "a1", "a2", "b2", "c2"}));
}

// Each of the four kinds of change gives exactly one grant, so the position of a statement shows
// its kind. The diff is filled in another order than it is written out in none of the kinds but
// policies and roles.
TEST(ChangeStatements, ListTwoKeepsUsersGroupsPoliciesDefaultPoliciesOrder) {
  LocalConnectorDiffs diffs;
  diffs.users = {{"U", {"G"}, {}}};
  diffs.groups = {{"N", LocalGroupDiffDetails::Add{{"G"}}}};
  LocalPolicyDiff policy{Cual(fixtures::database_cual("D")), {}, {}};
  policy.groups.emplace("G", add({"USAGE"}));
  diffs.policies = {policy};
  LocalDefaultPolicyDiff future{
      Cual(fixtures::database_cual("D")), "/*", core::model::AssetType{"SCHEMA"}, {}, {}};
  future.groups.emplace("G",
                        DefaultPolicyDiffDetails::Add{DefaultPolicyState{{"USAGE"}, {}, false}});
  diffs.default_policies = {future};
  EXPECT_EQ(generate_queries(diffs, "ADMIN", table()).grants,
            (Lines{"GRANT ROLE \"G\" TO USER \"U\";", "GRANT ROLE \"G\" TO ROLE \"N\";",
                   "GRANT USAGE ON DATABASE \"D\" TO ROLE \"G\"",
                   "GRANT USAGE ON FUTURE SCHEMAs IN DATABASE \"D\" TO ROLE \"G\""}));
}

// A renamed group, as `rename` leaves the files: AUDIT replaces AUDITORS everywhere. Dropping
// AUDITORS takes its grants and memberships with it, so no statement of list 2 names it (each
// would fail: list 1 has dropped the role by then); everything about AUDIT and others stays.
TEST(ChangeStatements, NothingIsGrantedToOrRevokedFromADroppedRole) {
  // AUDITORS occurs in every kind of change below, so each path that could name a dropped role is
  // covered: user and group memberships, a policy and a default policy.
  LocalConnectorDiffs diffs;
  diffs.groups = {{"AUDIT", LocalGroupDiffDetails::Add{{"READERS"}}},
                  {"AUDITORS", LocalGroupDiffDetails::Remove{}},
                  {"LEADS", LocalGroupDiffDetails::Modify{{"AUDIT"}, {"AUDITORS", "OLD"}}}};
  // U trades one role for the other and keeps its grant of AUDIT. V has nothing but the revoke, so
  // no statement is left for it.
  diffs.users = {{"U", {"AUDIT"}, {"AUDITORS"}}, {"V", {}, {"AUDITORS"}}};
  LocalPolicyDiff policy{Cual(fixtures::database_cual("D")), {}, {}};
  policy.groups.emplace("AUDIT", add({"USAGE"}));
  policy.groups.emplace("AUDITORS", remove_policy());
  // The single change of this policy is for the dropped role, so database E does not appear in the
  // result at all.
  LocalPolicyDiff only_dropped{Cual(fixtures::database_cual("E")), {}, {}};
  only_dropped.groups.emplace("AUDITORS", modify({}, {"USAGE"}));
  diffs.policies = {policy, only_dropped};
  LocalDefaultPolicyDiff future{
      Cual(fixtures::database_cual("D")), "/*", core::model::AssetType{"SCHEMA"}, {}, {}};
  future.groups.emplace("AUDIT",
                        DefaultPolicyDiffDetails::Add{DefaultPolicyState{{"USAGE"}, {}, false}});
  future.groups.emplace("AUDITORS", DefaultPolicyDiffDetails::Remove{DefaultPolicyState{}});
  diffs.default_policies = {future};

  const auto queries = generate_queries(diffs, "ADMIN", table());
  // The ownership transfer still names AUDITORS. It belongs to the drop itself and has to run
  // before it.
  EXPECT_EQ(queries.before_role_removal,
            (Lines{"GRANT OWNERSHIP ON ROLE \"AUDITORS\" TO \"ADMIN\"; --Only the owner of a "
                   "role can drop it"}));
  EXPECT_EQ(queries.roles, (Lines{"CREATE ROLE \"AUDIT\";"}));
  EXPECT_EQ(queries.role_removal, (Lines{"DROP ROLE \"AUDITORS\";"}));
  // Six statements stay and six are left out: the revokes from U, from V and from LEADS, both
  // policy changes and the future one. OLD is still revoked from LEADS because no group diff
  // removes OLD.
  EXPECT_EQ(
      queries.grants,
      (Lines{"GRANT ROLE \"AUDIT\" TO USER \"U\";", "GRANT ROLE \"READERS\" TO ROLE \"AUDIT\";",
             "GRANT ROLE \"AUDIT\" TO ROLE \"LEADS\";", "REVOKE ROLE \"OLD\" FROM ROLE \"LEADS\";",
             "GRANT USAGE ON DATABASE \"D\" TO ROLE \"AUDIT\"",
             "GRANT USAGE ON FUTURE SCHEMAs IN DATABASE \"D\" TO ROLE \"AUDIT\""}));
}

}  // namespace
}  // namespace corbel::snowflake::write
