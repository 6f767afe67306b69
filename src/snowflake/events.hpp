#pragma once
// What the Snowflake connector says: reads and statements that failed, rows and changes it leaves
// out, and objects dropped while a fetch ran. Statements are carried as written, error texts as
// their chains joined by ": ".

#include <cstddef>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "common/diagnostics.hpp"

namespace corbel::snowflake::events {

// The connection test ("SELECT 1") failed; `error` is the error in its multi-line form.
struct ConnectionCheckFailed {
  std::string error;
  bool operator==(const ConnectionCheckFailed&) const = default;
};

// The first answer to a statement had an error status; `error` describes the answer.
struct StatementRefused {
  std::string statement;
  std::string error;
  bool operator==(const StatementRefused&) const = default;
};

// A statement of a read could not be run to its end (it was refused, or the account could not
// be reached); a refusal for a missing object is no such failure.
struct StatementRunFailed {
  std::string statement;
  std::string error;
  bool operator==(const StatementRunFailed&) const = default;
};

// An answer that could not be decoded: the whole answer (Result), its rows, its column names
// (Fields) or the rows as records (Records). Only the rows carry the decoding's own error.
struct AnswerUndecodable {
  enum class Part { Result, Rows, Fields, Records };
  Part part = Part::Result;
  std::string statement;
  std::string error;  // for Part::Rows
  bool operator==(const AnswerUndecodable&) const = default;
};

// Rows of a statement's answer that could not be read as its records (a value the column does not
// take, a row shorter than the columns it needs), left out; `example` is the first one's place
// among the answer's rows (from 1) and `error` why it could not be read.
struct UnreadRowsSkipped {
  std::string statement;
  std::size_t count = 0;
  std::size_t example = 0;
  std::string error;
  bool operator==(const UnreadRowsSkipped&) const = default;
};

// The read of the account's privilege grants failed.
struct PrivilegeGrantsUnread {
  std::string error;
  bool operator==(const PrivilegeGrantsUnread&) const = default;
};

// A read of a fetch failed and is left out; `error` is its outermost message, none for a failure
// that is no exception of the standard library.
struct ReadFailed {
  std::optional<std::string> error;
  bool operator==(const ReadFailed&) const = default;
};

// Privilege grants to grantees of kind `grantee_kind` (a database role, an application, ...),
// which are neither account roles nor users, were left out. When nothing of the view was kept
// (`nothing_kept`) the grantee kinds are likely written in a way the reader does not know, which
// the user must hear of; otherwise it is expected and of interest to developers only.
struct OtherGranteeGrantsSkipped {
  std::string grantee_kind;
  std::size_t count = 0;
  bool nothing_kept = false;
  bool operator==(const OtherGranteeGrantsSkipped&) const = default;
};

// Objects of a kind the graph does not hold (`kind` as the account lists it) were left out.
struct ObjectsOfKindSkipped {
  std::string kind;
  std::size_t count = 0;
  bool operator==(const ObjectsOfKindSkipped&) const = default;
};

// Grants and future grants on objects of `kind` ("tables", "views", "schemas", "databases") of
// privileges the privilege table does not hold for the kind, left out; `example` is the first.
struct UnknownPrivilegesSkipped {
  std::string kind;
  std::size_t count = 0;
  std::string example;
  bool operator==(const UnknownPrivilegesSkipped&) const = default;
};

enum class VanishedKind { Database, Schema, Role };

// The names of a database or role (one part) or of a schema (database and schema).
using ObjectPath = std::vector<std::string>;

// Objects of one kind that were listed and then dropped before their detail read, left out of
// the graph in name order, with the `grants` privilege grants that the account usage view still
// lists for them.
struct ObjectsVanished {
  VanishedKind kind = VanishedKind::Database;
  std::vector<ObjectPath> names;
  std::size_t grants = 0;
  bool operator==(const ObjectsVanished&) const = default;
};

// A default policy granted to a user (future grants go to roles only) is kept as it is, without
// the policies it would place.
struct DefaultPolicyOfUser {
  std::string user;
  std::string root;
  bool operator==(const DefaultPolicyOfUser&) const = default;
};

// A default policy whose root cual is not among the fetched assets was dropped.
struct DefaultPolicyRootMissing {
  std::string grantee;
  std::string root;
  bool operator==(const DefaultPolicyRootMissing&) const = default;
};

// A default policy has a matching path other than "/*" and "/*/*"; the build stops.
struct UnsupportedWildcardPath {
  std::string path;
  bool operator==(const UnsupportedWildcardPath&) const = default;
};

// A future grant whose name has no scope before its "<" was left out.
struct MalformedFutureGrantName {
  std::string privilege;
  std::string grantee;
  std::string name;
  bool operator==(const MalformedFutureGrantName&) const = default;
};

// A future grant whose name reads as more than one fetched database or schema (`readings`, each
// as SQL writes it) was left out: which one it is on cannot be told.
struct AmbiguousFutureGrantName {
  std::string privilege;
  std::string grantee;
  std::string name;
  std::vector<std::string> readings;
  bool operator==(const AmbiguousFutureGrantName&) const = default;
};

// A privilege that the target does not accept (or that is not shaped like a privilege name) was
// left out of the statements for `grantee` on `target` (the statement's target name).
struct PrivilegeSkipped {
  std::string privilege;
  std::string grantee;
  std::string target;
  bool operator==(const PrivilegeSkipped&) const = default;
};

// A change of `grantee`'s membership in PUBLIC, which every user and role holds, was not sent.
struct PublicMembershipSkipped {
  std::string grantee;
  bool operator==(const PublicMembershipSkipped&) const = default;
};

// The changes on a cual that names no table, view, schema or database were left out.
struct CualChangesSkipped {
  std::string cual_value;
  std::string error;
  bool operator==(const CualChangesSkipped&) const = default;
};

// The default-policy changes under `root` were left out: their target type is not one the
// connector knows.
struct DefaultPolicyTargetTypeUnknown {
  std::string root;
  std::string target_type;
  bool operator==(const DefaultPolicyTargetTypeUnknown&) const = default;
};

// A statement of an apply failed.
struct StatementFailed {
  std::string statement;
  std::string error;
  bool operator==(const StatementFailed&) const = default;
};

// A drop of a role was not sent because an earlier statement of the apply failed.
struct StatementWithheld {
  std::string statement;
  bool operator==(const StatementWithheld&) const = default;
};

using Event =
    std::variant<ConnectionCheckFailed, StatementRefused, StatementRunFailed, AnswerUndecodable,
                 UnreadRowsSkipped, PrivilegeGrantsUnread, ReadFailed, OtherGranteeGrantsSkipped,
                 ObjectsOfKindSkipped, UnknownPrivilegesSkipped, ObjectsVanished,
                 DefaultPolicyOfUser, DefaultPolicyRootMissing, UnsupportedWildcardPath,
                 MalformedFutureGrantName, PrivilegeSkipped, PublicMembershipSkipped,
                 CualChangesSkipped, DefaultPolicyTargetTypeUnknown, StatementFailed,
                 StatementWithheld, AmbiguousFutureGrantName>;

inline void emit(diagnostics::Sink& sink, Event event) {
  sink.event(diagnostics::Event(std::move(event)));
}

}  // namespace corbel::snowflake::events
