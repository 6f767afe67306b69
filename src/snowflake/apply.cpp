// Apply: the three statement lists in turn, a bounded number of statements of a list in flight.

#include <fmt/format.h>

#include "common/concurrency.hpp"
#include "common/logging.hpp"
#include "snowflake/connector.hpp"

namespace corbel::snowflake {

std::string ApplyOutcome::summary() const {
  return fmt::format("{} successful queries\n{} failed queries", successful, failed);
}

ApplyFailedError::ApplyFailedError(const ApplyOutcome& outcome)
    : Error(fmt::format("{} of {} statements failed", outcome.failed,
                        outcome.failed + outcome.successful)),
      summary_(outcome.summary()) {}

std::string finish_apply(const ApplyOutcome& outcome) {
  if (!outcome.all_succeeded()) throw ApplyFailedError(outcome);
  return outcome.summary();
}

ApplyOutcome SnowflakeConnector::apply_queries(const PrioritizedQueries& queries) const {
  ApplyOutcome outcome;
  for (const auto* list : {&queries.before_role_removal, &queries.roles, &queries.grants}) {
    if (list->empty()) continue;
    // One slot per statement so outcomes are taken in list order, whatever order they end in.
    const auto results =
        concurrency::map_bounded(kApplyStatementsInFlight, *list, [&](const std::string& sql) {
          try {
            client_.execute_no_result({.statement = sql, .authenticate = true});
            return std::exception_ptr();
          } catch (...) {
            return std::current_exception();
          }
        });
    for (const auto& result : results) {
      if (result) {
        logging::error("corbel_snowflake", "{}", multi_line_error(result));
        ++outcome.failed;
      } else {
        ++outcome.successful;
      }
    }
  }
  return outcome;
}

}  // namespace corbel::snowflake
