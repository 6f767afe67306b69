// Apply: the three statement lists in turn, a bounded number of statements of a list in flight.

#include "snowflake/write/apply.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "common/concurrency.hpp"
#include "common/error.hpp"
#include "common/logging.hpp"
#include "common/text/control_chars.hpp"

namespace corbel::snowflake::write {

std::string ApplyOutcome::summary() const {
  return fmt::format("{} successful queries\n{} failed queries", successful, failed);
}

core::connectors::ApplyResult ApplyOutcome::result() const {
  return {.summary = summary(), .failed = static_cast<std::size_t>(failed)};
}

ApplyOutcome apply_queries(const client::SnowflakeRestClient& client,
                           const PrioritizedQueries& queries) {
  core::connectors::ApplyProgress progress;
  return apply_queries(client, queries, progress);
}

ApplyOutcome apply_queries(const client::SnowflakeRestClient& client,
                           const PrioritizedQueries& queries,
                           core::connectors::ApplyProgress& progress) {
  const auto lists = {&queries.before_role_removal, &queries.roles, &queries.grants};
  for (const auto* list : lists) progress.add_planned(list->size());
  ApplyOutcome outcome;
  for (const auto* list : lists) {
    if (list->empty()) continue;
    // A later list relies on the earlier ones having run to their end.
    if (progress.stop_requested()) break;
    // Every statement of the list runs; outcomes are taken in list order, whatever order the
    // statements end in. A statement that a stop kept from starting reports false.
    const auto results =
        concurrency::map_all_bounded(kApplyStatementsInFlight, *list, [&](const std::string& sql) {
          const auto change = progress.start_named(sql);
          if (!change) return false;
          try {
            client.execute_no_result({.statement = sql, .authenticate = true});
          } catch (...) {
            progress.failed(*change);
            throw;
          }
          progress.succeeded(*change);
          return true;
        });
    for (std::size_t i = 0; i < results.size(); ++i) {
      if (!results[i].ok()) {
        logging::error("corbel_snowflake", "failed statement: {} -- error: {}",
                       text::escape_control((*list)[i]),
                       fmt::join(error_chain(results[i].error), ": "));
        ++outcome.failed;
      } else if (*results[i].value) {
        ++outcome.successful;
      }
    }
  }
  return outcome;
}

}  // namespace corbel::snowflake::write
