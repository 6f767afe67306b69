// The fake's account model: the reads it answers from the account and the effect of the change
// statements on it, with the platform's checks and errors.

#include "fakes/snowflake_fake_account.hpp"

#include <algorithm>
#include <set>
#include <string_view>
#include <variant>

#include "fakes/snowflake_fake_sql.hpp"

namespace corbel::test::fake_sql {

namespace {

// ---- reads ------------------------------------------------------------------------------------

// Reads double-quoted identifiers separated by "." from `text` (whole text); nothing on failure.
std::optional<std::vector<std::string>> quoted_identifiers(std::string_view text) {
  // Each turn of the outer loop reads one quoted name and then needs either the end of the text or
  // a dot. The text "DB"."a""b" gives the two names DB and a"b. Names come back without their
  // quotes and with their case kept, so they compare directly with the account's stored names.
  std::vector<std::string> out;
  std::size_t i = 0;
  while (true) {
    // Empty text and text that ends after a dot both stop here, because every part has to open
    // with a quote. An unquoted name is refused too.
    if (i >= text.size() || text[i] != '"') return std::nullopt;
    ++i;
    std::string name;
    while (true) {
      // The text ended before the closing quote, so the name is incomplete.
      if (i >= text.size()) return std::nullopt;
      if (text[i] == '"') {
        // Two quotes in a row stand for one quote inside the name. This has to be tested before
        // the quote is taken as the closing one, or a"b would be cut off after a.
        if (i + 1 < text.size() && text[i + 1] == '"') {
          name.push_back('"');
          i += 2;
          continue;
        }
        ++i;
        break;
      }
      name.push_back(text[i++]);
    }
    out.push_back(std::move(name));
    // This is the only successful way out: a name has just closed and nothing follows it. Even a
    // trailing space fails at the next test, since it is not a dot.
    if (i == text.size()) return out;
    if (text[i] != '.') return std::nullopt;
    ++i;
  }
}

std::optional<std::vector<std::string>> after_prefix(const std::string& statement,
                                                     std::string_view prefix) {
  // The prefix is matched by exact text, including case and its trailing space. A different
  // statement and unreadable names after the prefix give the same empty result, so callers simply
  // go on to the next statement form.
  if (!statement.starts_with(prefix)) return std::nullopt;
  return quoted_identifiers(std::string_view(statement).substr(prefix.size()));
}

// Makes a cell that holds text, even when the text is empty. A null cell is written Cell()
// instead, and the listings below use both on purpose.
Cell str(const std::string& s) { return s; }

// The "LIMIT <rows> [FROM '<name>']" at the end of a SHOW statement.
struct ShowPaging {
  // Tells LIMIT 0, which keeps no rows, from a statement without a limit, where the number below
  // is also 0.
  bool given = false;
  std::size_t limit = 0;
  std::optional<std::string> from;
};

// Splits the paging clause off a SHOW statement: the statement before it and the clause; the
// statement as it is when it has none (or one the fake cannot read).
std::pair<std::string, ShowPaging> split_paging(const std::string& statement) {
  // The search runs from the end because the clause comes last. If a quoted name holds the word,
  // as in "A LIMIT B", the text after it does not start with a digit and the statement is returned
  // whole.
  const auto at = statement.rfind(" LIMIT ");
  if (at == std::string::npos) return {statement, {}};
  std::string_view tail = std::string_view(statement).substr(at + 7);
  ShowPaging paging;
  paging.given = true;
  std::size_t digits = 0;
  while (digits < tail.size() && tail[digits] >= '0' && tail[digits] <= '9') ++digits;
  // At most nine digits are accepted, so the number stays at or below 999,999,999 and the
  // conversion below can neither throw nor overflow.
  if (digits == 0 || digits > 9) return {statement, {}};
  paging.limit = std::stoul(std::string(tail.substr(0, digits)));
  tail.remove_prefix(digits);
  if (!tail.empty()) {
    // After the number only a FROM with a quoted name may follow. The seven characters removed
    // next are this text, including its opening quote.
    if (!tail.starts_with(" FROM '")) return {statement, {}};
    tail.remove_prefix(7);
    std::string name;
    std::size_t i = 0;
    bool closed = false;
    while (i < tail.size()) {
      const char c = tail[i];
      // A backslash makes the next character literal, whatever it is. It is tested ahead of the
      // quotes so that \' adds a quote to the name instead of ending it.
      if (c == '\\' && i + 1 < tail.size()) {
        name.push_back(tail[i + 1]);
        i += 2;
      } else if (c == '\'' && i + 1 < tail.size() && tail[i + 1] == '\'') {
        name.push_back('\'');
        i += 2;
      } else if (c == '\'') {
        closed = true;
        ++i;
        break;
      } else {
        name.push_back(c);
        ++i;
      }
    }
    // An unclosed name, or text after the closing quote, means the clause was not understood. The
    // whole statement is then returned, so no half-read limit is applied.
    if (!closed || i != tail.size()) return {statement, {}};
    paging.from = std::move(name);
  }
  // The cut falls before the space that leads the clause, so the rest can be compared as a whole.
  // SHOW SCHEMAS IN ACCOUNT LIMIT 5 FROM 'B' gives SHOW SCHEMAS IN ACCOUNT with limit 5 and from
  // B.
  return {statement.substr(0, at), paging};
}

// A SHOW listing as the platform pages it: in order of `sort_columns` once it is longer than the
// cap or a LIMIT is given, the rows after FROM's name, at most the cap and the limit.
void page_listing(ResultSet& r, const std::vector<std::size_t>& sort_columns,
                  std::size_t name_column, const ShowPaging& paging, std::size_t cap) {
  // A listing that fits under the cap and has no LIMIT keeps the order in which the account holds
  // its entries. A cap of 0 means no cap, so only a LIMIT leads to sorting then.
  if (!paging.given && (cap == 0 || r.rows.size() <= cap)) return;
  // Null cells compare as empty text and so sort first. The view points into the row's own cell,
  // so it must not be kept after the comparison.
  const auto text = [](const Cell& cell) { return cell ? std::string_view(*cell) : ""; };
  // The columns are compared in the order given and the first difference decides. Rows equal in
  // all of them keep their account order, which makes repeated pages of the same account agree.
  std::stable_sort(r.rows.begin(), r.rows.end(), [&](const auto& a, const auto& b) {
    for (const std::size_t c : sort_columns) {
      const int order = text(a[c]).compare(text(b[c]));
      if (order != 0) return order < 0;
    }
    return false;
  });
  if (paging.from) {
    // The named row itself is dropped too, so a client can pass the last name it received and not
    // see it twice. FROM 'B' on A, B, C leaves C.
    std::erase_if(r.rows, [&](const auto& row) { return text(row[name_column]) <= *paging.from; });
  }
  // Counted after the FROM filter, so the cap and the limit apply to the remaining rows. With 12
  // rows left, a cap of 10 and LIMIT 3, three rows stay; with LIMIT 50, ten stay. Both steps can
  // only lower the number, so the resize never adds rows.
  std::size_t keep = r.rows.size();
  if (cap != 0) keep = std::min(keep, cap);
  if (paging.given) keep = std::min(keep, paging.limit);
  r.rows.resize(keep);
}

// ---- the account ------------------------------------------------------------------------------

constexpr std::string_view kOwnership = "OWNERSHIP";

// These words are also the values stored in a grant's granted_on, a future grant's grant_on and an
// object's kind. The checks below compare them as text, so changing a spelling here would stop
// existing rows from matching.
const char* keyword(ObjectKind kind) {
  switch (kind) {
    case ObjectKind::Database:
      return "DATABASE";
    case ObjectKind::Schema:
      return "SCHEMA";
    case ObjectKind::Table:
      return "TABLE";
    case ObjectKind::View:
      return "VIEW";
    case ObjectKind::Role:
      return "ROLE";
  }
  return "";
}

// The privileges each kind of object knows.
const std::set<std::string>& known_privileges(ObjectKind kind) {
  // The sets are built once and handed out by reference, so callers may keep the reference. Names
  // are looked up by exact text, in the underscore spelling REFERENCE_USAGE, while listed rows may
  // carry the spelling with a space.
  static const std::set<std::string> database = {"APPLYBUDGET",   "CREATE DATABASE ROLE",
                                                 "CREATE SCHEMA", "IMPORTED PRIVILEGES",
                                                 "MODIFY",        "MONITOR",
                                                 "OWNERSHIP",     "REFERENCE_USAGE",
                                                 "USAGE"};
  static const std::set<std::string> schema = {"ADD SEARCH OPTIMIZATION",
                                               "APPLYBUDGET",
                                               "CREATE AGGREGATION POLICY",
                                               "CREATE ALERT",
                                               "CREATE AUTHENTICATION POLICY",
                                               "CREATE CORTEX SEARCH SERVICE",
                                               "CREATE DATA METRIC FUNCTION",
                                               "CREATE DATASET",
                                               "CREATE DYNAMIC TABLE",
                                               "CREATE GIT REPOSITORY",
                                               "CREATE HYBRID TABLE",
                                               "CREATE IMAGE REPOSITORY",
                                               "CREATE MODEL",
                                               "CREATE NOTEBOOK",
                                               "CREATE PACKAGES POLICY",
                                               "CREATE PRIVACY POLICY",
                                               "CREATE PROJECTION POLICY",
                                               "CREATE SEMANTIC VIEW",
                                               "CREATE SERVICE",
                                               "CREATE SNAPSHOT",
                                               "CREATE SNOWFLAKE.CORE.BUDGET",
                                               "CREATE SNOWFLAKE.ML.ANOMALY_DETECTION",
                                               "CREATE SNOWFLAKE.ML.FORECAST",
                                               "CREATE STREAMLIT",
                                               "CREATE EVENT TABLE",
                                               "CREATE EXTERNAL TABLE",
                                               "CREATE FILE FORMAT",
                                               "CREATE FUNCTION",
                                               "CREATE ICEBERG TABLE",
                                               "CREATE MASKING POLICY",
                                               "CREATE MATERIALIZED VIEW",
                                               "CREATE NETWORK RULE",
                                               "CREATE PASSWORD POLICY",
                                               "CREATE PIPE",
                                               "CREATE PROCEDURE",
                                               "CREATE ROW ACCESS POLICY",
                                               "CREATE SECRET",
                                               "CREATE SEQUENCE",
                                               "CREATE SESSION POLICY",
                                               "CREATE STAGE",
                                               "CREATE STREAM",
                                               "CREATE TABLE",
                                               "CREATE TAG",
                                               "CREATE TASK",
                                               "CREATE TEMPORARY TABLE",
                                               "CREATE VIEW",
                                               "MODIFY",
                                               "MONITOR",
                                               "OWNERSHIP",
                                               "USAGE"};
  static const std::set<std::string> table = {"APPLYBUDGET", "DELETE",  "EVOLVE SCHEMA", "INSERT",
                                              "OWNERSHIP",   "REBUILD", "REFERENCES",    "SELECT",
                                              "TRUNCATE",    "UPDATE"};
  static const std::set<std::string> view = {"OWNERSHIP", "REFERENCES", "SELECT"};
  static const std::set<std::string> role = {"OWNERSHIP"};
  switch (kind) {
    case ObjectKind::Database:
      return database;
    case ObjectKind::Schema:
      return schema;
    case ObjectKind::Table:
      return table;
    case ObjectKind::View:
      return view;
    case ObjectKind::Role:
      return role;
  }
  return role;
}

// The one form privileges are compared in.
std::string canonical_privilege(std::string_view privilege) {
  // Undoes listed_privilege, so that a stored row in either spelling can be compared with the name
  // a statement uses. Every other privilege passes through unchanged.
  return privilege == "REFERENCE USAGE" ? std::string("REFERENCE_USAGE") : std::string(privilege);
}

// Joins the parts with dots for error messages. It is meant for display only; comparisons use the
// separate parts.
std::string quoted_name(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& part : parts) {
    if (!out.empty()) out += ".";
    out += display_identifier(part);
  }
  return out;
}

SqlError does_not_exist(std::string_view what, const std::string& name) {
  // Databases, schemas, tables, views, roles and users share this one code, and only the leading
  // word of the message tells them apart.
  return compilation_error("002003",
                           std::string(what) + " '" + name + "' does not exist or not authorized.");
}

bool has_role(const FakeAccount& account, const std::string& role) {
  return std::find(account.roles.begin(), account.roles.end(), role) != account.roles.end();
}

// Is the role unknown to the account? Without name checks only a role that a statement dropped
// is; any other name is taken as it is.
bool missing_role(const FakeAccount& account, const std::string& role,
                  const ApplyOptions& options) {
  // Being in the role list settles it, even if the name also stands among the dropped roles. With
  // name checks off, a name found in neither list is accepted, which lets statements work on roles
  // the account never declared.
  if (has_role(account, role)) return false;
  return options.check_names ||
         std::find(account.dropped_roles.begin(), account.dropped_roles.end(), role) !=
             account.dropped_roles.end();
}

bool has_user(const FakeAccount& account, const std::string& user) {
  return std::any_of(account.users.begin(), account.users.end(),
                     [&](const FakeAccount::User& u) { return u.name == user; });
}

const char* granted_to(const Grantee& grantee) {
  // The result is the text stored in the rows, so it can be written to a row or compared with one
  // as it stands.
  return grantee.kind == GranteeKind::User ? "USER" : "ROLE";
}

// Privileges on objects go to roles or users; ownership and future privileges to roles only,
// since the platform's grammar has no user grantee there.
std::optional<SqlError> check_privilege_grantee(const FakeAccount& account, const Grantee& grantee,
                                                const ApplyOptions& options,
                                                bool users_allowed = false) {
  if (grantee.kind == GranteeKind::User) {
    // Refused as a matter of grammar, before the name is looked up, so an unknown user gets this
    // same syntax error. The position carried by the grantee lets the error point at the keyword
    // in the statement.
    if (!users_allowed) return syntax_error(grantee.kind_position, "USER");
    if (options.check_names && !has_user(account, grantee.name)) {
      return does_not_exist("User", display_identifier(grantee.name));
    }
    return std::nullopt;
  }
  // Roles go through missing_role, so a dropped role is refused even with name checks off. Users
  // have no such list and are only looked up when names are checked.
  if (missing_role(account, grantee.name, options)) {
    return does_not_exist("Role", display_identifier(grantee.name));
  }
  return std::nullopt;
}

// The privileges a statement names, checked against what the kind knows. ALL stands for every
// privilege but OWNERSHIP.
std::variant<std::set<std::string>, SqlError> named_privileges(const Privileges& privileges,
                                                               ObjectKind kind) {
  // Collecting into a set removes repeats, so a statement that names SELECT twice counts as naming
  // one privilege. The result is also in sorted order, which is the order in which new rows are
  // added.
  const auto& known = known_privileges(kind);
  std::set<std::string> out;
  if (privileges.all) {
    for (const auto& privilege : known) {
      // For a view, ALL therefore becomes REFERENCES and SELECT. Leaving ownership out also means
      // that revoking ALL keeps the owner's row and granting ALL never transfers the object.
      if (privilege != kOwnership) out.insert(privilege);
    }
    return out;
  }
  for (const auto& privilege : privileges.names) {
    // The first unknown name ends the statement with an error. Nothing has been changed at this
    // point, so a list with one bad name grants none of the good ones.
    if (!known.contains(privilege)) {
      return compilation_error("003011",
                               "Invalid privilege " + privilege + " on " + keyword(kind) + ".");
    }
    out.insert(privilege);
  }
  // The callers rely on this rule: once ownership is in the set it is the only member, so the
  // transfer branch can ignore other privileges.
  if (out.contains(std::string(kOwnership)) && out.size() > 1) {
    return compilation_error("001003",
                             "OWNERSHIP cannot be granted or revoked together with "
                             "other privileges.");
  }
  return out;
}

// Does the account hold the object? Its grant rows use the platform's columns.
std::optional<SqlError> check_object(const FakeAccount& account, ObjectKind kind,
                                     const std::vector<std::string>& name,
                                     const ApplyOptions& options) {
  const std::string shown = quoted_name(name);
  // Tables and views are named by three parts, schemas by two, databases and roles by one.
  const std::size_t parts = kind == ObjectKind::Table || kind == ObjectKind::View ? 3
                            : kind == ObjectKind::Schema                          ? 2
                                                                                  : 1;
  // With name checks off the object need not exist, but the number of parts must still be right,
  // because grant_on and grant_row index the parts without testing the size. A wrong number falls
  // through to the switch and ends in the error for that kind.
  if (!options.check_names && name.size() == parts) return std::nullopt;
  switch (kind) {
    case ObjectKind::Database:
      if (name.size() == 1 && std::find(account.databases.begin(), account.databases.end(),
                                        name[0]) != account.databases.end()) {
        return std::nullopt;
      }
      return does_not_exist("Database", shown);
    case ObjectKind::Schema:
      if (name.size() == 2 &&
          std::any_of(account.schemas.begin(), account.schemas.end(),
                      [&](const auto& s) { return s.database == name[0] && s.name == name[1]; })) {
        return std::nullopt;
      }
      return does_not_exist("Schema", shown);
    case ObjectKind::Table:
    case ObjectKind::View:
      if (name.size() == 3 &&
          std::any_of(account.objects.begin(), account.objects.end(), [&](const auto& o) {
            // The stored kind has to match exactly, so a view is not found as a table and an
            // object listed as DYNAMIC_TABLE is not found as either.
            return o.database == name[0] && o.schema == name[1] && o.name == name[2] &&
                   o.kind == keyword(kind);
          })) {
        return std::nullopt;
      }
      return does_not_exist(kind == ObjectKind::Table ? "Table" : "View", shown);
    case ObjectKind::Role:
      if (name.size() == 1 && has_role(account, name[0])) return std::nullopt;
      return does_not_exist("Role", shown);
  }
  return std::nullopt;
}

// Is the grant row about this object?
bool grant_on(const FakeAccount::Grant& grant, ObjectKind kind,
              const std::vector<std::string>& name) {
  // Comparing the kind first keeps a schema and a table of the same name apart. The parts are then
  // read without a size test, so check_object must have accepted the name before.
  if (grant.granted_on != keyword(kind)) return false;
  switch (kind) {
    case ObjectKind::Database:
      return grant.name == name[0];
    case ObjectKind::Schema:
      // A schema's row is matched on its name column, which holds the schema's own name, not on
      // the schema column.
      return grant.catalog == name[0] && grant.name == name[1];
    default:
      return grant.catalog == name[0] && grant.schema == name[1] && grant.name == name[2];
  }
}

FakeAccount::Grant grant_row(const std::string& privilege, ObjectKind kind,
                             const std::vector<std::string>& name, const Grantee& grantee) {
  FakeAccount::Grant row;
  // Stored in the listed spelling, as the usage view shows it, so REFERENCE_USAGE is kept with a
  // space. Later comparisons undo this through canonical_privilege.
  row.privilege = listed_privilege(privilege);
  row.granted_on = keyword(kind);
  row.grantee = grantee.name;
  row.granted_to = granted_to(grantee);
  // The columns filled here have to agree with what grant_on reads, or a later revoke would miss
  // the row. Schema S in database DB gives catalog DB, schema S and name S; a database has its
  // name in both catalog and name and leaves schema empty.
  row.catalog = name[0];
  if (kind == ObjectKind::Database) {
    row.name = name[0];
  } else if (kind == ObjectKind::Schema) {
    row.schema = name[1];
    row.name = name[1];
  } else {
    row.schema = name[1];
    row.name = name[2];
  }
  return row;
}

std::optional<SqlError> apply(FakeAccount& account, const CreateRole& statement,
                              const ApplyOptions& options) {
  // With name checks off, creating a role that exists succeeds and leaves its owner and grants as
  // they were.
  if (has_role(account, statement.role)) {
    if (!options.check_names) return std::nullopt;
    return compilation_error("002002",
                             "Object '" + display_identifier(statement.role) + "' already exists.");
  }
  account.roles.push_back(statement.role);
  // Takes the name off the dropped list, so statements naming the role are accepted again. Grants
  // of the earlier role do not come back, since the drop removed them.
  std::erase(account.dropped_roles, statement.role);
  // Without an executing role no owner is recorded, and SHOW ROLES then lists its default owner
  // for the role.
  if (!options.executing_role.empty()) account.role_owners[statement.role] = options.executing_role;
  return std::nullopt;
}

std::optional<SqlError> apply(FakeAccount& account, const DropRole& statement,
                              const ApplyOptions& options) {
  // The reference points into the statement, not into the account, so it stays valid while the
  // account's lists are erased below.
  const std::string& role = statement.role;
  if (!has_role(account, role)) {
    if (!options.check_names) return std::nullopt;
    return does_not_exist("Role", display_identifier(role));
  }
  std::erase(account.roles, role);
  // Remembered so that later statements and SHOW GRANTS OF ROLE fail for this name, even when name
  // checks are off.
  account.dropped_roles.push_back(role);
  // Memberships go in both directions: those that gave this role to others and those that gave
  // other roles to it. A user with the same name keeps its roles, because the grantee's kind is
  // compared too.
  std::erase_if(account.role_grants, [&](const FakeAccount::RoleGrant& g) {
    return g.role == role || (g.granted_to == "ROLE" && g.grantee == role);
  });
  // What the dropped role owned passes to the role that dropped it.
  const bool heir = !options.executing_role.empty() && options.executing_role != role &&
                    has_role(account, options.executing_role);
  auto of_role = [&](const FakeAccount::Grant& g) {
    return g.granted_to == "ROLE" && g.grantee == role;
  };
  // Ownership rows are handed over before the erase below. Once the grantee is changed a row no
  // longer matches of_role and survives, while in the reverse order it would be gone. Without an
  // heir the ownership rows are erased with the rest.
  for (auto& g : account.grants) {
    if (of_role(g) && g.privilege == kOwnership && heir) g.grantee = options.executing_role;
  }
  std::erase_if(account.grants, of_role);
  // Future grants are not handed on, not even future ownership; all rows of the dropped role go.
  std::erase_if(account.future_grants, [&](const FakeAccount::FutureGrant& f) {
    return f.grant_to == "ROLE" && f.grantee == role;
  });
  account.role_owners.erase(role);
  for (auto& [owned, owner] : account.role_owners) {
    if (owner == role) owner = options.executing_role;
  }
  return std::nullopt;
}

// The roles granted to `role`, directly or through other roles.
std::set<std::string> inherited_roles(const FakeAccount& account, const std::string& role) {
  // Walks the grants from the role downwards with a list of roles still to visit. If X is granted
  // to A and Y to X, the result for A is X and Y. The starting role is not in the result unless
  // the stored grants already form a cycle.
  std::set<std::string> out;
  std::vector<std::string> pending{role};
  while (!pending.empty()) {
    // Copied rather than referenced, because the next line removes the element.
    const std::string current = pending.back();
    pending.pop_back();
    for (const auto& g : account.role_grants) {
      // A role is queued only the first time it enters the set, so shared branches are walked once
      // and the loop ends even if the account was given a cycle.
      if (g.granted_to == "ROLE" && g.grantee == current && out.insert(g.role).second) {
        pending.push_back(g.role);
      }
    }
  }
  return out;
}

std::optional<SqlError> apply(FakeAccount& account, const RoleMembership& statement,
                              const ApplyOptions& options) {
  if (missing_role(account, statement.role, options)) {
    return does_not_exist("Role", display_identifier(statement.role));
  }
  const std::string kind = statement.grantee.kind == GranteeKind::User ? "USER" : "ROLE";
  const std::string& grantee = statement.grantee.name;
  if (kind == "ROLE" && missing_role(account, grantee, options)) {
    return does_not_exist("Role", display_identifier(grantee));
  }
  // An unknown user is refused only when names are checked, since the account keeps no list of
  // dropped users.
  if (options.check_names && kind == "USER" &&
      std::none_of(account.users.begin(), account.users.end(),
                   [&](const FakeAccount::User& u) { return u.name == grantee; })) {
    return does_not_exist("User", display_identifier(grantee));
  }
  auto same = [&](const FakeAccount::RoleGrant& g) {
    return g.role == statement.role && g.granted_to == kind && g.grantee == grantee;
  };
  // Revoking a membership that does not exist finds nothing to erase and still succeeds.
  if (!statement.grant) {
    std::erase_if(account.role_grants, same);
    return std::nullopt;
  }
  // A repeated grant succeeds without a second row, so one revoke is enough to undo it.
  if (std::any_of(account.role_grants.begin(), account.role_grants.end(), same)) {
    return std::nullopt;
  }
  // Granting a role makes the grantee inherit it, so a cycle arises when the granted role already
  // inherits the grantee. If A was granted to B, then granting B to A is refused, because the
  // roles below B include A. The same-name test is needed as well, since a role is normally not
  // among its own inherited roles.
  if (kind == "ROLE" &&
      (statement.role == grantee || inherited_roles(account, statement.role).contains(grantee))) {
    return compilation_error("003013", "Granting role '" + display_identifier(statement.role) +
                                           "' to role '" + display_identifier(grantee) +
                                           "' would create a cycle.");
  }
  account.role_grants.push_back({statement.role, kind, grantee});
  return std::nullopt;
}

std::optional<SqlError> apply(FakeAccount& account, const ObjectPrivileges& statement,
                              const ApplyOptions& options) {
  // Roles are handled first and return early, because grant_on and grant_row have no form for
  // them. A role's owner is kept in role_owners, not as a row among the grants.
  if (statement.kind == ObjectKind::Role) {
    // Only ownership of a role can be granted; its new owner is a role, named with or without
    // the ROLE keyword.
    if (!statement.grant || statement.privileges.all || statement.privileges.names.size() != 1 ||
        statement.privileges.names[0] != kOwnership) {
      return compilation_error("003011",
                               "Invalid privilege on ROLE; only OWNERSHIP can be "
                               "granted.");
    }
    if (auto error = check_object(account, ObjectKind::Role, statement.name, options)) {
      return error;
    }
    // No user is allowed here, so a user grantee gets the syntax error. A dropped role is refused
    // as new owner in either mode.
    if (auto error = check_privilege_grantee(account, statement.grantee, options)) return error;
    account.role_owners[statement.name[0]] = statement.grantee.name;
    return std::nullopt;
  }
  if (auto error = check_object(account, statement.kind, statement.name, options)) return error;
  // Users are let through at this point because it is not yet known whether the statement is about
  // ownership. The test further down refuses them once the privileges have been read.
  if (auto error = check_privilege_grantee(account, statement.grantee, options, true)) {
    return error;
  }
  auto named = named_privileges(statement.privileges, statement.kind);
  // Object, grantee and privileges are checked in this order, so a statement with several mistakes
  // reports the first of them.
  if (auto* error = std::get_if<SqlError>(&named)) return *error;
  const auto& privileges = std::get<std::set<std::string>>(named);
  const std::string& grantee = statement.grantee.name;
  if (statement.grant && statement.grantee.kind == GranteeKind::User &&
      privileges.contains(std::string(kOwnership))) {
    return syntax_error(statement.grantee.kind_position, "USER");
  }
  // Statements name account roles or users; a database role's rows are its own.
  const std::string kind = granted_to(statement.grantee);
  // A row counts as held only if object, kind of grantee, name and privilege all agree. Comparing
  // the kind keeps a database role's row apart from that of an account role with the same name.
  auto held = [&](const FakeAccount::Grant& g, const std::string& privilege) {
    return grant_on(g, statement.kind, statement.name) && g.granted_to == kind &&
           g.grantee == grantee && canonical_privilege(g.privilege) == privilege;
  };

  if (!statement.grant) {
    if (privileges.contains(std::string(kOwnership))) {
      return compilation_error("003011",
                               "OWNERSHIP cannot be revoked; transfer it with GRANT OWNERSHIP.");
    }
    // Only this grantee's rows for the named privileges go. Privileges it does not hold are passed
    // over, so repeating a revoke succeeds.
    std::erase_if(account.grants, [&](const FakeAccount::Grant& g) {
      return std::any_of(privileges.begin(), privileges.end(),
                         [&](const std::string& p) { return held(g, p); });
    });
    return std::nullopt;
  }
  if (privileges.contains(std::string(kOwnership))) {
    // One owner per object: the previous owner's row goes; the other grants stay unless the
    // statement revokes them.
    const bool revoke_current = statement.current_grants == ObjectPrivileges::CurrentGrants::Revoke;
    // The ownership row goes whoever holds it, not just one kind of grantee. With the revoke
    // option every row on this object goes, including other privileges of the new owner, so the
    // new row must be added afterwards. Only rows of the object itself match; transferring a
    // schema leaves the rows of its tables alone.
    std::erase_if(account.grants, [&](const FakeAccount::Grant& g) {
      return grant_on(g, statement.kind, statement.name) &&
             (g.privilege == kOwnership || revoke_current);
    });
    account.grants.push_back(
        grant_row(std::string(kOwnership), statement.kind, statement.name, statement.grantee));
    return std::nullopt;
  }
  // Each privilege gets a row of its own, and those already held are skipped. If SELECT is held
  // and SELECT and INSERT are granted, only the INSERT row is added.
  for (const auto& privilege : privileges) {
    if (std::none_of(account.grants.begin(), account.grants.end(),
                     [&](const FakeAccount::Grant& g) { return held(g, privilege); })) {
      account.grants.push_back(
          grant_row(privilege, statement.kind, statement.name, statement.grantee));
    }
  }
  return std::nullopt;
}

std::optional<SqlError> apply(FakeAccount& account, const FuturePrivileges& statement,
                              const ApplyOptions& options) {
  // Future objects of a schema are tables and views; a database also has future schemas.
  ObjectKind kind;
  // The statement names future objects in the plural, while the rows and the privilege sets use
  // the singular kind. Everything below works with the kind found here.
  if (statement.objects == "TABLES") {
    kind = ObjectKind::Table;
  } else if (statement.objects == "VIEWS") {
    kind = ObjectKind::View;
  } else if (statement.objects == "SCHEMAS" && statement.container == ObjectKind::Database) {
    kind = ObjectKind::Schema;
  } else {
    return compilation_error("001003", "Future grants on " + statement.objects + " in a " +
                                           keyword(statement.container) + " are not supported.");
  }
  // Must come before the container's parts are read below, since it guarantees one part for a
  // database and two for a schema.
  if (auto error = check_object(account, statement.container, statement.container_name, options)) {
    return error;
  }
  if (auto error = check_privilege_grantee(account, statement.grantee, options)) return error;
  // Checked against the kind of the future objects, not the container. SELECT on future tables in
  // a database is valid although a database itself has no SELECT.
  auto named = named_privileges(statement.privileges, kind);
  if (auto* error = std::get_if<SqlError>(&named)) return *error;
  const auto& privileges = std::get<std::set<std::string>>(named);
  const std::string database = statement.container_name[0];
  // An empty schema marks a grant made on the database itself. It is part of every comparison
  // below, so revoking on database DB leaves a future grant on schema DB.S in place.
  const std::string schema =
      statement.container == ObjectKind::Schema ? statement.container_name[1] : "";
  // Inside this function the name stands for the text of the kind and hides the function grant_on,
  // which only deals with rows on existing objects.
  const std::string grant_on = keyword(kind);
  // Statements name account roles; a database role's rows are its own.
  auto in_scope = [&](const FakeAccount::FutureGrant& f) {
    return f.database == database && f.schema == schema && f.grant_on == grant_on &&
           f.grant_to == "ROLE";
  };
  auto held = [&](const FakeAccount::FutureGrant& f, const std::string& privilege) {
    return in_scope(f) && f.grantee == statement.grantee.name &&
           canonical_privilege(f.privilege) == privilege;
  };
  if (!statement.grant) {
    std::erase_if(account.future_grants, [&](const FakeAccount::FutureGrant& f) {
      return std::any_of(privileges.begin(), privileges.end(),
                         [&](const std::string& p) { return held(f, p); });
    });
    return std::nullopt;
  }
  // Each container has at most one future owner per kind of object after this, whoever held it
  // before. The old row is removed first, and the loop below then adds the new one, also when the
  // owner stays the same.
  if (privileges.contains(std::string(kOwnership))) {
    std::erase_if(account.future_grants, [&](const FakeAccount::FutureGrant& f) {
      return in_scope(f) && f.privilege == kOwnership;
    });
  }
  for (const auto& privilege : privileges) {
    if (std::none_of(account.future_grants.begin(), account.future_grants.end(),
                     [&](const FakeAccount::FutureGrant& f) { return held(f, privilege); })) {
      account.future_grants.push_back({database, schema, listed_privilege(privilege), grant_on,
                                       statement.grantee.name, "ROLE"});
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<ResultSet> read_account(const FakeAccount& a, const std::string& full_statement,
                                      const ReadOptions& options) {
  ResultSet r;
  // The forms below are compared without the paging clause. A clause that could not be read stays
  // in the statement, so an exact comparison with a listing's text then fails.
  const auto [statement, paging] = split_paging(full_statement);
  const bool show_listing = statement == "SHOW SCHEMAS IN ACCOUNT" ||
                            statement.starts_with("SHOW SCHEMAS IN DATABASE ") ||
                            statement.starts_with("SHOW OBJECTS IN SCHEMA ");
  // Other statements take no LIMIT here.
  if (paging.given && !show_listing) return std::nullopt;
  if (statement == "SELECT 1") {
    r.columns = {"1"};
    r.rows.push_back({str("1")});
    return r;
  }
  if (statement == "SHOW USERS") {
    r.columns = {"name",      "created_on", "login_name", "display_name", "first_name",
                 "last_name", "email",      "disabled",   "owner"};
    for (const auto& u : a.users) {
      // Names and email that are empty in the model are listed as null, while login and display
      // names are listed as they are, empty or not.
      auto text_or_null = [](const std::string& s) { return s.empty() ? Cell() : str(s); };
      r.rows.push_back({str(u.name), str("2024-01-01"), str(u.login_name), str(u.display_name),
                        text_or_null(u.first_name), text_or_null(u.last_name),
                        text_or_null(u.email), str(u.disabled ? "true" : "false"),
                        str("ACCOUNTADMIN")});
    }
    return r;
  }
  if (statement == "SHOW ROLES") {
    r.columns = {"created_on", "name", "is_default", "owner"};
    for (const auto& role : a.roles) {
      // Owners are known only for roles created or transferred by statements or set with the
      // account; the others get a fixed default.
      const auto owner = a.role_owners.find(role);
      r.rows.push_back({str("2024-01-01"), str(role), str("N"),
                        str(owner == a.role_owners.end() ? "SECURITYADMIN" : owner->second)});
    }
    return r;
  }
  if (statement == "SHOW DATABASES") {
    r.columns = {"created_on", "name", "is_default", "origin", "owner"};
    for (const auto& d : a.databases) {
      r.rows.push_back({str("2024-01-01"), str(d), str("N"), str(""), str("SYSADMIN")});
    }
    return r;
  }
  // Empty for the listing of the whole account, whose text has another prefix. That is what tells
  // the two listings apart in the filter and in the sort order below.
  const auto schemas_of = after_prefix(statement, "SHOW SCHEMAS IN DATABASE ");
  if (statement == "SHOW SCHEMAS IN ACCOUNT" || (schemas_of && schemas_of->size() == 1)) {
    r.columns = {"created_on", "name", "is_default", "database_name", "owner"};
    for (const auto& s : a.schemas) {
      if (schemas_of && s.database != (*schemas_of)[0]) continue;
      r.rows.push_back({str("2024-01-01"), str(s.name), str("N"), str(s.database), Cell()});
    }
    // The account's listing is in database order, then name order.
    page_listing(r, schemas_of ? std::vector<std::size_t>{1} : std::vector<std::size_t>{3, 1}, 1,
                 paging, options.show_row_cap);
    return r;
  }
  // The name must have exactly a database and a schema part; otherwise the statement falls through
  // to the end and counts as unknown.
  if (auto ids = after_prefix(statement, "SHOW OBJECTS IN SCHEMA "); ids && ids->size() == 2) {
    r.columns = {"created_on", "name", "database_name", "schema_name", "kind", "owner"};
    if (options.table_kind_flags) {
      r.columns.push_back("is_dynamic");
      r.columns.push_back("is_iceberg");
    }
    // A schema the account does not hold gives a listing without rows, not an error. Schemas
    // dropped during a read are dealt with by refused_read.
    for (const auto& o : a.objects) {
      if (o.database == (*ids)[0] && o.schema == (*ids)[1]) {
        const bool dynamic = o.kind == "DYNAMIC_TABLE";
        const bool iceberg = o.kind == "ICEBERG_TABLE";
        // The kind is rewritten only in the answer. The object keeps DYNAMIC_TABLE or
        // ICEBERG_TABLE in the account, so switching the flags changes later listings without
        // touching the model.
        const bool flagged = options.table_kind_flags && (dynamic || iceberg);
        r.rows.push_back({str("2024-01-01"), str(o.name), str(o.database), str(o.schema),
                          str(flagged ? "TABLE" : o.kind), str("SYSADMIN")});
        // These cells belong to the two columns added above and depend on the same option, so
        // every row stays as wide as the header. Ordinary tables and views get N in both.
        if (options.table_kind_flags) {
          r.rows.back().push_back(str(dynamic ? "Y" : "N"));
          r.rows.back().push_back(str(iceberg ? "Y" : "N"));
        }
      }
    }
    page_listing(r, {1}, 1, paging, options.show_row_cap);
    return r;
  }
  // Only the beginning of the query is compared, with its case as written, and no further
  // condition is evaluated: all grant rows are returned.
  if (statement.starts_with("select * from snowflake.account_usage.grants_to_roles where "
                            "deleted_on is null")) {
    r.columns = {"CREATED_ON",   "MODIFIED_ON",   "PRIVILEGE",    "GRANTED_ON",
                 "NAME",         "TABLE_CATALOG", "TABLE_SCHEMA", "GRANTED_TO",
                 "GRANTEE_NAME", "GRANT_OPTION",  "DELETED_ON"};
    for (const auto& g : a.grants) {
      // A grant without a catalog is always listed with null there. The option extends this to
      // database rows, whose name column still identifies the database.
      const bool no_catalog = g.catalog.empty() ||
                              (options.database_rows_without_catalog && g.granted_on == "DATABASE");
      // The cells must follow the column order above. ACCOUNT ROLE is put in only here; stored
      // rows keep ROLE, which is the value the change statements compare with.
      r.rows.push_back({str("2024-01-01"), str("2024-01-01"), str(g.privilege), str(g.granted_on),
                        str(g.name), no_catalog ? Cell() : str(g.catalog),
                        g.schema.empty() ? Cell() : str(g.schema),
                        str(options.account_role_rows_current && g.granted_to == "ROLE"
                                ? std::string("ACCOUNT ROLE")
                                : g.granted_to),
                        str(g.grantee), str("false"), Cell()});
    }
    return r;
  }
  if (auto ids = after_prefix(statement, "SHOW GRANTS OF ROLE "); ids && ids->size() == 1) {
    r.columns = {"created_on", "role", "granted_to", "grantee_name", "granted_by"};
    for (const auto& g : a.role_grants) {
      if (g.role == (*ids)[0]) {
        r.rows.push_back({str("2024-01-01"), str(g.role), str(g.granted_to), str(g.grantee),
                          str("SECURITYADMIN")});
      }
    }
    return r;
  }
  const bool in_schema = statement.starts_with("SHOW FUTURE GRANTS IN SCHEMA ");
  const bool in_database = statement.starts_with("SHOW FUTURE GRANTS IN DATABASE ");
  if (in_schema || in_database) {
    auto ids = after_prefix(
        statement, in_schema ? "SHOW FUTURE GRANTS IN SCHEMA " : "SHOW FUTURE GRANTS IN DATABASE ");
    // A schema needs two name parts and a database one. Anything else gives no result, as an
    // unknown statement does.
    if (!ids || ids->size() != (in_schema ? 2u : 1u)) return std::nullopt;
    r.columns = {"created_on", "privilege",    "grant_on",    "name",
                 "grant_to",   "grantee_name", "grant_option"};
    for (const auto& f : a.future_grants) {
      // A database's listing holds only grants made on the database itself; those made on one of
      // its schemas show up in that schema's listing alone.
      const bool match = in_schema ? (f.database == (*ids)[0] && f.schema == (*ids)[1])
                                   : (f.database == (*ids)[0] && f.schema.empty());
      if (!match) continue;
      // Bare names apply if the option is on for all databases or this database is marked for it.
      // Database DB with schema S and kind TABLE then gives DB.S.<TABLE>, and without a schema
      // DB.<TABLE>. Otherwise each part passes through display_identifier, which keeps a dot
      // inside a name apart from the separators.
      const std::string container =
          options.bare_future_grant_names || a.bare_future_grant_databases.contains(f.database)
              ? f.database + (f.schema.empty() ? "" : "." + f.schema)
              : display_identifier(f.database) +
                    (f.schema.empty() ? "" : "." + display_identifier(f.schema));
      r.rows.push_back({str("2024-01-01"), str(f.privilege), str(f.grant_on),
                        str(container + ".<" + f.grant_on + ">"), str(f.grant_to), str(f.grantee),
                        str("false")});
    }
    return r;
  }
  // No result means the text is not a read known here, which differs from a known read that finds
  // no rows.
  return std::nullopt;
}

std::optional<SqlError> refused_read(const FakeAccount& account, const std::string& statement) {
  // The paging clause is removed first, so a request for a later page of a dropped schema is
  // refused like the first one.
  const std::string plain = split_paging(statement).first;
  // Each prefix is tried in turn, and a statement that does not fit is skipped. These two reads
  // would otherwise be answered by read_account with an empty listing, which would hide that the
  // schema has gone.
  for (const char* prefix : {"SHOW OBJECTS IN SCHEMA ", "SHOW FUTURE GRANTS IN SCHEMA "}) {
    const auto ids = after_prefix(plain, prefix);
    if (!ids || ids->size() != 2) continue;
    for (const auto& s : account.dropped_schemas) {
      if (s.database == (*ids)[0] && s.name == (*ids)[1]) {
        // The names are put into the message bare, unlike in the errors of change statements,
        // which use display_identifier.
        return does_not_exist("Schema", s.database + "." + s.name);
      }
    }
  }
  if (const auto ids = after_prefix(plain, "SHOW GRANTS OF ROLE "); ids && ids->size() == 1) {
    // The role must be on the dropped list and absent from the current roles, so a name found in
    // both counts as existing. A role the account never knew is not refused here; its listing is
    // just empty.
    if (std::find(account.dropped_roles.begin(), account.dropped_roles.end(), (*ids)[0]) !=
            account.dropped_roles.end() &&
        !has_role(account, (*ids)[0])) {
      return does_not_exist("Role", (*ids)[0]);
    }
  }
  return std::nullopt;
}

// The statement's type selects the matching apply overload, so a new kind of change statement
// needs an overload of its own to compile. An empty result means success, including the cases
// where nothing had to change.
std::optional<SqlError> apply_change(FakeAccount& account, const ChangeStatement& statement,
                                     const ApplyOptions& options) {
  // Each statement makes all its checks before its first change.
  return std::visit([&](const auto& s) { return apply(account, s, options); }, statement);
}

std::string listed_privilege(std::string_view privilege) {
  // The counterpart of canonical_privilege: this spelling goes into the stored rows, the
  // underscore one is used for checks and comparisons. A row written through here is therefore
  // found again by a later grant or revoke.
  return privilege == "REFERENCE_USAGE" ? std::string("REFERENCE USAGE") : std::string(privilege);
}

}  // namespace corbel::test::fake_sql
