/*
 * Checks, from tables of inputs, how a dotted table name is split into parts and which inputs are
 * refused. A part in brackets or double quotes keeps its case, while a plain part is upper-cased.
 * The last test hands ready-made parts to the quoting step, with no parsing.
 */
#include "tableau/model/table_name.hpp"

#include <gtest/gtest.h>

namespace corbel::tableau::model {
namespace {

using Parts = std::vector<std::string>;

TEST(CleanTableName, NamesAndTheirParts) {
  struct Case {
    const char* full_name;
    // Expected after case folding and quote doubling: [A"B].[T] gives A""B and T, with no quotes
    // put around them.
    Parts parts;
  } cases[] = {
      {"[SALES].[ORDERS]", {"SALES", "ORDERS"}},
      {"[Sales].[Orders]", {"Sales", "Orders"}},
      {"[DB].[SALES].[ORDERS]", {"DB", "SALES", "ORDERS"}},
      {"sales.orders", {"SALES", "ORDERS"}},
      {"orders", {"ORDERS"}},
      {"[SALES].[MY-ORDERS]", {"SALES", "MY-ORDERS"}},
      {"[A\"B].[T]", {"A\"\"B", "T"}},
      {"a.b.c.d", {"A", "B", "C", "D"}},
      {"\"Mixed\".plain", {"Mixed", "PLAIN"}},
      {"straße.t", {"STRASSE", "T"}},
      {"[SALES].[My Orders]", {"SALES", "My Orders"}},
      {"[].[T]", {"", "T"}},
      {"s.order", {"S", "ORDER"}},
      {"  s . t  ", {"S", "T"}},
  };
  for (const auto& c : cases) {
    const auto cleaned = clean_table_name(c.full_name);
    // A refused name ends the test here, so parts() is read only after ok() held.
    ASSERT_TRUE(cleaned.ok()) << c.full_name << ": " << cleaned.error();
    EXPECT_EQ(cleaned.parts(), c.parts) << c.full_name;
  }
}

TEST(CleanTableName, Failures) {
  struct Case {
    const char* full_name;
    // Compared as a whole. A lone [ORDERS] is refused although plain orders passes above, and the
    // "unable to parse" messages repeat the full input.
    const char* error;
  } cases[] = {
      {"SALES.MY-ORDERS", "expected compound identifier"},
      {"[ORDERS]", "expected compound identifier"},
      {"42", "expected compound identifier"},
      {"f(x)", "expected compound identifier"},
      {"'text'", "expected compound identifier"},
      {"*", "unreadable table name"},
      {"s.*", "unreadable table name"},
      {"x AS y", "unreadable table name"},
      {"my orders", "unreadable table name"},
      {"", "didn't find identifer"},
      {"\"open", "unable to parse identifier name for \"open"},
      {"[ORDERS", "unable to parse identifier name for [ORDERS"},
      {"a.", "unable to parse identifier name for a."},
      {"x from y; drop table z", "unable to parse identifier name for x from y; drop table z"},
      {"#t", "unable to parse identifier name for #t"},
  };
  for (const auto& c : cases) {
    const auto cleaned = clean_table_name(c.full_name);
    ASSERT_FALSE(cleaned.ok()) << c.full_name;
    EXPECT_EQ(cleaned.error(), c.error) << c.full_name;
  }
}

TEST(QuoteIdentifierParts, UpperCasesUnquotedAndDoublesQuotes) {
  // The flag marks a part as quoted: Keep holds its case, while the unquoted ß grows into the two
  // letters SS.
  EXPECT_EQ(quote_identifier_parts({{"a\"b", true}, {"ß", false}, {"Keep", true}}),
            (Parts{"a\"\"b", "SS", "Keep"}));
}

}  // namespace
}  // namespace corbel::tableau::model
