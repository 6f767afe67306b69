// The reader of the change statements: tokens, the grammar of snowflake_fake_sql.hpp, and the
// platform's syntax and compilation errors.

#include "fakes/snowflake_fake_sql.hpp"

#include <cctype>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "common/text/ascii.hpp"

namespace corbel::test::fake_sql {

namespace {

// ---- tokens -----------------------------------------------------------------------------------

struct Token {
  enum class Kind { Word, Quoted, Symbol, End } kind = Kind::End;
  std::string text;  // a word upper-cased, a quoted identifier unquoted, a symbol as written
  std::string written;
  std::size_t position = 0;
};

bool word_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '$';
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
      out.push_back(
          {Token::Kind::Word, corbel::text::ascii_uppercase(written), std::string(written), start});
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

}  // namespace

SqlError syntax_error(std::size_t position, std::string_view unexpected) {
  return {"001003", "42000",
          "SQL compilation error:\nsyntax error line 1 at position " + std::to_string(position) +
              " unexpected '" + std::string(unexpected) + "'."};
}

SqlError compilation_error(std::string code, std::string detail) {
  std::string sql_state = code == "002003" ? "02000" : "42601";
  return {std::move(code), std::move(sql_state), "SQL compilation error:\n" + std::move(detail)};
}

bool starts_as_change_statement(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])) != 0) ++i;
  std::size_t end = i;
  while (end < text.size() && word_char(text[end])) ++end;
  const std::string first = corbel::text::ascii_uppercase(text.substr(i, end - i));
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

}  // namespace corbel::test::fake_sql
