#pragma once
// Apply: the four statement lists in turn, a bounded number of statements of a list in flight.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "common/diagnostics.hpp"
#include "core/connectors/apply_result.hpp"
#include "snowflake/client/rest_client.hpp"
#include "snowflake/write/prioritized_queries.hpp"

namespace corbel::snowflake::write {

// Statements in flight during an apply.
inline constexpr std::size_t kApplyStatementsInFlight = 5;

// The line an apply that changed privileges ends with: the fetch after it reads privileges from
// the account usage view, which shows them late.
inline constexpr std::string_view kPrivilegeLagNotice =
    "Snowflake's account usage views can take up to two hours to show privilege changes; a diff "
    "may show them as pending until then";

// The statement as it is sent: without a "--" comment after its end (the plan text keeps it).
// A request holds one statement, and text after the ";" risks being read as a second one.
std::string statement_to_send(std::string_view statement);

// The statement as a plan and an apply show it: on one line whatever its names hold, a line feed
// or carriage return of a quoted identifier shown as "\n" or "\r" and every other control
// character escaped too. What is sent keeps the names as they are.
std::string shown_statement(std::string_view statement);
// Every statement of the four lists in the order they run, as shown.
std::vector<std::string> shown_statements(const PrioritizedQueries& queries);

// Whether the statement grants or revokes privileges on a table, view, schema or database (not a
// role membership, a role's ownership or a future grant).
bool changes_listed_privileges(std::string_view statement);

// Runs the four lists in turn through `client`, at most 5 statements of a list in flight;
// failures are said to `sink` (events::StatementFailed, with the platform's answer) and counted.
// The drops of roles are sent only when every statement before them succeeded; else each is said
// as not sent (events::StatementWithheld) and counted as failed. Once `progress` asks
// to stop, no further statement starts and no further list runs. The result's summary is
// "<n> successful queries\n<m> failed queries"; its one notice is the lag notice, when a
// statement that changes listed privileges succeeded.
core::connectors::ApplyResult apply_queries(const client::SnowflakeRestClient& client,
                                            const PrioritizedQueries& queries,
                                            core::connectors::ApplyProgress& progress,
                                            diagnostics::Sink& sink = diagnostics::silent());
core::connectors::ApplyResult apply_queries(const client::SnowflakeRestClient& client,
                                            const PrioritizedQueries& queries,
                                            diagnostics::Sink& sink = diagnostics::silent());

}  // namespace corbel::snowflake::write
