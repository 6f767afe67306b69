/*
 * Holds event_line to an exact level, log target and text for Snowflake events, from the
 * connection check and the decoding of answers, through the model build, to the change statements.
 * The test hands check_event_rows the function and a table whose rows carry a case name, an event
 * filled in by hand and the line expected of it. Rows share nothing but the target constant and
 * one database locator, so a row can be added or changed without touching the others. Where a
 * message depends on a count, a flag or an absent value, separate rows show the variants.
 */
#include <gtest/gtest.h>

#include "platforms/event_lines.hpp"
#include "snowflake/events.hpp"
#include "snowflake/log_targets.hpp"
#include "support/event_rows.hpp"

namespace corbel::platforms {
namespace {

using namespace test::event_rows;  // NOLINT: the rows' vocabulary
// The target expected of every row but one: the refused statement goes to kRest at debug level,
// while a statement that could not be run at all is an error under this target. A change to the
// target of an event therefore fails its row even when the words stay the same.
constexpr auto kSnowflake = snowflake::log_targets::kSnowflake;

// Part chooses two things in an undecodable answer's message: the noun ("result", "rows",
// "fields", "final results") and the text that stands in for an empty error. With no error given,
// Result ends in "failed to deserialize", Fields in "failed to deserialize fields" and Records in
// "couldn't deserialize"; the Rows case brings its own error, which is shown as it is. Kind
// chooses the noun for vanished objects, whose number follows the count of names: one name gives
// "1 schema ... its detail read is", two give "2 schemas ... their detail read are".
TEST(EventLines, Snowflake) {
  namespace events = snowflake::events;
  using Part = events::AnswerUndecodable::Part;
  using Kind = events::VanishedKind;
  // Root of the default policy rows. Two of the messages, for a root that was not fetched and for
  // an unknown target type, must repeat this locator whole, with its type query, so that the
  // reader can tell which object was meant. The event for a policy whose grantee is a user carries
  // it too, but its expected text is fixed and names neither the user nor the root. Building the
  // expected text from the same variable keeps event and message in step when the locator changes.
  const std::string db = "snowflake://myacct.snowflakecomputing.com/MISSING?type=DATABASE";
  check_event_rows<events::Event>(
      event_line,
      {
          {"connection check",
           events::ConnectionCheckFailed{.error =
                                             "couldn't send request\n\nCaused by:\n    refused"},
           error(kSnowflake, "couldn't send request\n\nCaused by:\n    refused")},
          // The reader says what a refusal means (left out, or a failed fetch with its own error).
          {"refused statement",
           events::StatementRefused{.statement = "SHOW USERS",
                                    .error = "HTTP status client error (422 Unprocessable Entity)"},
           debug(snowflake::log_targets::kRest,
                 "error status for query: SHOW USERS -- error: HTTP status client error (422 "
                 "Unprocessable Entity)")},
          {"failed run",
           events::StatementRunFailed{.statement = "SHOW USERS", .error = "couldn't send request"},
           error(kSnowflake, "error running `SHOW USERS`: couldn't send request")},
          {"undecodable answer",
           events::AnswerUndecodable{.part = Part::Result, .statement = "SHOW ROLES", .error = {}},
           error(kSnowflake,
                 "failed to deserialize result for query: SHOW ROLES -- error: failed to "
                 "deserialize")},
          {"undecodable rows",
           events::AnswerUndecodable{
               .part = Part::Rows, .statement = "SHOW ROLES", .error = "invalid type: number"},
           error(
               kSnowflake,
               "failed to deserialize rows for query: SHOW ROLES -- error: invalid type: number")},
          {"undecodable fields",
           events::AnswerUndecodable{.part = Part::Fields, .statement = "SHOW ROLES", .error = {}},
           error(
               kSnowflake,
               "failed to deserialize fields for query: SHOW ROLES -- error: failed to deserialize "
               "fields")},
          {"undecodable records",
           events::AnswerUndecodable{.part = Part::Records, .statement = "SHOW ROLES", .error = {}},
           error(kSnowflake,
                 "failed to deserialize final results for query: SHOW ROLES -- error: couldn't "
                 "deserialize")},
          {"unread rows, one",
           events::UnreadRowsSkipped{.statement = "SHOW USERS",
                                     .count = 1,
                                     .example = 3,
                                     .error = "unknown value for disabled field"},
           warn(kSnowflake,
                "skipping 1 row of the answer to `SHOW USERS` that could not be read (for example "
                "row 3: unknown value for disabled field)")},
          {"unread rows, several",
           events::UnreadRowsSkipped{.statement = "SHOW GRANTS OF ROLE \"R\"",
                                     .count = 2,
                                     .example = 1000,
                                     .error = "missing field `grantee_name`"},
           warn(kSnowflake,
                "skipping 2 rows of the answer to `SHOW GRANTS OF ROLE \"R\"` that could not be "
                "read "
                "(for example row 1000: missing field `grantee_name`)")},
          {"privilege grants",
           events::PrivilegeGrantsUnread{.error = "error running `select 1`: refused"},
           error(kSnowflake,
                 "failed to get privilege grants -- error: error running `select 1`: "
                 "refused")},
          {"failed read", events::ReadFailed{.error = "failed to get privilege grants"},
           error(kSnowflake, "failed to get privilege grants")},
          {"failed read, no message", events::ReadFailed{.error = std::nullopt},
           error(kSnowflake, "unknown error")},
          {"other grantees, some kept",
           events::OtherGranteeGrantsSkipped{
               .grantee_kind = "DATABASE_ROLE", .count = 2, .nothing_kept = false},
           debug(kSnowflake,
                 "skipping 2 privilege grants granted to DATABASE_ROLE (not an account "
                 "role)")},
          {"other grantees, one, some kept",
           events::OtherGranteeGrantsSkipped{
               .grantee_kind = "APPLICATION", .count = 1, .nothing_kept = false},
           debug(kSnowflake,
                 "skipping 1 privilege grant granted to APPLICATION (not an account role)")},
          {"other grantees, nothing kept",
           events::OtherGranteeGrantsSkipped{
               .grantee_kind = "INSTANCE_ROLE", .count = 2, .nothing_kept = true},
           warn(kSnowflake,
                "skipping 2 privilege grants granted to INSTANCE_ROLE (not an account "
                "role)")},
          {"object kinds", events::ObjectsOfKindSkipped{.kind = "DYNAMIC_TABLE", .count = 2},
           warn(kSnowflake,
                "skipping 2 objects of kind DYNAMIC_TABLE: only tables and views are read")},
          {"object kind, one", events::ObjectsOfKindSkipped{.kind = "ICEBERG TABLE", .count = 1},
           warn(kSnowflake,
                "skipping 1 object of kind ICEBERG TABLE: only tables and views are read")},
          {"unknown privilege, one",
           events::UnknownPrivilegesSkipped{
               .kind = "schemas", .count = 1, .example = "CREATE WORMHOLE"},
           warn(kSnowflake,
                "Skipping 1 privilege of schemas that Corbel does not know (for example CREATE "
                "WORMHOLE); it is left out of the graph")},
          {"unknown privileges, several",
           events::UnknownPrivilegesSkipped{.kind = "tables", .count = 3, .example = "TELEPORT"},
           warn(kSnowflake,
                "Skipping 3 privileges of tables that Corbel does not know (for example TELEPORT); "
                "they are left out of the graph")},
          {"vanished schema",
           events::ObjectsVanished{.kind = Kind::Schema, .names = {{"DB0", "S1"}}, .grants = 2},
           warn(
               kSnowflake,
               "1 schema dropped after the listing and before its detail read is left out of the "
               "graph (for example \"DB0\".\"S1\"); so are the 2 privilege grants that the account "
               "usage view still lists for it")},
          {"vanished role",
           events::ObjectsVanished{.kind = Kind::Role, .names = {{"R2"}}, .grants = 1},
           warn(kSnowflake,
                "1 role dropped after the listing and before its detail read is left out of the "
                "graph "
                "(for example \"R2\"); so is the 1 privilege grant that the account usage view "
                "still "
                "lists for it")},
          {"vanished databases, no grants",
           events::ObjectsVanished{
               .kind = Kind::Database, .names = {{"DB\"1"}, {"DB2"}}, .grants = 0},
           warn(
               kSnowflake,
               "2 databases dropped after the listing and before their detail read are left out of "
               "the graph (for example \"DB\"\"1\")")},
          {"vanished schemas, grants",
           events::ObjectsVanished{
               .kind = Kind::Schema, .names = {{"D", "A"}, {"D", "B"}}, .grants = 3},
           warn(kSnowflake,
                "2 schemas dropped after the listing and before their detail read are left out of "
                "the "
                "graph (for example \"D\".\"A\"); so are the 3 privilege grants that the account "
                "usage "
                "view still lists for them")},
          // The model build and the change statements.
          {"default policy of a user", events::DefaultPolicyOfUser{.user = "U", .root = db},
           error(kSnowflake, "no grantee found for future grant")},
          {"root missing", events::DefaultPolicyRootMissing{.grantee = "R", .root = db},
           warn(kSnowflake,
                "skipping default policy of R on " + db + ": its root is not a fetched asset")},
          {"wildcard path", events::UnsupportedWildcardPath{.path = "/*/*/*"},
           error(kSnowflake, "unsupported wildcard path /*/*/*")},
          {"malformed future grant",
           events::MalformedFutureGrantName{
               .privilege = "SELECT", .grantee = "R", .name = "D.S.TABLE"},
           warn(kSnowflake,
                "skipping future grant of SELECT to R with a malformed name: D.S.TABLE")},
          {"ambiguous future grant",
           events::AmbiguousFutureGrantName{.privilege = "SELECT",
                                            .grantee = "R",
                                            .name = "a.b.c\n.<TABLE>",
                                            .readings = {"\"a\".\"b.c\"", "\"a.b\".\"c\""}},
           warn(kSnowflake,
                "skipping future grant of SELECT to R named a.b.c\\n.<TABLE>: it names both "
                "\"a\".\"b.c\" and \"a.b\".\"c\"; which one holds it cannot be told")},
          {"unknown privilege",
           events::PrivilegeSkipped{
               .privilege = "SELECT; DROP TABLE X", .grantee = "G", .target = "\"D\".\"S\".\"T\""},
           warn(kSnowflake,
                "skipping unknown privilege \"SELECT; DROP TABLE X\" of \"G\" on "
                "\"D\".\"S\".\"T\"")},
          {"PUBLIC", events::PublicMembershipSkipped{.grantee = "U"},
           warn(kSnowflake,
                "skipping the membership of \"U\" in PUBLIC: every user and role holds PUBLIC")},
          {"locator",
           events::CualChangesSkipped{.cual_value = "snowflake://a/D/S/X?type=STAGE",
                                      .error = "illegal snowflake asset type: STAGE"},
           warn(kSnowflake,
                "skipping changes on snowflake://a/D/S/X?type=STAGE: illegal snowflake asset type: "
                "STAGE")},
          {"target type",
           events::DefaultPolicyTargetTypeUnknown{.root = db,
                                                  .target_type = "TABLE IN SCHEMA x; --"},
           warn(kSnowflake, "skipping default policy changes on " + db +
                                ": unknown target type \"TABLE IN SCHEMA x; --\"")},
          {"failed statement",
           events::StatementFailed{.statement = "GRANT FAILING 1\x1b[2J",
                                   .error = "HTTP status client error (422 Unprocessable Entity)"},
           error(kSnowflake,
                 "failed statement: GRANT FAILING 1\\u{1b}[2J -- error: HTTP status client error "
                 "(422 "
                 "Unprocessable Entity)")},
          {"withheld drop", events::StatementWithheld{.statement = "DROP ROLE \"OLD\";"},
           error(kSnowflake,
                 "statement not sent: DROP ROLE \"OLD\"; -- an earlier statement failed, and the "
                 "roles "
                 "are kept so that their members keep their access")},
      });
}

}  // namespace
}  // namespace corbel::platforms
