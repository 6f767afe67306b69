// Apply: the four statement lists in turn, a bounded number of statements of a list in flight.

#include "snowflake/write/apply.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "common/error.hpp"
#include "common/text/control_chars.hpp"
#include "core/connectors/staged_apply.hpp"
#include "snowflake/events.hpp"

namespace corbel::snowflake::write {

// Scans once for the first "--" outside quotes and cuts there. `DROP ROLE "a--b";` is kept whole,
// since the dashes are inside an identifier, while `... TO "ADMIN"; --Only the owner` is sent as
// `... TO "ADMIN";`.
std::string statement_to_send(std::string_view statement) {
  char quote = 0;
  std::size_t end = statement.size();
  for (std::size_t i = 0; i < statement.size(); ++i) {
    const char c = statement[i];
    if (quote != 0) {
      if (c == quote) quote = 0;  // a doubled quote closes and opens again
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '-' && i + 1 < statement.size() && statement[i + 1] == '-') {
      end = i;
      break;
    }
  }
  // Cutting at the comment leaves the blank after the ";" behind, so trailing spaces and tabs go
  // too, also from a statement without a comment.
  std::string_view kept = statement.substr(0, end);
  while (!kept.empty() && (kept.back() == ' ' || kept.back() == '\t')) kept.remove_suffix(1);
  return std::string(kept);
}

std::string shown_statement(std::string_view statement) { return text::escape_control(statement); }

std::vector<std::string> shown_statements(const PrioritizedQueries& queries) {
  std::vector<std::string> shown = queries.flatten();
  for (auto& statement : shown) statement = shown_statement(statement);
  return shown;
}

// Reads the text that the generators of this namespace write, so a change to their keywords, case
// or spacing must be matched here. `GRANT SELECT, INSERT ON TABLE ...` gives true; `GRANT SELECT
// ON FUTURE TABLEs IN ...` gives false, because the target starts with "FUTURE".
bool changes_listed_privileges(std::string_view statement) {
  std::string_view rest;
  if (statement.starts_with("GRANT ")) {
    rest = statement.substr(6);
  } else if (statement.starts_with("REVOKE ")) {
    rest = statement.substr(7);
  } else {
    return false;
  }
  // The privileges (upper-case words, commas) up to " ON ", then the kind of the target.
  const auto on = rest.find(" ON ");
  if (on == std::string_view::npos) return false;
  // A role name may itself contain " ON ", as in `GRANT ROLE "X ON TABLE Y" TO ...`; the quote
  // before it is no privilege character, so such a membership is not taken for a privilege change.
  for (const char c : rest.substr(0, on)) {
    if (!((c >= 'A' && c <= 'Z') || c == '_' || c == ' ' || c == ',')) return false;
  }
  const std::string_view target = rest.substr(on + 4);
  for (const std::string_view kind : {"TABLE ", "VIEW ", "SCHEMA ", "DATABASE "}) {
    if (target.starts_with(kind)) return true;
  }
  return false;
}

// The progress lives only in this call, so a caller of this overload has no handle for stopping
// the run.
core::connectors::ApplyResult apply_queries(const client::SnowflakeRestClient& client,
                                            const PrioritizedQueries& queries,
                                            diagnostics::Sink& sink) {
  core::connectors::ApplyProgress progress;
  return apply_queries(client, queries, progress, sink);
}

core::connectors::ApplyResult apply_queries(const client::SnowflakeRestClient& client,
                                            const PrioritizedQueries& queries,
                                            core::connectors::ApplyProgress& progress,
                                            diagnostics::Sink& sink) {
  // The position in this array is the `list` number of a staged change and the order in which the
  // lists run. The drops must stay at 3, the value of `only_after_success_from` below; moving them
  // would withhold the wrong statements.
  const std::vector<const std::vector<std::string>*> lists = {
      &queries.before_role_removal, &queries.roles, &queries.grants, &queries.role_removal};
  const auto sql = [&](core::connectors::StagedChange at) -> const std::string& {
    return (*lists[at.list])[at.index];
  };
  // Successful statements that grant or revoke privileges on tables, views, schemas or databases
  // (what the account usage view shows late).
  std::size_t privilege_changes = 0;
  const core::connectors::StagedApply apply{
      .in_flight = kApplyStatementsInFlight,
      .failure_order = core::connectors::FailureOrder::Listed,
      .name = [&](core::connectors::StagedChange at) { return shown_statement(sql(at)); },
      .send =
          [&](core::connectors::StagedChange at, std::size_t) {
            // Only the request loses the trailing comment; the name, the events and the privilege
            // check use the statement as generated.
            client.execute_no_result(
                {.statement = statement_to_send(sql(at)), .authenticate = true});
          },
      .succeeded =
          [&](core::connectors::StagedChange at) {
            // Counted on success only, so an apply whose grants all failed ends without the lag
            // notice.
            if (changes_listed_privileges(sql(at))) ++privilege_changes;
          },
      .failed =
          [&](core::connectors::StagedChange at, const std::exception_ptr& error) {
            events::emit(sink, events::StatementFailed{
                                   .statement = sql(at),
                                   .error = fmt::to_string(fmt::join(error_chain(error), ": "))});
          },
      // The drops.
      .only_after_success_from = 3,
      .withheld =
          [&](core::connectors::StagedChange at) {
            events::emit(sink, events::StatementWithheld{.statement = sql(at)});
          },
  };
  // The sizes must follow the order of `lists`: `sql` indexes without a bounds check, so a size
  // given for the wrong list could read past its end.
  const auto counts = core::connectors::run_staged_apply(
      {lists[0]->size(), lists[1]->size(), lists[2]->size(), lists[3]->size()}, apply, progress);
  core::connectors::ApplyResult result = counts.result("queries");
  // One notice is added however many statements changed privileges.
  if (privilege_changes > 0) result.notices.emplace_back(kPrivilegeLagNotice);
  return result;
}

}  // namespace corbel::snowflake::write
