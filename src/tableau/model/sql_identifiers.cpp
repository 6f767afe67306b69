/*
 * Classifies the items of a SELECT statement without building an expression tree. tokenize() cuts
 * the whole text into tokens first, and Parser then walks them by recursive descent with a single
 * cursor, at_. The expression methods return nothing: they only move the cursor past valid input
 * or throw SqlParseError, and item() decides the kind from what it passed. Only a plain identifier
 * chain keeps its parts.
 */
#include "tableau/model/sql_identifiers.hpp"

#include <cstddef>

#include "common/text/ascii.hpp"

namespace corbel::tableau::model {

namespace {

enum class TokenKind { Word, QuotedIdentifier, Number, String, Symbol, End };

struct Token {
  TokenKind kind = TokenKind::End;
  std::string text;  // the word, the identifier's text, the symbol
};

bool word_start(unsigned char c) {
  // Bytes from 0x80 up count as letters, so UTF-8 names stay whole. The parameter must be unsigned
  // for this test to work, which is why callers cast.
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80;
}
bool word_part(unsigned char c) { return word_start(c) || (c >= '0' && c <= '9') || c == '$'; }
bool digit(unsigned char c) { return c >= '0' && c <= '9'; }

std::vector<Token> tokenize(std::string_view sql) {
  std::vector<Token> tokens;
  std::size_t i = 0;
  while (i < sql.size()) {
    const auto c = static_cast<unsigned char>(sql[i]);
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      ++i;
      continue;
    }
    if (word_start(c)) {
      const std::size_t start = i;
      while (i < sql.size() && word_part(static_cast<unsigned char>(sql[i]))) ++i;
      tokens.push_back({TokenKind::Word, std::string(sql.substr(start, i - start))});
      continue;
    }
    // A name cannot start with a digit: "2024_x" gives the number 2024 and then the word _x, which
    // item() reads as an alias.
    if (digit(c)) {
      const std::size_t start = i;
      while (i < sql.size() && (digit(static_cast<unsigned char>(sql[i])) || sql[i] == '.')) ++i;
      tokens.push_back({TokenKind::Number, std::string(sql.substr(start, i - start))});
      continue;
    }
    if (c == '"' || c == '\'') {
      const char quote = sql[i++];
      std::string text;
      bool closed = false;
      while (i < sql.size()) {
        // A doubled quote stands for one quote character and does not close the text: "a""b"
        // yields a"b. The lookahead has to come before the closing case, or the text would end at
        // the first of the pair.
        if (sql[i] == quote) {
          if (i + 1 < sql.size() && sql[i + 1] == quote) {
            text.push_back(quote);
            i += 2;
            continue;
          }
          ++i;
          closed = true;
          break;
        }
        text.push_back(sql[i++]);
      }
      if (!closed) throw SqlParseError("unterminated quoted text");
      tokens.push_back(
          {quote == '"' ? TokenKind::QuotedIdentifier : TokenKind::String, std::move(text)});
      continue;
    }
    // Tested before the single symbols, because a lone "|" is not among them and is rejected
    // below.
    if (c == '|' && i + 1 < sql.size() && sql[i + 1] == '|') {
      tokens.push_back({TokenKind::Symbol, "||"});
      i += 2;
      continue;
    }
    static constexpr std::string_view kSymbols = ".,*();+-/%=<>[]";
    if (kSymbols.find(static_cast<char>(c)) == std::string_view::npos) {
      throw SqlParseError(std::string("unexpected character ") + static_cast<char>(c));
    }
    tokens.push_back({TokenKind::Symbol, std::string(1, static_cast<char>(c))});
    ++i;
  }
  // The closing End token lets peek() answer at or past the end of input without a separate check,
  // and it keeps the token list non-empty.
  tokens.push_back({TokenKind::End, {}});
  return tokens;
}

// Words that end an expression or a select item instead of naming something.
bool reserved(const Token& t) {
  // A quoted identifier is never reserved, so "from" in double quotes can name a table or column.
  if (t.kind != TokenKind::Word) return false;
  for (std::string_view word : {"SELECT", "FROM", "AS", "WHERE", "AND", "OR", "NOT"}) {
    if (text::equals_ignore_ascii_case(t.text, word)) return true;
  }
  return false;
}

class Parser {
 public:
  explicit Parser(std::vector<Token> tokens) : tokens_(std::move(tokens)) {}

  SelectStatement statement() {
    expect_word("SELECT");
    SelectStatement out;
    // A list with nothing before FROM is accepted and leaves `items` empty; the caller has to
    // handle that case.
    if (!is_word("FROM")) {
      out.items.push_back(item());
      while (is_symbol(",")) {
        ++at_;
        out.items.push_back(item());
      }
    }
    expect_word("FROM");
    // The table name is checked for form and then dropped. An alias after it is not read, so it
    // ends in the "text after the statement" error.
    chain();  // the table
    if (is_symbol(";")) ++at_;
    if (peek().kind != TokenKind::End) throw SqlParseError("text after the statement");
    return out;
  }

 private:
  const Token& peek(std::size_t ahead = 0) const {
    const std::size_t i = at_ + ahead;
    // Looking past the end gives the End token again, so lookahead needs no bounds check by the
    // caller.
    return i < tokens_.size() ? tokens_[i] : tokens_.back();
  }
  bool is_symbol(std::string_view s, std::size_t ahead = 0) const {
    return peek(ahead).kind == TokenKind::Symbol && peek(ahead).text == s;
  }
  bool is_word(std::string_view w) const {
    return peek().kind == TokenKind::Word && text::equals_ignore_ascii_case(peek().text, w);
  }
  void expect_word(std::string_view w) {
    if (!is_word(w)) throw SqlParseError("expected " + std::string(w));
    ++at_;
  }
  void expect_symbol(std::string_view s) {
    if (!is_symbol(s)) throw SqlParseError("expected " + std::string(s));
    ++at_;
  }
  bool identifier_next() const {
    return peek().kind == TokenKind::QuotedIdentifier ||
           (peek().kind == TokenKind::Word && !reserved(peek()));
  }
  SqlIdentifier identifier() {
    const Token& t = peek();
    if (t.kind == TokenKind::QuotedIdentifier) {
      ++at_;
      return {t.text, true};
    }
    // After a dot any word names a part, reserved or not.
    if (t.kind == TokenKind::Word) {
      ++at_;
      return {t.text, false};
    }
    throw SqlParseError("expected an identifier");
  }
  // identifier ("." identifier)*, stopping before ". *".
  std::vector<SqlIdentifier> chain() {
    if (!identifier_next()) throw SqlParseError("expected an identifier");
    std::vector<SqlIdentifier> parts{identifier()};
    // The second condition leaves the dot of "a.*" unread, so that item() can recognise the
    // qualified wildcard.
    while (is_symbol(".") && !is_symbol("*", 1)) {
      ++at_;
      parts.push_back(identifier());
    }
    return parts;
  }

  SelectItem item() {
    if (is_symbol("*")) {
      ++at_;
      return {SelectItemKind::Wildcard, {}};
    }
    SelectItem out;
    bool plain_chain = false;
    if (identifier_next()) {
      // The chain is read on trial. For "a + b" or "f(x)" the token after it does not end the
      // expression, so the cursor goes back to `start` and expression() reads the item again from
      // its first token.
      const std::size_t start = at_;
      auto parts = chain();
      if (is_symbol(".") && is_symbol("*", 1)) {
        at_ += 2;
        return {SelectItemKind::QualifiedWildcard, {}};
      }
      if (ends_expression()) {
        out = {SelectItemKind::Identifiers, std::move(parts)};
        plain_chain = true;
      } else {
        at_ = start;
      }
    }
    if (!plain_chain) {
      expression();
      out = {SelectItemKind::OtherExpression, {}};
    }
    // AS is a reserved word, so identifier_next() would not accept it; it needs its own test
    // before the alias without AS.
    if (is_word("AS")) {
      ++at_;
      identifier();
      return {SelectItemKind::Aliased, {}};
    }
    // Two names in a row mean an alias: "my table" is `my` aliased as `table`, not one name with a
    // space.
    if (identifier_next()) {
      identifier();
      return {SelectItemKind::Aliased, {}};
    }
    return out;
  }

  // Whether nothing more of an expression follows: a binary operator or a call would.
  bool ends_expression() const {
    const Token& t = peek();
    if (t.kind == TokenKind::End) return true;
    if (t.kind == TokenKind::Symbol) return t.text == "," || t.text == ";" || t.text == ")";
    return t.kind == TokenKind::Word || t.kind == TokenKind::QuotedIdentifier;
  }

  static bool binary_operator(const Token& t) {
    if (t.kind == TokenKind::Symbol) {
      for (std::string_view op : {"+", "-", "*", "/", "%", "=", "<", ">", "||"}) {
        if (t.text == op) return true;
      }
      return false;
    }
    return t.kind == TokenKind::Word && (text::equals_ignore_ascii_case(t.text, "AND") ||
                                         text::equals_ignore_ascii_case(t.text, "OR"));
  }

  void expression() {
    unary();
    // Operators are taken left to right without precedence, since only the extent of the
    // expression matters, not its value.
    while (binary_operator(peek())) {
      ++at_;
      unary();
    }
  }

  void unary() {
    if (is_symbol("-") || is_symbol("+") || is_word("NOT")) {
      ++at_;
      unary();
      return;
    }
    primary();
  }

  void primary() {
    const Token& t = peek();
    if (t.kind == TokenKind::Number || t.kind == TokenKind::String) {
      ++at_;
      return;
    }
    if (is_symbol("(")) {
      ++at_;
      expression();
      expect_symbol(")");
      return;
    }
    // Square brackets open an array here, so a lone "[orders]" is an OtherExpression and not an
    // identifier.
    if (is_symbol("[")) {
      ++at_;
      expression_list("]");
      return;
    }
    chain();
    if (is_symbol("(")) {
      ++at_;
      expression_list(")");
    }
  }

  // Expressions separated by commas, possibly none, then `close`.
  void expression_list(std::string_view close) {
    // An immediate closing symbol is allowed, as in "f()".
    if (!is_symbol(close)) {
      expression();
      while (is_symbol(",")) {
        ++at_;
        expression();
      }
    }
    expect_symbol(close);
  }

  // Not changed after construction, so references from peek() stay valid while at_ moves on.
  std::vector<Token> tokens_;
  std::size_t at_ = 0;
};

}  // namespace

SelectStatement read_select_statement(std::string_view sql) {
  return Parser(tokenize(sql)).statement();
}

}  // namespace corbel::tableau::model
