#pragma once
// A small reader of one-line SELECT statements, enough to tell whether the first select item is
// an identifier or a dotted chain of identifiers, under the generic SQL rules: only the double
// quote delimits an identifier (square brackets do not), a doubled double quote inside one stands
// for one double quote, identifiers keep the case they are written in, and a.b.c is one chain of
// three parts.
//
//   auto select = read_select_statement("SELECT \"Sales\".orders from table_1;");
//   // select.first_item.kind == SelectItemKind::Identifiers, two identifiers
//
// Anything else the statement could hold (numbers, strings, operators, calls, array brackets,
// aliases, wildcards) is read only far enough to say what kind of item it is.

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace corbel::tableau::model {

struct SqlIdentifier {
  std::string text;     // as written, without the quotes and with doubled quotes made one
  bool quoted = false;  // written in double quotes
  bool operator==(const SqlIdentifier&) const = default;
};

enum class SelectItemKind {
  Identifiers,        // an identifier or a dotted chain of them, without alias
  OtherExpression,    // any other expression without alias
  Aliased,            // an expression with an alias (with or without AS)
  Wildcard,           // *
  QualifiedWildcard,  // a.*
};

struct SelectItem {
  SelectItemKind kind = SelectItemKind::OtherExpression;
  std::vector<SqlIdentifier> identifiers;  // for Identifiers
};

struct SelectStatement {
  // Empty when the select list holds no item.
  std::vector<SelectItem> items;
};

// The statement is not SQL this reader accepts (an unterminated quote, a stray character, an
// item or clause out of place, text after the statement).
class SqlParseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads "SELECT <items> FROM <table>" with an optional ";" at the end. Throws SqlParseError.
SelectStatement read_select_statement(std::string_view sql);

}  // namespace corbel::tableau::model
