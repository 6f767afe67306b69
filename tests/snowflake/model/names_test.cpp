/*
 * Checks how names become cuals, quoted SQL identifiers and include patterns, and that these forms
 * agree. The same name can arrive as a listed row, a grant row, a dotted chain or an include
 * entry, and the cual tests expect one text whichever way it came. GrantTarget::from_cual then
 * leads back from a cual to the quoted SQL name. Include filtering has two stages: expand_include
 * turns entries into patterns, and is_included or the filter functions match lists of names
 * against them. The tests share only constants and small stateless helpers, so they can run in any
 * order.
 */
#include "snowflake/model/names.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/error.hpp"
#include "core/model/cual.hpp"
#include "snowflake/model/include_filter.hpp"

namespace corbel::snowflake::model {
namespace {

// Already in the lower-case form that cual_account returns, so the cual builders can take it
// directly in place of a computed account.
constexpr const char* kHost = "myacct.snowflakecomputing.com";

TEST(CualAccount, EachAccountGivesItsOwnLowerCaseHost) {
  EXPECT_EQ(cual_account("MyAcct"), kHost);
  // Dots and dashes in the account pass through; only the letter case changes before the domain is
  // appended.
  EXPECT_EQ(cual_account("XY12345.eu-west-1"), "xy12345.eu-west-1.snowflakecomputing.com");
  // No value is kept between calls: a second account does not change the first one's host.
  EXPECT_EQ(cual_account("Other"), "other.snowflakecomputing.com");
  EXPECT_EQ(cual_account("MyAcct"), kHost);
  EXPECT_EQ(cual_text_for_database(cual_account("Other"), {"SALES"}),
            "snowflake://other.snowflakecomputing.com/SALES?type=DATABASE");
  EXPECT_EQ(cual_text_for_database(cual_account("MyAcct"), {"SALES"}),
            std::string("snowflake://") + kHost + "/SALES?type=DATABASE");
}

TEST(CleanIdentifier, RulesApplyInOrder) {
  struct Case {
    std::string in;
    bool upper;
    std::string out;
  };
  // The cases fit three rules tried in turn. A run of three quotes becomes two and the outer
  // quotes then stay, so """A""" gives ""A"". Otherwise a leading quote is removed, along with a
  // closing one if present, and the letter case is kept even when upper is set. Otherwise the name
  // is upper-cased on request. The last case, a"b", does not start with a quote, so it takes the
  // third rule and keeps its trailing quote.
  const std::vector<Case> cases = {
      {"\"\"\"A\"\"\"", false, "\"\"A\"\""},
      {"\"\"\"A\"\"\"", true, "\"\"A\"\""},
      {"\"\"\"\"", false, "\"\"\""},  // four quotes: one run of three replaced
      {"\"my role\"", true, "my role"},
      {"\"", false, ""},
      {"\"\"", true, ""},
      {"\"abc", false, "abc"},
      {"abc", true, "ABC"},
      {"abc", false, "abc"},
      {"straße", true, "STRASSE"},
      {"", true, ""},
      {"a\"b\"", true, "A\"B\""},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_identifier(c.in, c.upper), c.out) << c.in;
}

TEST(Quoting, DoubleQuotesAreDoubled) {
  EXPECT_EQ(escape_double_quotes("plain"), "plain");
  // Each quote is doubled on its own, even when two already stand together: the pair at the end
  // becomes four.
  EXPECT_EQ(escape_double_quotes("a\"b\"\""), "a\"\"b\"\"\"\"");
  // Of the three quotes at the end, two are the doubled inner quote and the last one closes the
  // identifier.
  EXPECT_EQ(quote_identifier("my \"x\""), "\"my \"\"x\"\"\"");
  // A cual keeps the platform's name: its double quotes are doubled inside SQL only.
  EXPECT_EQ(cual_segment("my \"x\""), "my%20%22x%22");
  // Non-ASCII letters are encoded byte by byte in UTF-8, so é gives two escapes. The slash must be
  // encoded as well, or it would split the name into two path segments.
  EXPECT_EQ(cual_segment("A.B-_~é/?"), "A.B-_~%C3%A9%2F%3F");
}

TEST(Quoting, CualSegmentGivesTheQuotedIdentifierOfAQuoteName) {
  // A database named my"db is written as it is named, then encoded.
  std::string segment = cual_segment("my\"db");
  EXPECT_EQ(segment, "my%22db");
  core::model::cual::Cual cual("snowflake://acct/" + segment + "?type=DATABASE");
  // Parsing decodes the segment, so path() holds the bare name with a single quote.
  EXPECT_EQ(cual.path(), std::vector<std::string>{"my\"db"});
  // Decoding comes before quoting: my%22db becomes my"db, whose quote is then doubled and the
  // whole wrapped. In the other order the quote would still be hidden as %22 when quotes are
  // doubled.
  EXPECT_EQ(TEST_quote_cual_segment(segment), "\"my\"\"db\"");
  EXPECT_EQ(TEST_quote_cual_segment("PLAIN"), "\"PLAIN\"");
  EXPECT_EQ(TEST_quote_cual_segment("a%2Fb%20c"), "\"a/b c\"");
  // An empty segment gives an empty quoted identifier, not an error.
  EXPECT_EQ(TEST_quote_cual_segment(""), "\"\"");
}

TEST(Quoting, CualSegmentNeverLetsALoneQuoteEndTheIdentifier) {
  // A segment that did not come from the builders cannot close the identifier early.
  EXPECT_EQ(TEST_quote_cual_segment("x%22%3B%20DROP%20ROLE%20r%3B%20--"),
            "\"x\"\"; DROP ROLE r; --\"");
  // Three encoded quotes become six when doubled, and the wrapping pair makes eight.
  EXPECT_EQ(TEST_quote_cual_segment("%22%22%22"), "\"\"\"\"\"\"\"\"");
  EXPECT_EQ(TEST_quote_cual_segment("end%22"), "\"end\"\"\"");
}

TEST(Cuals, RowCualsUseTheCualAccountAndEncodedSegments) {
  EXPECT_EQ(cual_text_for_database(kHost, {"SALES"}),
            std::string("snowflake://") + kHost + "/SALES?type=DATABASE");
  // The row lists its own name first and the database last, while the cual path runs from the
  // database down. Here {"A.B", "DB"} becomes /DB/A.B, and the dot stays because it does not
  // separate path segments.
  EXPECT_EQ(cual_text_for_schema(kHost, {"A.B", "DB"}),
            std::string("snowflake://") + kHost + "/DB/A.B?type=SCHEMA");
  EXPECT_EQ(cual_text_for_object(kHost, {"my \"x\"", "S", "DB", ObjectKind::Table}),
            std::string("snowflake://") + kHost + "/DB/S/my%20%22x%22?type=TABLE");
  EXPECT_EQ(cual_text_for_object(kHost, {"V", "S", "DB", ObjectKind::View}),
            std::string("snowflake://") + kHost + "/DB/S/V?type=VIEW");
  const auto cual = cual_for_object(kHost, {"my \"x\"", "S", "DB", ObjectKind::Table});
  EXPECT_EQ(cual.prefix(), std::string("snowflake://") + kHost);
  EXPECT_EQ(cual.path(), (std::vector<std::string>{"DB", "S", "my \"x\""}));
}

TEST(Cuals, GrantCualsChooseTheFormByKind) {
  const std::string base = std::string("snowflake://") + kHost;
  EXPECT_EQ(cual_text_for_grant(kHost, "T", "D", "S", "TABLE"), base + "/D/S/T?type=TABLE");
  EXPECT_EQ(cual_text_for_grant(kHost, "V", "D", "S", "VIEW"), base + "/D/S/V?type=VIEW");
  // The granted name is the schema itself here, so the schema argument is not used. For DATABASE,
  // in the next check, neither the database nor the schema argument is.
  EXPECT_EQ(cual_text_for_grant(kHost, "S2", "D", "ignored", "SCHEMA"), base + "/D/S2?type=SCHEMA");
  EXPECT_EQ(cual_text_for_grant(kHost, "D2", "x", "y", "DATABASE"), base + "/D2?type=DATABASE");
  try {
    // The kind is compared with its letter case, so "table" is refused although "TABLE" is
    // accepted.
    cual_text_for_grant(kHost, "N", "D", "S", "table");
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "Unable to build cual for: db: D, schema: \"S\", name: N, type: table");
  }
}

TEST(Cuals, DottedNamesAreCleanedAndCountedByParts) {
  const std::string base = std::string("snowflake://") + kHost;
  // The number of parts decides the type for one and two parts; the kind passed in counts only
  // from three parts on. That is why "TABLE" gives a database cual here.
  EXPECT_EQ(cual_text_for_dotted_name(kHost, "db", "TABLE"), base + "/DB?type=DATABASE");
  // The quoted part keeps its case and its space, while the bare part is upper-cased.
  EXPECT_EQ(cual_text_for_dotted_name(kHost, "\"my db\".public", "TABLE"),
            base + "/my%20db/PUBLIC?type=SCHEMA");
  EXPECT_EQ(cual_text_for_dotted_name(kHost, "DB.A.B", "TABLE"), base + "/DB/A/B?type=TABLE");
  // Parts after the third are dropped, so C does not appear in the cual.
  EXPECT_EQ(cual_text_for_dotted_name(kHost, "DB.A.B.C", "VIEW"), base + "/DB/A/B?type=VIEW");
  // Empty text counts as one empty name, which gives a database cual with an empty path.
  EXPECT_EQ(cual_text_for_dotted_name(kHost, "", "VIEW"), base + "/?type=DATABASE");
}

// A name as the platform prints it in a future grant's name: plain when it is an upper-case
// identifier, otherwise double-quoted with inner double quotes doubled.
std::string printed(const std::string& name) {
  // The check for empty is needed because all_of is true on an empty range; without it an empty
  // name would print as nothing instead of as a pair of quotes.
  const bool plain = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  });
  if (plain) return name;
  std::string out = "\"";
  for (const char c : name) {
    // Writes the extra quote before the character itself, so my "sch" prints as "my ""sch""".
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  return out + "\"";
}

// Every path that reads a name names the same asset as its listing does, whatever the name holds:
// dots, double quotes, mixed case, non-ASCII letters, a "<".
TEST(Cuals, EveryNameFormNamesTheListedAssetOnEveryPath) {
  // Nine names, each used as database and as schema, give 81 pairs. The lone quote, the bare dots
  // and the trailing dot are there to catch a reader that cuts at every dot or strips quotes from
  // the ends.
  const std::vector<std::string> names = {
      "SALES", "dot.db", "Mixed db.\xC3\xBC", "my \"sch\"", "\"", "a<b", "end.", "..", "x\"\".y"};
  for (const auto& database : names) {
    for (const auto& schema : names) {
      const std::string label = database + " / " + schema;
      const SnowflakeSchema listed_schema{schema, database};
      // For dot.db and SALES this is "dot.db".SALES, where only the dot outside the quotes
      // separates names.
      const std::string schema_chain = printed(database) + "." + printed(schema);
      EXPECT_EQ(identifier_chain_names(schema_chain), (std::vector<std::string>{database, schema}))
          << label;
      EXPECT_EQ(cual_text_for_dotted_name(kHost, schema_chain, "TABLE"),
                cual_text_for_schema(kHost, listed_schema))
          << label;
      EXPECT_EQ(cual_text_for_dotted_name(kHost, printed(database), "TABLE"),
                cual_text_for_database(kHost, {database}))
          << label;
      // A grant on a schema carries the schema as its name and the database beside it, so the
      // schema argument can be blank.
      EXPECT_EQ(cual_text_for_grant(kHost, schema, database, "", "SCHEMA"),
                cual_text_for_schema(kHost, listed_schema))
          << label;
      EXPECT_EQ(cual_text_for_grant(kHost, database, "", "", "DATABASE"),
                cual_text_for_database(kHost, {database}))
          << label;
      // The object name holds both a dot and quotes, so it is printed in quotes as "T.""1""" for
      // each pair.
      const SnowflakeObject object{"T.\"1\"", schema, database, ObjectKind::Table};
      EXPECT_EQ(cual_text_for_grant(kHost, object.name, database, schema, "TABLE"),
                cual_text_for_object(kHost, object))
          << label;
      EXPECT_EQ(
          cual_text_for_dotted_name(kHost, schema_chain + "." + printed(object.name), "TABLE"),
          cual_text_for_object(kHost, object))
          << label;
      // The cual reads back as the listed names.
      const core::model::cual::Cual cual(cual_text_for_schema(kHost, listed_schema));
      // Goes from the listed names to cual text, through the parser and on to SQL names, so a
      // mistake in either encoding or decoding shows up here.
      EXPECT_EQ(GrantTarget::from_cual(cual).name,
                quote_identifier(database) + "." + quote_identifier(schema))
          << label;
    }
  }
}

TEST(Cuals, IdentifierChainsReadAsThePlatformWritesThem) {
  using Names = std::vector<std::string>;
  EXPECT_EQ(identifier_chain_names("sales.public"), (Names{"SALES", "PUBLIC"}));
  EXPECT_EQ(identifier_chain_names("\"a.b\".\"c\"\"d\""), (Names{"a.b", "c\"d"}));
  // The first of the five quotes opens the name and the other four are two doubled pairs. That
  // leaves a name of two quotes that is never closed, which is accepted here.
  EXPECT_EQ(identifier_chain_names("\"\"\"\"\""), (Names{"\"\""}));
  // Neighbouring dots are not merged: the empty name keeps its place, so S stays the third part.
  EXPECT_EQ(identifier_chain_names("D..S"), (Names{"D", "", "S"}));
  // An unterminated quote runs to the end.
  EXPECT_EQ(identifier_chain_names("\"a.b"), (Names{"a.b"}));
}

TEST(GrantTargets, CualSegmentsBecomeQuotedObjectNames) {
  const auto table =
      GrantTarget::from_cual(cual_for_object(kHost, {"my \"x\"", "S", "DB", ObjectKind::Table}));
  EXPECT_EQ(table.kind, GrantTargetKind::Table);
  EXPECT_EQ(table.name, "\"DB\".\"S\".\"my \"\"x\"\"\"");
  const auto database = GrantTarget::from_cual(cual_for_database(kHost, {"SALES"}));
  EXPECT_EQ(database.kind, GrantTargetKind::Database);
  EXPECT_EQ(database.name, "\"SALES\"");
  EXPECT_EQ(GrantTarget::from_cual(cual_for_schema(kHost, {"S", "D"})).kind,
            GrantTargetKind::Schema);
  EXPECT_EQ(grant_target_keyword(GrantTargetKind::View), "VIEW");
  try {
    GrantTarget::from_cual(core::model::cual::Cual("snowflake://h/D?type=STAGE"));
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "illegal snowflake asset type: \"STAGE\"");
  }
  // With no type parameter there is no kind to choose, so this throws as well.
  EXPECT_THROW(GrantTarget::from_cual(core::model::cual::Cual("snowflake://h/D")), Error);
}

TEST(SnowflakeAssets, FullNamesJoinTheListedNames) {
  EXPECT_EQ((SnowflakeAsset{SnowflakeObject{"T", "S", "D", ObjectKind::View}}).full_name(),
            "D.S.T");
  // Names are joined bare, without quoting. The result A.X.S looks just like a three-part name, so
  // it cannot be split back into its parts.
  EXPECT_EQ((SnowflakeAsset{SnowflakeSchema{"S", "A.X"}}).full_name(), "A.X.S");
  EXPECT_EQ((SnowflakeAsset{SnowflakeDatabase{"D"}}).full_name(), "D");
}

// Without prefix, a list of names must equal the pattern. With it, the last name has to match only
// at its start and more names may follow, so {"DB", ""} with prefix means anything below DB.
IncludePattern pattern(std::vector<std::string> names, bool prefix = false) {
  return IncludePattern{.names = std::move(names), .prefix = prefix};
}

TEST(IncludeSet, EntriesAddEveryLeadingPart) {
  // The leading parts are added because a database or schema is matched by its own shorter list of
  // names. Without {"DB1"} and {"DB1", "S1"}, the parents of the wanted table would be filtered
  // out.
  EXPECT_EQ(expand_include({"DB1.S1.T1", "DB2.*"}),
            (IncludeSet{pattern({"DB1"}), pattern({"DB1", "S1"}), pattern({"DB1", "S1", "T1"}),
                        pattern({"DB2"}), pattern({"DB2", ""}, true)}));
  EXPECT_EQ(expand_include({"A..B"}),
            (IncludeSet{pattern({"A"}), pattern({"A", ""}), pattern({"A", "", "B"})}));
  // Repeats collapse because the result is a set; SALES is also the leading part of SALES.X and
  // still appears once.
  EXPECT_EQ(expand_include({"SALES", "SALES", "SALES.X"}),
            (IncludeSet{pattern({"SALES"}), pattern({"SALES", "X"})}));
  EXPECT_EQ(expand_include({"*"}), (IncludeSet{pattern({""}, true)}));
  // A "*" inside an entry is part of a name; a leading part that ends in one is a prefix.
  EXPECT_EQ(expand_include({"SA*.X"}), (IncludeSet{pattern({"SA"}, true), pattern({"SA*", "X"})}));
  // No entries give an empty set, which includes nothing. That differs from having no set at all,
  // which includes everything.
  EXPECT_TRUE(expand_include({}).empty());
}

TEST(IncludeSet, AQuotedNameMayHoldDotsQuotesAndStars) {
  EXPECT_EQ(expand_include({"\"a.b\".c"}), (IncludeSet{pattern({"a.b"}), pattern({"a.b", "c"})}));
  EXPECT_EQ(expand_include({"\"dot.db\".*"}),
            (IncludeSet{pattern({"dot.db"}), pattern({"dot.db", ""}, true)}));
  EXPECT_EQ(expand_include({"\"my \"\"db\"\"\".\"s.1\".\"T\""}),
            (IncludeSet{pattern({"my \"db\""}), pattern({"my \"db\"", "s.1"}),
                        pattern({"my \"db\"", "s.1", "T"})}));
  // Inside quotes a star is an ordinary character, so this pattern is exact and not a prefix.
  EXPECT_EQ(expand_include({"\"SA*\""}), (IncludeSet{pattern({"SA*"})}));
  // The quoted empty name is an exact empty name, unlike the empty prefix that a lone star gives.
  EXPECT_EQ(expand_include({"\"\".x"}), (IncludeSet{pattern({""}), pattern({"", "x"})}));
  // Only a name that starts with a quote is quoted.
  EXPECT_EQ(expand_include({"a\"b.c"}), (IncludeSet{pattern({"a\"b"}), pattern({"a\"b", "c"})}));

  struct Refused {
    const char* entry;
    const char* error;
  };
  // Two mistakes are refused: a quoted name that is never closed, and text between a closing quote
  // and the next dot. The message repeats the entry with its quotes escaped by backslashes.
  for (const Refused& c : {
           Refused{"\"dot.db",
                   "include entry \"\\\"dot.db\": the double quote that opens a name is not "
                   "closed; end the name with \""},
           Refused{"SALES.\"PUB",
                   "include entry \"SALES.\\\"PUB\": the double quote that opens "
                   "a name is not closed; end the name with \""},
           Refused{"\"a\"b.c",
                   "include entry \"\\\"a\\\"b.c\": a quoted name ends at its closing "
                   "quote; put a \".\" before the next name"},
           Refused{"\"a\"*",
                   "include entry \"\\\"a\\\"*\": a quoted name ends at its closing "
                   "quote; put a \".\" before the next name"},
       }) {
    try {
      // The valid entry in front shows that one bad entry refuses the whole list and that the
      // message names the bad one.
      expand_include({"OK", c.entry});
      // Records the failure without leaving the test, so the remaining entries are still tried.
      ADD_FAILURE() << "no error for " << c.entry;
    } catch (const Error& e) {
      EXPECT_STREQ(e.what(), c.error);
    }
  }
}

TEST(IncludeSet, NamesMatchExactlyOrByTrailingStarPrefix) {
  struct Case {
    std::optional<IncludeSet> set;
    std::vector<std::string> names;
    bool included;
  };
  // A list shorter than the pattern does not match, so {"DB", ""} with prefix leaves out DB
  // itself. This is why expand_include adds the plain {"DB"} pattern next to it.
  const std::vector<Case> cases = {
      {std::nullopt, {"ANY"}, true},
      {IncludeSet{}, {"ANY"}, false},
      {IncludeSet{pattern({""}, true)}, {"ANY", "THING"}, true},
      {IncludeSet{pattern({"DB", "S"})}, {"DB", "S"}, true},
      {IncludeSet{pattern({"DB", "S"})}, {"DB", "S", "T"}, false},
      {IncludeSet{pattern({"DB", ""}, true)}, {"DB", "S", "T"}, true},
      {IncludeSet{pattern({"DB", ""}, true)}, {"DB"}, false},
      {IncludeSet{pattern({"DB"}, true)}, {"DB2"}, true},
      {IncludeSet{pattern({"DB"}, true)}, {"DB2", "S"}, true},
      {IncludeSet{pattern({"LONGPREFIX"}, true)}, {"LONG"}, false},
      {IncludeSet{pattern({"sales"})}, {"SALES"}, false},
      {IncludeSet{pattern({"A*B"})}, {"AxB"}, false},
      {IncludeSet{pattern({"A*B"})}, {"A*B"}, true},
      {IncludeSet{pattern({""})}, {""}, true},
      {IncludeSet{pattern({"X"}), pattern({"DB", ""}, true)}, {"DB", "T"}, true},
      // Names are compared whole: a dot inside a name is no cut.
      {IncludeSet{pattern({"dot.db"})}, {"dot.db"}, true},
      {IncludeSet{pattern({"dot.db"})}, {"dot", "db"}, false},
      {IncludeSet{pattern({"dot", "db"})}, {"dot.db"}, false},
      {IncludeSet{pattern({"dot"}, true)}, {"dot.db", "S"}, true},
      {IncludeSet{pattern({"dot", "d"}, true)}, {"dot.db"}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_included(c.set, c.names), c.included) << ::testing::PrintToString(c.names);
  }
}

TEST(IncludeSet, AQuotedEntryKeepsTheDottedDatabaseAndItsSchemaOnly) {
  const std::optional<IncludeSet> include = expand_include({"\"dot.db\".PUBLIC"});
  // The two extra databases are near misses: dot would pass if the entry were cut at its inner
  // dot, and DOT.DB if letter case were ignored.
  std::vector<SnowflakeDatabase> databases = {{"dot.db"}, {"dot"}, {"DOT.DB"}};
  filter_included_databases(databases, include);
  EXPECT_EQ(databases, (std::vector<SnowflakeDatabase>{{"dot.db"}}));
  // The schema db.PUBLIC in dot joins to the same text as the wanted one, dot.db.PUBLIC. It is
  // dropped because names are compared one by one and not as joined text.
  std::vector<SnowflakeSchema> schemas = {
      {"PUBLIC", "dot.db"}, {"db.PUBLIC", "dot"}, {"OTHER", "dot.db"}, {"PUBLIC", "dot"}};
  filter_included_schemas(schemas, include);
  EXPECT_EQ(schemas, (std::vector<SnowflakeSchema>{{"PUBLIC", "dot.db"}}));
  std::vector<SnowflakeObject> objects = {{"T", "PUBLIC", "dot.db", ObjectKind::Table}};
  filter_included_objects(objects, include);
  // The entry stops at the schema, so it has no pattern that fits three names. Keeping the table
  // would take an entry such as "dot.db".PUBLIC.*.
  EXPECT_TRUE(objects.empty());
}

}  // namespace
}  // namespace corbel::snowflake::model
