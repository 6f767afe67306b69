#pragma once
// Apply: the three statement lists in turn, a bounded number of statements of a list in flight.

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/connectors/apply_result.hpp"
#include "snowflake/client/rest_client.hpp"
#include "snowflake/write/prioritized_queries.hpp"

namespace corbel::snowflake::write {

// Statements in flight during an apply.
inline constexpr std::size_t kApplyStatementsInFlight = 5;

// The counts of one apply.
struct ApplyOutcome {
  std::int32_t successful = 0;
  std::int32_t failed = 0;
  // "<n> successful queries\n<m> failed queries"
  std::string summary() const;
  bool all_succeeded() const { return failed == 0; }
  // The record the connector interface hands back: the summary and the failed count.
  core::connectors::ApplyResult result() const;
};

// Runs the three lists in turn through `client`, at most 5 statements of a list in flight;
// failures are logged (the statement and the platform's answer) and counted. Once `progress` asks
// to stop, no further statement starts and no further list runs.
ApplyOutcome apply_queries(const client::SnowflakeRestClient& client,
                           const PrioritizedQueries& queries,
                           core::connectors::ApplyProgress& progress);
ApplyOutcome apply_queries(const client::SnowflakeRestClient& client,
                           const PrioritizedQueries& queries);

}  // namespace corbel::snowflake::write
