// The lines of the Snowflake connector's events.

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "common/overloaded.hpp"
#include "common/text/control_chars.hpp"
#include "common/text/json_quote.hpp"
#include "platforms/event_lines/platform_lines.hpp"
#include "snowflake/log_targets.hpp"
#include "snowflake/model/names.hpp"

namespace corbel::platforms {

namespace {

// Without a target the line goes to the connector's general one; StatementRefused is the event
// that names another, kRest.
EventLine snowflake_line(logging::Level level, std::string text,
                         std::string_view target = snowflake::log_targets::kSnowflake) {
  return {.level = level, .target = target, .text = std::move(text)};
}

EventLine snowflake_error(std::string text) {
  return snowflake_line(logging::Level::Error, std::move(text));
}
EventLine snowflake_warning(std::string text) {
  return snowflake_line(logging::Level::Warn, std::move(text));
}

// `one` or `many` by `count`.
const char* by_count_of(std::size_t count, const char* one, const char* many) {
  // Zero takes the plural, as in "0 grants".
  return count == 1 ? one : many;
}

// Words the stage at which decoding an answer stopped. The event's own error is shown for Rows;
// the other stages end in a fixed text.
std::string undecodable_line(const snowflake::events::AnswerUndecodable& e) {
  using Part = snowflake::events::AnswerUndecodable::Part;
  switch (e.part) {
    case Part::Result:
      return fmt::format("failed to deserialize result for query: {} -- error: {}", e.statement,
                         "failed to deserialize");
    case Part::Rows:
      return fmt::format("failed to deserialize rows for query: {} -- error: {}", e.statement,
                         e.error);
    case Part::Fields:
      return fmt::format("failed to deserialize fields for query: {} -- error: {}", e.statement,
                         "failed to deserialize fields");
    case Part::Records:
      // Records leaves the switch for the return below it, which also gives the function a result
      // on every path. There is no default label, so a compiler that checks switches over enums
      // can report a new Part.
      break;
  }
  return fmt::format("failed to deserialize final results for query: {} -- error: {}", e.statement,
                     "couldn't deserialize");
}

// The objects' names as the statements write them, each part a quoted identifier.
std::string shown_path(const snowflake::events::ObjectPath& path) {
  std::string out;
  for (const auto& part : path) {
    // The text is empty until the first part is in, so a dot goes between parts and not in front:
    // three parts give two dots.
    if (!out.empty()) out += ".";
    out += snowflake::model::quote_identifier(part);
  }
  return out;
}

// Keeps the whole sentence in the right number. One role with 3 grants reads "1 role dropped after
// the listing and before its detail read is left out of the graph", then the example, then "so are
// the 3 privilege grants that the account usage view still lists for it".
std::string vanished_line(const snowflake::events::ObjectsVanished& e) {
  using Kind = snowflake::events::VanishedKind;
  // A kind that is neither Database nor Schema is worded as a role, here and in the plural below;
  // a new kind needs a branch in both.
  const char* one = e.kind == Kind::Database ? "database"
                    : e.kind == Kind::Schema ? "schema"
                                             : "role";
  const char* many = e.kind == Kind::Database ? "databases"
                     : e.kind == Kind::Schema ? "schemas"
                                              : "roles";
  const bool single = e.names.size() == 1;
  std::string also;
  // The grants have a count of their own, so "is the" or "are the" follows e.grants while "it" or
  // "them" follows the number of names. With no grants the clause stays empty and the line ends
  // after the example.
  if (e.grants > 0) {
    also = fmt::format("; so {} {} {} that the account usage view still lists for {}",
                       by_count_of(e.grants, "is the", "are the"), e.grants,
                       by_count_of(e.grants, "privilege grant", "privilege grants"),
                       single ? "it" : "them");
  }
  // Calling front() on an empty list is undefined, so the list is tested first and an empty one
  // gives an empty example.
  return fmt::format(
      "{} {} dropped after the listing and before {} detail read {} left out of the graph (for "
      "example {}){}",
      e.names.size(), single ? one : many, single ? "its" : "their", single ? "is" : "are",
      e.names.empty() ? std::string() : shown_path(e.names.front()), also);
}

}  // namespace

// std::visit hands the event to the lambda for its type, and a type without a lambda stops the
// build. The helper a lambda calls settles the level; those that need Debug, a level chosen by the
// event or another target call snowflake_line themselves.
EventLine line_of(const snowflake::events::Event& event) {
  namespace events = snowflake::events;
  return std::visit(
      Overloaded{
          [](const events::ConnectionCheckFailed& e) { return snowflake_error(e.error); },
          [](const events::StatementRefused& e) {
            // The reader decides what the refusal means: a read of an object dropped since its
            // listing is left out with a warning, any other refusal fails it with its own error.
            return snowflake_line(
                logging::Level::Debug,
                fmt::format("error status for query: {} -- error: {}", e.statement, e.error),
                snowflake::log_targets::kRest);
          },
          [](const events::StatementRunFailed& e) {
            return snowflake_error(fmt::format("error running `{}`: {}", e.statement, e.error));
          },
          [](const events::AnswerUndecodable& e) { return snowflake_error(undecodable_line(e)); },
          [](const events::UnreadRowsSkipped& e) {
            // One row stands for the whole count: a count of 3 with example 7 gives "skipping 3
            // rows", and then the error of row 7.
            return snowflake_line(
                logging::Level::Warn,
                fmt::format("skipping {} {} of the answer to `{}` that could not be read (for "
                            "example row {}: {})",
                            e.count, e.count == 1 ? "row" : "rows", e.statement, e.example,
                            e.error));
          },
          [](const events::PrivilegeGrantsUnread& e) {
            return snowflake_error(
                fmt::format("failed to get privilege grants -- error: {}", e.error));
          },
          [](const events::ReadFailed& e) {
            // The error is optional here; a failure that came without one still gets a line,
            // reading "unknown error".
            return snowflake_error(e.error.value_or("unknown error"));
          },
          [](const events::OtherGranteeGrantsSkipped& e) {
            // Expected while other rows are kept: for developers only.
            return snowflake_line(
                e.nothing_kept ? logging::Level::Warn : logging::Level::Debug,
                fmt::format("skipping {} privilege {} granted to {} (not an account role)", e.count,
                            by_count_of(e.count, "grant", "grants"), e.grantee_kind));
          },
          [](const events::ObjectsOfKindSkipped& e) {
            // The count belongs to a single kind, named once: 2 objects give "skipping 2 objects
            // of kind" and then the kind.
            return snowflake_warning(
                fmt::format("skipping {} {} of kind {}: only tables and views are read", e.count,
                            by_count_of(e.count, "object", "objects"), e.kind));
          },
          [](const events::UnknownPrivilegesSkipped& e) {
            // The count decides two places, the noun and the closing clause: 1 gives "1 privilege"
            // and "it is left out", 4 gives "4 privileges" and "they are left out".
            return snowflake_warning(fmt::format(
                "Skipping {} {} of {} that Corbel does not know (for example {}); {} left out of "
                "the graph",
                e.count, by_count_of(e.count, "privilege", "privileges"), e.kind, e.example,
                by_count_of(e.count, "it is", "they are")));
          },
          [](const events::ObjectsVanished& e) { return snowflake_warning(vanished_line(e)); },
          [](const events::DefaultPolicyOfUser&) {
            // The parameter has no name because the text is fixed and takes nothing from the
            // event.
            return snowflake_error("no grantee found for future grant");
          },
          [](const events::DefaultPolicyRootMissing& e) {
            // The policy is skipped because its root has to be one of the fetched assets; both the
            // grantee and the root are shown, so that the policy can be found again.
            return snowflake_warning(
                fmt::format("skipping default policy of {} on {}: its root is not a fetched asset",
                            e.grantee, e.root));
          },
          [](const events::UnsupportedWildcardPath& e) {
            return snowflake_error(fmt::format("unsupported wildcard path {}", e.path));
          },
          [](const events::MalformedFutureGrantName& e) {
            return snowflake_warning(
                fmt::format("skipping future grant of {} to {} with a malformed name: {}",
                            e.privilege, e.grantee, e.name));
          },
          [](const events::AmbiguousFutureGrantName& e) {
            // A quoted Snowflake identifier may hold nearly any character, so the grantee, the
            // name and the readings go through escape_control. The readings are joined first and
            // escaped as one text: A and B become "it names both A and B".
            return snowflake_warning(fmt::format(
                "skipping future grant of {} to {} named {}: it names both {}; which one holds it "
                "cannot be told",
                e.privilege, text::escape_control(e.grantee), text::escape_control(e.name),
                text::escape_control(fmt::to_string(fmt::join(e.readings, " and ")))));
          },
          [](const events::PrivilegeSkipped& e) {
            // Quoting the privilege and the grantee shows where each begins and ends, even when a
            // name holds spaces.
            return snowflake_warning(fmt::format("skipping unknown privilege {} of {} on {}",
                                                 text::json_quote(e.privilege),
                                                 text::json_quote(e.grantee), e.target));
          },
          [](const events::PublicMembershipSkipped& e) {
            // Snowflake gives PUBLIC to every user and role by itself, so leaving out the
            // membership takes no access away.
            return snowflake_warning(fmt::format(
                "skipping the membership of {} in PUBLIC: every user and role holds PUBLIC",
                text::json_quote(e.grantee)));
          },
          [](const events::CualChangesSkipped& e) {
            return snowflake_warning(
                fmt::format("skipping changes on {}: {}", e.cual_value, e.error));
          },
          [](const events::DefaultPolicyTargetTypeUnknown& e) {
            // The quotes keep an empty or oddly spaced type visible in the line.
            return snowflake_warning(
                fmt::format("skipping default policy changes on {}: unknown target type {}", e.root,
                            text::json_quote(e.target_type)));
          },
          [](const events::StatementFailed& e) {
            return snowflake_error(fmt::format("failed statement: {} -- error: {}",
                                               text::escape_control(e.statement), e.error));
          },
          [](const events::StatementWithheld& e) {
            // Unlike StatementFailed, this statement has no error of its own to show, so the line
            // gives the earlier failure as the reason.
            return snowflake_error(fmt::format(
                "statement not sent: {} -- an earlier statement failed, and the roles are kept so "
                "that their members keep their access",
                text::escape_control(e.statement)));
          },
      },
      event);
}

}  // namespace corbel::platforms
