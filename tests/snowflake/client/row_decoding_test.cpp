/*
 * Exercises the path from a SQL result body to typed records: a page of JSON is split into field
 * names and rows of text, and the names and rows are then paired to fill a record. The record
 * tests call the decoding templates directly with hand-written names and values, while the page
 * tests stop at plain text rows. Failures are checked at two levels, the fixed outer message and
 * the cause beneath it. Where faulty rows are tolerated, the tests also check what is reported
 * through a recording sink or a tally of row places.
 */
#include "snowflake/client/row_decoding.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "common/error.hpp"
#include "snowflake/events.hpp"
#include "support/recording_sink.hpp"

namespace corbel::snowflake::client {
namespace {

using model::FutureGrant;
using model::ObjectKind;
using model::RoleGrant;
using model::SnowflakeDatabase;
using model::SnowflakeObject;
using model::SnowflakeRole;
using model::SnowflakeSchema;
using model::SnowflakeUser;
using model::StandardGrant;
using nlohmann::json;
using Names = std::vector<std::string>;
using Row = std::vector<std::string>;

// Returns the link just below the outer error. An error without a cause yields an empty text, so a
// comparison with an expected cause fails cleanly instead of indexing past the end of the chain.
std::string cause_of(const Error& e) {
  const auto chain = error_chain(e);
  return chain.size() > 1 ? chain[1] : "";
}

TEST(DeserializeRow, EveryRecordReadsItsColumnsByName) {
  const Names user_names = {"created_on", "name",         "first_name", "last_name", "email",
                            "login_name", "display_name", "disabled",   "owner"};
  // `created_on` and `owner` have no member in the record, so their values "x" and "ADMIN" must
  // vanish without shifting the others. The text "true" becomes a bool.
  EXPECT_EQ(deserialize_row<SnowflakeUser>(
                user_names, "SHOW USERS",
                {"x", "JANE", "Jane", "Doe", "", "JDOE", "Jane D", "true", "ADMIN"}),
            (SnowflakeUser{"JANE", "Jane", "Doe", "", "JDOE", "Jane D", true}));
  // The record puts the object first and the grantee last, so the leading column value "R" ends up
  // as the final member. This would fail if values were assigned by position.
  EXPECT_EQ(deserialize_row<StandardGrant>({"GRANTEE_NAME", "NAME", "TABLE_CATALOG", "TABLE_SCHEMA",
                                            "PRIVILEGE", "GRANTED_ON", "GRANTED_TO"},
                                           "s", {"R", "T", "DB", "S", "SELECT", "TABLE", "ROLE"}),
            (StandardGrant{"T", "DB", "S", "SELECT", "TABLE", "R"}));
  // The braces in the previous check leave GRANTED_TO out, so this one reads the member itself,
  // with a value other than "ROLE".
  EXPECT_EQ(
      deserialize_row<StandardGrant>({"GRANTEE_NAME", "NAME", "TABLE_CATALOG", "TABLE_SCHEMA",
                                      "PRIVILEGE", "GRANTED_ON", "GRANTED_TO"},
                                     "s", {"R", "T", "DB", "S", "SELECT", "TABLE", "DATABASE_ROLE"})
          .GRANTED_TO,
      "DATABASE_ROLE");
  // Enclosing double quotes are stripped from the role name, and the space inside is kept.
  EXPECT_EQ(deserialize_row<RoleGrant>({"role", "granted_to", "grantee_name"}, "s",
                                       {"\"my role\"", "USER", "JANE"}),
            (RoleGrant{"my role", "USER", "JANE"}));
  EXPECT_EQ(deserialize_row<SnowflakeRole>({"name"}, "s", {"\"Quoted\""}), SnowflakeRole{"Quoted"});
  // An unquoted name is taken as it stands, without being folded to upper case.
  EXPECT_EQ(deserialize_row<SnowflakeRole>({"name"}, "s", {"lower"}), SnowflakeRole{"lower"});
  EXPECT_EQ(deserialize_row<SnowflakeSchema>({"database_name", "name"}, "s", {"DB", "S"}),
            (SnowflakeSchema{"S", "DB"}));
  // This row has no flag columns at all. Their absence is not a missing field; the kind alone
  // decides.
  EXPECT_EQ(deserialize_row<SnowflakeObject>({"name", "schema_name", "database_name", "kind"}, "s",
                                             {"V", "S", "DB", "VIEW"}),
            (SnowflakeObject{"V", "S", "DB", ObjectKind::View}));
  // Current accounts list dynamic and Iceberg tables as kind TABLE with a flag column; they are
  // not tables to grant on as such.
  struct Flagged {
    // These three texts fill the last three places of the row, after the fixed "T", "S", "DB", in
    // the order of `flagged_columns`.
    const char* kind;
    const char* dynamic;
    const char* iceberg;
    // For kind Other the fifth member carries the name of the kind; the Table and View cases leave
    // it at its default.
    SnowflakeObject expected;
  };
  const Names flagged_columns = {"name", "schema_name", "database_name",
                                 "kind", "is_dynamic",  "is_iceberg"};
  // The fourth case fixes the precedence: with both flags "Y" the dynamic flag wins, giving
  // "DYNAMIC TABLE".
  for (const auto& c : std::vector<Flagged>{
           {"TABLE", "N", "N", {"T", "S", "DB", ObjectKind::Table}},
           {"TABLE", "Y", "N", {"T", "S", "DB", ObjectKind::Other, "DYNAMIC TABLE"}},
           {"TABLE", "N", "Y", {"T", "S", "DB", ObjectKind::Other, "ICEBERG TABLE"}},
           {"TABLE", "Y", "Y", {"T", "S", "DB", ObjectKind::Other, "DYNAMIC TABLE"}},
           {"VIEW", "N", "N", {"T", "S", "DB", ObjectKind::View}},
       }) {
    EXPECT_EQ(deserialize_row<SnowflakeObject>(flagged_columns, "s",
                                               {"T", "S", "DB", c.kind, c.dynamic, c.iceberg}),
              c.expected)
        << c.kind << c.dynamic << c.iceberg;
  }
  // The kind column is not a closed set: any other kind (in any case) is kept by name.
  for (const char* other : {"DYNAMIC_TABLE", "MATERIALIZED_VIEW", "view", ""}) {
    // Kind matching is case-sensitive, so "view" becomes Other named "view", not View. An empty
    // kind is kept as Other with an empty name instead of failing the row.
    EXPECT_EQ(deserialize_row<SnowflakeObject>({"name", "schema_name", "database_name", "kind"},
                                               "s", {"T", "S", "DB", other}),
              (SnowflakeObject{"T", "S", "DB", ObjectKind::Other, other}))
        << other;
  }
}

TEST(DeserializeRow, ColumnOrderDuplicatesAndSurplusFollowTheNames) {
  // The members run name, privilege, grant target, grantee, whereas the columns below start with
  // the grantee and end with the privilege.
  const FutureGrant expected{"DB.S.<TABLE>", "SELECT", "TABLE", "R"};
  EXPECT_EQ(deserialize_row<FutureGrant>({"grantee_name", "name", "grant_on", "privilege"}, "s",
                                         {"R", "DB.S.<TABLE>", "TABLE", "SELECT"}),
            expected);
  // The later of two `name` columns wins.
  EXPECT_EQ(deserialize_row<SnowflakeDatabase>({"name", "name"}, "s", {"FIRST", "SECOND"}),
            SnowflakeDatabase{"SECOND"});
  // Surplus values are ignored; a shorter row drops the trailing names.
  EXPECT_EQ(deserialize_row<SnowflakeDatabase>({"name"}, "s", {"D", "extra", "more"}),
            SnowflakeDatabase{"D"});
  // `owner` gets no value here, which is harmless because the record does not need that column.
  EXPECT_EQ(deserialize_row<SnowflakeDatabase>({"name", "owner"}, "s", {"D"}),
            SnowflakeDatabase{"D"});
  // Thirty columns of which one is known.
  Names many;
  Row values;
  for (int i = 0; i < 30; ++i) {
    // Column 17 is called `name` and the rest c0, c1 and so on, so the value picked must be "v17".
    many.push_back(i == 17 ? "name" : "c" + std::to_string(i));
    values.push_back("v" + std::to_string(i));
  }
  EXPECT_EQ(deserialize_row<SnowflakeDatabase>(many, "s", values), SnowflakeDatabase{"v17"});
}

// The rows of a result pair their columns with the names once, yet a shorter row still drops the
// trailing names; a faulty row is left out, said once for the result, and a column the field
// names lack fails the whole result.
TEST(DeserializeRow, RowsOfAResultReadAsOneRowAtATime) {
  // The doubled `name` makes row length matter. {"A","B","o"} gives "B" from the later column, but
  // {"C"} reaches just the first one and gives "C". A column pairing worked out once for full rows
  // must therefore not be applied blindly to shorter ones.
  const Names names{"name", "name", "owner"};
  std::vector<Row> rows{{"A", "B", "o"}, {"C"}, {"D", "E"}, {"F", "G", "o", "extra"}};
  std::vector<SnowflakeDatabase> one_by_one;
  for (const auto& row : rows)
    one_by_one.push_back(deserialize_row<SnowflakeDatabase>(names, "s", row));
  EXPECT_EQ(one_by_one, (std::vector<SnowflakeDatabase>{{"B"}, {"C"}, {"E"}, {"G"}}));
  // The rows are moved away here, so the row-by-row reference has to be built first.
  EXPECT_EQ(deserialize_rows<SnowflakeDatabase>(names, "s", std::move(rows)), one_by_one);

  test::RecordingSink sink;
  // {"T"} and {"V"} end before `database_name`. They are dropped and the remaining rows keep their
  // order.
  EXPECT_EQ(deserialize_rows<SnowflakeSchema>({"name", "database_name"}, "s",
                                              {{"S", "D"}, {"T"}, {"U", "E"}, {"V"}}, sink),
            (std::vector<SnowflakeSchema>{{"S", "D"}, {"U", "E"}}));
  // Two faulty rows produce a single event. The example 2 matches {"T"}, the second row counting
  // from one.
  EXPECT_EQ(
      sink.events_of<events::Event>(),
      (std::vector<events::Event>{events::UnreadRowsSkipped{
          .statement = "s", .count = 2, .example = 2, .error = "missing field `database_name`"}}));

  test::RecordingSink whole;
  try {
    // Here the names themselves lack `database_name`, so no row could be decoded. That must throw
    // instead of skipping both rows and returning an empty list that looks like a valid answer.
    deserialize_rows<SnowflakeSchema>({"name"}, "s", {{"S"}, {"T"}}, whole);
    ADD_FAILURE() << "decoded";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "couldn't deserialize");
    EXPECT_EQ(cause_of(e), "missing field `database_name`");
  }
  // The failure is also reported once to the sink, with no skipped-rows event beside it. The cause
  // travels in the exception, and the event's error text stays empty.
  EXPECT_EQ(whole.events_of<events::Event>(),
            (std::vector<events::Event>{events::AnswerUndecodable{
                .part = events::AnswerUndecodable::Part::Records, .statement = "s", .error = {}}}));
}

TEST(DeserializeRow, FaultyRowsFailWithCouldNotDeserialize) {
  struct Case {
    const char* label;
    // A callable lets each case choose its own record type as template argument. The user cases
    // capture the column names by reference, so that list must outlive the table.
    std::function<void()> decode;
    const char* cause;
  };
  const Names user = {"name",       "first_name",   "last_name", "email",
                      "login_name", "display_name", "disabled"};
  const std::vector<Case> cases = {
      {"disabled empty (null)",
       [&] {
         // `parse_rows` turns nulls into empty texts, so this is what a null flag looks like here.
         // It is refused, not read as false.
         deserialize_row<SnowflakeUser>(user, "s", {"a", "", "", "", "", "", ""});
       },
       "unknown value for disabled field"},
      {"disabled upper case",
       [&] {
         deserialize_row<SnowflakeUser>(user, "s", {"a", "", "", "", "", "", "TRUE"});
       },
       "unknown value for disabled field"},
      {"missing column", [&] { deserialize_row<SnowflakeSchema>({"name"}, "s", {"S"}); },
       "missing field `database_name`"},
      {"column lost to a short row",
       [&] {
         // The column is listed but the row stops before it, which must give the same cause as a
         // column that was not listed.
         deserialize_row<SnowflakeSchema>({"name", "database_name"}, "s", {"S"});
       },
       "missing field `database_name`"},
      {"capitalised key", [&] { deserialize_row<SnowflakeDatabase>({"Name"}, "s", {"D"}); },
       "missing field `name`"},
      {"upper-case keys of grants only",
       [&] {
         // Future grants are read by lower-case column names and standard grants by upper-case
         // ones, with no case folding between them.
         deserialize_row<FutureGrant>({"NAME", "PRIVILEGE", "GRANT_ON", "GRANTEE_NAME"}, "s",
                                      {"a", "b", "c", "d"});
       },
       "missing field `name`"},
      {"kind empty, with a missing column",
       [&] {
         // The empty kind is acceptable by itself, so the cause has to be the absent
         // `schema_name`.
         deserialize_row<SnowflakeObject>({"name", "kind"}, "s", {"T", ""});
       },
       "missing field `schema_name`"},
  };
  for (const auto& c : cases) {
    try {
      c.decode();
      ADD_FAILURE() << c.label << ": decoded";
    } catch (const Error& e) {
      EXPECT_STREQ(e.what(), "couldn't deserialize") << c.label;
      EXPECT_EQ(cause_of(e), c.cause) << c.label;
    }
  }
}

TEST(ResultSetParts, FieldDescriptionsAcceptObjectsAndOneElementArrays) {
  // Descriptions without a name yield an empty text instead of being dropped, because each name
  // must stay at the index of its column's values.
  EXPECT_EQ(parse_field_names(json::parse(R"([{"name":"a","type":"text"},["b"],[],{"type":"x"}])")),
            (Names{"a", "b", "", ""}));
  EXPECT_EQ(parse_field_names(json::array()), Names{});
  // An absent name is tolerated, but one that is present must be a string: null and 3 both fail,
  // as does an array of two elements.
  for (const char* bad : {R"([{"name":null}])", R"([{"name":3}])", R"([["a","b"]])", R"([[1]])",
                          R"(["name"])", R"([7])", "null", R"({"name":"a"})"}) {
    EXPECT_THROW(parse_field_names(json::parse(bad)), Error) << bad;
  }
}

TEST(ResultSetParts, RowsAreListsOfTextsWithNullsMadeEmpty) {
  EXPECT_EQ(parse_rows(json::parse(R"([["a",null],[],["b"]])")),
            (std::vector<Row>{{"a", ""}, {}, {"b"}}));
  // Numbers and truth values are not converted to text; without a tally, one such value fails the
  // entire list.
  for (const char* bad :
       {"null", R"({"a":1})", R"(["a"])", R"([[1]])", R"([[true]])", R"([[["x"]]])", R"([[{}]])"}) {
    EXPECT_THROW(parse_rows(json::parse(bad)), Error) << bad;
  }
  // With a tally, a row that is not a list of texts or nulls stands empty and is counted at its
  // place among all the rows; a value that is not a list still fails.
  RowFaults faults;
  // The last argument is the number of rows before this page, so bad indexes 1, 2 and 4 become
  // places 11, 12 and 14. The row [1,"x"] is emptied as a whole, and its valid "x" is not kept.
  EXPECT_EQ(parse_rows(json::parse(R"([["a"],5,[1,"x"],["b"],[["y"]]])"), &faults, 10),
            (std::vector<Row>{{"a"}, {}, {}, {"b"}, {}}));
  EXPECT_EQ(faults.places, (std::vector<std::size_t>{11, 12, 14}));
  // This is the message for the bare 5; the faults after it do not overwrite it.
  EXPECT_EQ(faults.first_error, "invalid type: number, expected a sequence");
  EXPECT_THROW(parse_rows(json::parse(R"({"a":1})"), &faults), Error);
}

// The one-pass reading gives what the JSON value and parse_rows give, and leaves every other
// shape of "data" to them.
TEST(ResultSetParts, OnePassPageMatchesTheValueAndItsRows) {
  // "data" sits between other members, and a second "data" is nested inside "n". Just the
  // top-level one may be taken out as rows; the nested one, with its number, must remain in the
  // value.
  const std::string body =
      R"({"code":"090001","data":[["a",null,"\u00e9\"x"],[],["b"]],"n":[1,-2,2.5,true,null,)"
      R"({"data":[[3]]}],"resultSetMetaData":{"rowType":[{"name":"c"}]},"statementHandle":"h"})";
  const auto page = read_result_page(body);
  ASSERT_TRUE(page.has_value());
  json expected = json::parse(body);
  // The rows must be read before "data" is erased from the reference value.
  const auto rows = parse_rows(expected["data"]);
  expected.erase("data");
  EXPECT_EQ(page->value, expected);
  EXPECT_EQ(page->rows, rows);
  // A literal expectation as well, since comparing the two readers with each other would miss a
  // mistake they share.
  EXPECT_EQ(page->rows, (std::vector<Row>{{"a", "", "\u00e9\"x"}, {}, {"b"}}));

  const auto partition = read_result_page(R"({"data":[]})");
  ASSERT_TRUE(partition.has_value());
  EXPECT_EQ(partition->value, json::object());
  EXPECT_TRUE(partition->rows.empty());

  // Each of these must give no page, not an exception, so that a caller can fall back to the full
  // parse. Two "data" members are declined even though both are valid lists.
  const std::pair<const char*, const char*> left_to_the_value[] = {
      {"not JSON", R"({"data":[["a"]])"},
      {"trailing text", R"({"data":[]} x)"},
      {"no data", R"({"code":"090001"})"},
      {"data only nested", R"({"meta":{"data":[["a"]]}})"},
      {"data twice", R"({"data":[],"data":[["a"]]})"},
      {"data null", R"({"data":null})"},
      {"data an object", R"({"data":{"a":1}})"},
      {"a row of a text", R"({"data":["a"]})"},
      {"a number in a row", R"({"data":[["a",1]]})"},
      {"a truth value in a row", R"({"data":[[true]]})"},
      {"a list in a row", R"({"data":[[["x"]]]})"},
      {"an object in a row", R"({"data":[[{}]]})"},
      {"a list at the top", R"([{"data":[]}])"},
  };
  for (const auto& [label, text] : left_to_the_value) {
    EXPECT_FALSE(read_result_page(text).has_value()) << label;
  }
}

}  // namespace
}  // namespace corbel::snowflake::client
