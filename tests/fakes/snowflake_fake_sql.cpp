#include "fakes/snowflake_fake_sql.hpp"

#include <algorithm>
#include <cctype>
#include <functional>
#include <set>
#include <stdexcept>

namespace corbel::test::fake_sql {

namespace {

// ---- tokens -----------------------------------------------------------------------------------

struct Token {
  enum class Kind { Word, Quoted, Symbol, End } kind = Kind::End;
  std::string text;  // a word upper-cased, a quoted identifier unquoted, a symbol as written
  std::string written;
  std::size_t position = 0;
};

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

bool word_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '$';
}

SqlError syntax_error(std::size_t position, std::string_view unexpected) {
  return {"001003", "42000",
          "SQL compilation error:\nsyntax error line 1 at position " + std::to_string(position) +
              " unexpected '" + std::string(unexpected) + "'."};
}

SqlError compilation_error(std::string code, std::string detail) {
  return {std::move(code), code == "002003" ? "02000" : "42601",
          "SQL compilation error:\n" + std::move(detail)};
}

// The tokens of the text, comments and white space dropped; an unterminated quoted identifier or
// comment, or a character outside the grammar, is a syntax error.
std::variant<std::vector<Token>, SqlError> tokenize(std::string_view text) {
  std::vector<Token> out;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (std::isspace(static_cast<unsigned char>(c)) != 0) {
      ++i;
    } else if (text.substr(i, 2) == "--") {
      while (i < text.size() && text[i] != '\n') ++i;
    } else if (text.substr(i, 2) == "/*") {
      const auto end = text.find("*/", i + 2);
      if (end == std::string_view::npos) return syntax_error(i, "<EOF>");
      i = end + 2;
    } else if (c == '"') {
      Token token{Token::Kind::Quoted, "", "", i};
      ++i;
      while (true) {
        if (i >= text.size()) return syntax_error(token.position, "<EOF>");
        if (text[i] == '"') {
          if (i + 1 < text.size() && text[i + 1] == '"') {
            token.text.push_back('"');
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        token.text.push_back(text[i++]);
      }
      if (token.text.empty()) return syntax_error(token.position, "\"\"");
      token.written = std::string(text.substr(token.position, i - token.position));
      out.push_back(std::move(token));
    } else if (word_char(c)) {
      const std::size_t start = i;
      while (i < text.size() && word_char(text[i])) ++i;
      const auto written = text.substr(start, i - start);
      out.push_back({Token::Kind::Word, upper(written), std::string(written), start});
    } else if (c == '.' || c == ',' || c == ';') {
      out.push_back({Token::Kind::Symbol, std::string(1, c), std::string(1, c), i});
      ++i;
    } else {
      return syntax_error(i, std::string(1, c));
    }
  }
  out.push_back({Token::Kind::End, "", "<EOF>", text.size()});
  return out;
}

// ---- statements -------------------------------------------------------------------------------

// Thrown inside the parser only; parse_change_statement turns it into its result.
struct ParseFailure {
  SqlError error;
};

class Parser {
 public:
  explicit Parser(std::vector<Token> tokens) : tokens_(std::move(tokens)) {}

  ChangeStatement statement() {
    ChangeStatement out = [&]() -> ChangeStatement {
      if (accept("CREATE")) {
        expect("ROLE");
        return CreateRole{identifier()};
      }
      if (accept("DROP")) {
        expect("ROLE");
        return DropRole{identifier()};
      }
      if (accept("GRANT")) return grant_or_revoke(true);
      expect("REVOKE");
      return grant_or_revoke(false);
    }();
    if (peek().kind == Token::Kind::Symbol && peek().text == ";") {
      next();
      if (peek().kind != Token::Kind::End) {
        throw ParseFailure{{"000008", "0A000",
                            "Actual statement count 2 did not match the desired statement count "
                            "1."}};
      }
    }
    if (peek().kind != Token::Kind::End) fail();
    return out;
  }

 private:
  const Token& peek() const { return tokens_[at_]; }
  const Token& next() {
    const Token& token = tokens_[at_];
    if (token.kind != Token::Kind::End) ++at_;
    return token;
  }
  [[noreturn]] void fail() const {
    throw ParseFailure{syntax_error(peek().position, peek().written)};
  }
  bool is(std::string_view keyword) const {
    return peek().kind == Token::Kind::Word && peek().text == keyword;
  }
  bool accept(std::string_view keyword) {
    if (!is(keyword)) return false;
    next();
    return true;
  }
  void expect(std::string_view keyword) {
    if (!accept(keyword)) fail();
  }

  std::string identifier() {
    const Token& token = peek();
    if (token.kind == Token::Kind::Quoted) return next().text;
    if (token.kind == Token::Kind::Word &&
        std::isdigit(static_cast<unsigned char>(token.text.front())) == 0) {
      return next().text;
    }
    fail();
  }
  std::vector<std::string> dotted_name() {
    std::vector<std::string> parts{identifier()};
    while (peek().kind == Token::Kind::Symbol && peek().text == ".") {
      next();
      parts.push_back(identifier());
    }
    return parts;
  }

  // Names of one or more words, separated by commas, up to "ON".
  Privileges privileges() {
    Privileges out;
    if (accept("ALL")) {
      accept("PRIVILEGES");
      out.all = true;
      return out;
    }
    while (true) {
      std::string name;
      while (peek().kind == Token::Kind::Word && !is("ON") && !is("TO") && !is("FROM")) {
        if (!name.empty()) name += " ";
        name += next().text;
      }
      if (name.empty()) fail();
      out.names.push_back(std::move(name));
      if (peek().kind == Token::Kind::Symbol && peek().text == ",") {
        next();
        continue;
      }
      return out;
    }
  }

  Grantee grantee(bool role_keyword_required) {
    Grantee out;
    out.kind_position = peek().position;
    if (accept("USER")) {
      out.kind = GranteeKind::User;
    } else if (!accept("ROLE") && role_keyword_required) {
      fail();
    }
    out.name = identifier();
    return out;
  }

  ObjectPrivileges::CurrentGrants current_grants() {
    if (accept("COPY")) {
      expect("CURRENT");
      expect("GRANTS");
      return ObjectPrivileges::CurrentGrants::Copy;
    }
    if (accept("REVOKE")) {
      expect("CURRENT");
      expect("GRANTS");
      return ObjectPrivileges::CurrentGrants::Revoke;
    }
    return ObjectPrivileges::CurrentGrants::Unsaid;
  }

  ChangeStatement grant_or_revoke(bool grant) {
    const char* direction = grant ? "TO" : "FROM";
    if (accept("ROLE")) {
      RoleMembership out{grant, identifier(), {}};
      expect(direction);
      out.grantee = grantee(true);
      return out;
    }
    Privileges privileges = this->privileges();
    expect("ON");
    if (accept("FUTURE")) {
      FuturePrivileges out;
      out.grant = grant;
      out.privileges = std::move(privileges);
      if (peek().kind != Token::Kind::Word) fail();
      out.objects = next().text;
      expect("IN");
      if (accept("DATABASE")) {
        out.container = ObjectKind::Database;
      } else {
        expect("SCHEMA");
        out.container = ObjectKind::Schema;
      }
      out.container_name = dotted_name();
      expect(direction);
      out.grantee = grantee(false);
      if (grant) out.current_grants = current_grants();
      return out;
    }
    ObjectPrivileges out;
    out.grant = grant;
    out.privileges = std::move(privileges);
    if (accept("DATABASE")) {
      out.kind = ObjectKind::Database;
    } else if (accept("SCHEMA")) {
      out.kind = ObjectKind::Schema;
    } else if (accept("TABLE")) {
      out.kind = ObjectKind::Table;
    } else if (accept("VIEW")) {
      out.kind = ObjectKind::View;
    } else {
      expect("ROLE");
      out.kind = ObjectKind::Role;
    }
    out.name = dotted_name();
    expect(direction);
    out.grantee = grantee(false);
    if (grant) out.current_grants = current_grants();
    return out;
  }

  std::vector<Token> tokens_;
  std::size_t at_ = 0;
};

// ---- the account ------------------------------------------------------------------------------

constexpr std::string_view kOwnership = "OWNERSHIP";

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
  static const std::set<std::string> database = {"APPLYBUDGET",   "CREATE DATABASE ROLE",
                                                 "CREATE SCHEMA", "IMPORTED PRIVILEGES",
                                                 "MODIFY",        "MONITOR",
                                                 "OWNERSHIP",     "REFERENCE_USAGE",
                                                 "USAGE"};
  static const std::set<std::string> schema = {"ADD SEARCH OPTIMIZATION",
                                               "APPLYBUDGET",
                                               "CREATE ALERT",
                                               "CREATE DYNAMIC TABLE",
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
  return privilege == "REFERENCE USAGE" ? std::string("REFERENCE_USAGE") : std::string(privilege);
}

std::string quoted_name(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& part : parts) {
    if (!out.empty()) out += ".";
    out += display_identifier(part);
  }
  return out;
}

SqlError does_not_exist(std::string_view what, const std::string& name) {
  return compilation_error("002003",
                           std::string(what) + " '" + name + "' does not exist or not authorized.");
}

bool has_role(const FakeAccount& account, const std::string& role) {
  return std::find(account.roles.begin(), account.roles.end(), role) != account.roles.end();
}

// Privilege grants go to roles only: the platform's grammar has no user grantee there.
std::optional<SqlError> check_privilege_grantee(const FakeAccount& account, const Grantee& grantee,
                                                const ApplyOptions& options) {
  if (grantee.kind == GranteeKind::User) return syntax_error(grantee.kind_position, "USER");
  if (options.check_names && !has_role(account, grantee.name)) {
    return does_not_exist("Role", display_identifier(grantee.name));
  }
  return std::nullopt;
}

// The privileges a statement names, checked against what the kind knows. ALL stands for every
// privilege but OWNERSHIP.
std::variant<std::set<std::string>, SqlError> named_privileges(const Privileges& privileges,
                                                               ObjectKind kind) {
  const auto& known = known_privileges(kind);
  std::set<std::string> out;
  if (privileges.all) {
    for (const auto& privilege : known) {
      if (privilege != kOwnership) out.insert(privilege);
    }
    return out;
  }
  for (const auto& privilege : privileges.names) {
    if (!known.contains(privilege)) {
      return compilation_error("003011",
                               "Invalid privilege " + privilege + " on " + keyword(kind) + ".");
    }
    out.insert(privilege);
  }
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
  const std::size_t parts = kind == ObjectKind::Table || kind == ObjectKind::View ? 3
                            : kind == ObjectKind::Schema                          ? 2
                                                                                  : 1;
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
  if (grant.granted_on != keyword(kind)) return false;
  switch (kind) {
    case ObjectKind::Database:
      return grant.name == name[0];
    case ObjectKind::Schema:
      return grant.catalog == name[0] && grant.name == name[1];
    default:
      return grant.catalog == name[0] && grant.schema == name[1] && grant.name == name[2];
  }
}

FakeAccount::Grant grant_row(const std::string& privilege, ObjectKind kind,
                             const std::vector<std::string>& name, const std::string& grantee) {
  FakeAccount::Grant row;
  row.privilege = listed_privilege(privilege);
  row.granted_on = keyword(kind);
  row.grantee = grantee;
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
  if (has_role(account, statement.role)) {
    if (!options.check_names) return std::nullopt;
    return compilation_error("002002",
                             "Object '" + display_identifier(statement.role) + "' already exists.");
  }
  account.roles.push_back(statement.role);
  if (!options.executing_role.empty()) account.role_owners[statement.role] = options.executing_role;
  return std::nullopt;
}

std::optional<SqlError> apply(FakeAccount& account, const DropRole& statement,
                              const ApplyOptions& options) {
  const std::string& role = statement.role;
  if (!has_role(account, role)) {
    if (!options.check_names) return std::nullopt;
    return does_not_exist("Role", display_identifier(role));
  }
  std::erase(account.roles, role);
  std::erase_if(account.role_grants, [&](const FakeAccount::RoleGrant& g) {
    return g.role == role || (g.granted_to == "ROLE" && g.grantee == role);
  });
  // What the dropped role owned passes to the role that dropped it.
  const bool heir = !options.executing_role.empty() && options.executing_role != role &&
                    has_role(account, options.executing_role);
  for (auto& g : account.grants) {
    if (g.grantee == role && g.privilege == kOwnership && heir) g.grantee = options.executing_role;
  }
  std::erase_if(account.grants, [&](const FakeAccount::Grant& g) { return g.grantee == role; });
  std::erase_if(account.future_grants,
                [&](const FakeAccount::FutureGrant& f) { return f.grantee == role; });
  account.role_owners.erase(role);
  for (auto& [owned, owner] : account.role_owners) {
    if (owner == role) owner = options.executing_role;
  }
  return std::nullopt;
}

// The roles granted to `role`, directly or through other roles.
std::set<std::string> inherited_roles(const FakeAccount& account, const std::string& role) {
  std::set<std::string> out;
  std::vector<std::string> pending{role};
  while (!pending.empty()) {
    const std::string current = pending.back();
    pending.pop_back();
    for (const auto& g : account.role_grants) {
      if (g.granted_to == "ROLE" && g.grantee == current && out.insert(g.role).second) {
        pending.push_back(g.role);
      }
    }
  }
  return out;
}

std::optional<SqlError> apply(FakeAccount& account, const RoleMembership& statement,
                              const ApplyOptions& options) {
  if (options.check_names && !has_role(account, statement.role)) {
    return does_not_exist("Role", display_identifier(statement.role));
  }
  const std::string kind = statement.grantee.kind == GranteeKind::User ? "USER" : "ROLE";
  const std::string& grantee = statement.grantee.name;
  if (options.check_names && kind == "ROLE" && !has_role(account, grantee)) {
    return does_not_exist("Role", display_identifier(grantee));
  }
  if (options.check_names && kind == "USER" &&
      std::none_of(account.users.begin(), account.users.end(),
                   [&](const FakeAccount::User& u) { return u.name == grantee; })) {
    return does_not_exist("User", display_identifier(grantee));
  }
  auto same = [&](const FakeAccount::RoleGrant& g) {
    return g.role == statement.role && g.granted_to == kind && g.grantee == grantee;
  };
  if (!statement.grant) {
    std::erase_if(account.role_grants, same);
    return std::nullopt;
  }
  if (std::any_of(account.role_grants.begin(), account.role_grants.end(), same)) {
    return std::nullopt;
  }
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
    if (auto error = check_privilege_grantee(account, statement.grantee, options)) return error;
    account.role_owners[statement.name[0]] = statement.grantee.name;
    return std::nullopt;
  }
  if (auto error = check_object(account, statement.kind, statement.name, options)) return error;
  if (auto error = check_privilege_grantee(account, statement.grantee, options)) return error;
  auto named = named_privileges(statement.privileges, statement.kind);
  if (auto* error = std::get_if<SqlError>(&named)) return *error;
  const auto& privileges = std::get<std::set<std::string>>(named);
  const std::string& grantee = statement.grantee.name;
  auto held = [&](const FakeAccount::Grant& g, const std::string& privilege) {
    return grant_on(g, statement.kind, statement.name) && g.grantee == grantee &&
           canonical_privilege(g.privilege) == privilege;
  };

  if (!statement.grant) {
    if (privileges.contains(std::string(kOwnership))) {
      return compilation_error("003011",
                               "OWNERSHIP cannot be revoked; transfer it with GRANT OWNERSHIP.");
    }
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
    std::erase_if(account.grants, [&](const FakeAccount::Grant& g) {
      return grant_on(g, statement.kind, statement.name) &&
             (g.privilege == kOwnership || revoke_current);
    });
    account.grants.push_back(
        grant_row(std::string(kOwnership), statement.kind, statement.name, grantee));
    return std::nullopt;
  }
  for (const auto& privilege : privileges) {
    if (std::none_of(account.grants.begin(), account.grants.end(),
                     [&](const FakeAccount::Grant& g) { return held(g, privilege); })) {
      account.grants.push_back(grant_row(privilege, statement.kind, statement.name, grantee));
    }
  }
  return std::nullopt;
}

std::optional<SqlError> apply(FakeAccount& account, const FuturePrivileges& statement,
                              const ApplyOptions& options) {
  // Future objects of a schema are tables and views; a database also has future schemas.
  ObjectKind kind;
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
  if (auto error = check_object(account, statement.container, statement.container_name, options)) {
    return error;
  }
  if (auto error = check_privilege_grantee(account, statement.grantee, options)) return error;
  auto named = named_privileges(statement.privileges, kind);
  if (auto* error = std::get_if<SqlError>(&named)) return *error;
  const auto& privileges = std::get<std::set<std::string>>(named);
  const std::string database = statement.container_name[0];
  const std::string schema =
      statement.container == ObjectKind::Schema ? statement.container_name[1] : "";
  const std::string grant_on = keyword(kind);
  auto in_scope = [&](const FakeAccount::FutureGrant& f) {
    return f.database == database && f.schema == schema && f.grant_on == grant_on;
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
  if (privileges.contains(std::string(kOwnership))) {
    std::erase_if(account.future_grants, [&](const FakeAccount::FutureGrant& f) {
      return in_scope(f) && f.privilege == kOwnership;
    });
  }
  for (const auto& privilege : privileges) {
    if (std::none_of(account.future_grants.begin(), account.future_grants.end(),
                     [&](const FakeAccount::FutureGrant& f) { return held(f, privilege); })) {
      account.future_grants.push_back(
          {database, schema, listed_privilege(privilege), grant_on, statement.grantee.name});
    }
  }
  return std::nullopt;
}

}  // namespace

bool starts_as_change_statement(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])) != 0) ++i;
  std::size_t end = i;
  while (end < text.size() && word_char(text[end])) ++end;
  const std::string first = upper(text.substr(i, end - i));
  return first == "GRANT" || first == "REVOKE" || first == "CREATE" || first == "DROP" ||
         first == "ALTER";
}

std::variant<ChangeStatement, SqlError> parse_change_statement(std::string_view text) {
  auto tokens = tokenize(text);
  if (auto* error = std::get_if<SqlError>(&tokens)) return *error;
  try {
    return Parser(std::get<std::vector<Token>>(std::move(tokens))).statement();
  } catch (const ParseFailure& failure) {
    return failure.error;
  }
}

std::optional<SqlError> apply_change(FakeAccount& account, const ChangeStatement& statement,
                                     const ApplyOptions& options) {
  // Each statement makes all its checks before its first change.
  return std::visit([&](const auto& s) { return apply(account, s, options); }, statement);
}

std::string display_identifier(std::string_view name) {
  const bool plain =
      !name.empty() && (std::isupper(static_cast<unsigned char>(name[0])) != 0 || name[0] == '_') &&
      std::all_of(name.begin(), name.end(), [](char c) {
        return std::isupper(static_cast<unsigned char>(c)) != 0 ||
               std::isdigit(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '$';
      });
  if (plain) return std::string(name);
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

std::string listed_privilege(std::string_view privilege) {
  return privilege == "REFERENCE_USAGE" ? std::string("REFERENCE USAGE") : std::string(privilege);
}

}  // namespace corbel::test::fake_sql
