/*
 * Splits a table's display name into parts by letting the SELECT reader parse it, so dots inside a
 * quoted part do not split it. The bracket form has to be rewritten first, because that reader
 * takes square brackets for arrays. Names that do not parse come back as an error text, not as a
 * SqlParseError.
 */
#include "tableau/model/table_name.hpp"

#include "common/text/unicode_case.hpp"
#include "core/model/doubled_quotes.hpp"

namespace corbel::tableau::model {

namespace {

// "[A].[B]" -> "\"A\".\"B\""; a name without "].[" stays as it is, brackets included.
std::string rewrite_bracket_form(std::string_view full_name) {
  constexpr std::string_view separator = "].[";
  if (full_name.find(separator) == std::string_view::npos) return std::string(full_name);
  std::string out;
  std::size_t start = 0;
  bool first = true;
  while (true) {
    const std::size_t end = full_name.find(separator, start);
    std::string_view piece = full_name.substr(
        start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // The separator already took the inner brackets: "[A].[B]" is cut into "[A" and "B]", so one
    // outer bracket is left on each.
    if (piece.starts_with('[')) piece.remove_prefix(1);
    if (!piece.empty() && piece.ends_with(']')) piece.remove_suffix(1);
    if (!first) out += '.';
    first = false;
    out += '"';
    // Doubling keeps a quote inside the name from ending the identifier; the tokenizer turns the
    // pair back into one.
    out += core::model::cual::double_quotes(piece);
    out += '"';
    if (end == std::string_view::npos) break;
    start = end + separator.size();
  }
  return out;
}

}  // namespace

CleanedTableName clean_table_name(std::string_view full_name) {
  const std::string name = rewrite_bracket_form(full_name);
  SelectStatement statement;
  try {
    statement = read_select_statement("SELECT " + name + " from table_1;");
  } catch (const SqlParseError&) {
    return {"unable to parse identifier name for " + name};
  }
  // An empty name gets here: the statement then has nothing between SELECT and "from".
  if (statement.items.empty()) return {std::string("didn't find identifer")};
  const SelectItem& item = statement.items.front();
  switch (item.kind) {
    case SelectItemKind::Identifiers:
      return {quote_identifier_parts(item.identifiers)};
    case SelectItemKind::OtherExpression:
      return {std::string("expected compound identifier")};
    default:
      return {std::string("unreadable table name")};
  }
}

std::vector<std::string> quote_identifier_parts(const std::vector<SqlIdentifier>& identifiers) {
  std::vector<std::string> out;
  out.reserve(identifiers.size());
  for (const auto& identifier : identifiers) {
    // For example, sales."Orders" gives SALES and Orders.
    const std::string text =
        identifier.quoted ? identifier.text : corbel::text::unicode_uppercase(identifier.text);
    out.push_back(core::model::cual::double_quotes(text));
  }
  return out;
}

}  // namespace corbel::tableau::model
