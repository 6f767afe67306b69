// Apply: the three statement lists in turn, a bounded number of statements of a list in flight.

#include <fmt/format.h>

#include "common/concurrency.hpp"
#include "common/logging.hpp"
#include "snowflake/connector.hpp"

namespace corbel::snowflake {

std::string ApplyOutcome::summary() const {
  return fmt::format("{} successful queries\n{} failed queries", successful, failed);
}

core::connectors::ApplyResult ApplyOutcome::result() const {
  return {.summary = summary(), .failed = static_cast<std::size_t>(failed)};
}

ApplyOutcome Connector::apply_queries(const PrioritizedQueries& queries) const {
  ApplyOutcome outcome;
  for (const auto* list : {&queries.before_role_removal, &queries.roles, &queries.grants}) {
    if (list->empty()) continue;
    // Every statement of the list runs; outcomes are taken in list order, whatever order the
    // statements end in.
    const auto results =
        concurrency::map_all_bounded(kApplyStatementsInFlight, *list, [&](const std::string& sql) {
          client_.execute_no_result({.statement = sql, .authenticate = true});
        });
    for (const auto& result : results) {
      if (!result.ok()) {
        logging::error("corbel_snowflake", "{}", multi_line_error(result.error));
        ++outcome.failed;
      } else {
        ++outcome.successful;
      }
    }
  }
  return outcome;
}

}  // namespace corbel::snowflake
