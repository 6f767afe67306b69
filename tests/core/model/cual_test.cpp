/*
 * Checks how a Cual splits a URL-like text into prefix, decoded path segments and asset type, and
 * how it writes, compares, hashes and shares that text. Parsing comes first: the constructor
 * either normalizes the text or throws an Error carrying the parser's reason, and the accessors
 * then read from the result. The segment helpers are tested as an inverse pair, with invalid UTF-8
 * as the exception on decoding. The JSON tests pass through the same parsing, so a bad uri fails
 * there too. The last tests cover lifetime: copies hold one text between them, even across
 * threads.
 */
#include "core/model/cual.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "common/error.hpp"
#include "core/model/cual_json.hpp"

namespace corbel::core::model::cual {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// One text and the parts expected from it. The prefix is the scheme and authority without the
// slash that follows, path holds decoded segments, and asset_type is nullopt when the query has no
// "type" pair, which differs from an empty value.
struct CualCase {
  std::string text;
  std::string prefix;
  std::vector<std::string> path;
  std::optional<std::string> asset_type;
};

class CualParts : public ::testing::TestWithParam<CualCase> {};

// The inputs are already in normalized form, so to_string must return them byte for byte; texts
// that parsing rewrites have their own tests below.
TEST_P(CualParts, PrefixPathAndTypeAreTakenFromTheTextWhichStaysUnchanged) {
  const CualCase& c = GetParam();
  Cual cual(c.text);
  EXPECT_EQ(cual.to_string(), c.text);
  EXPECT_EQ(cual.prefix(), c.prefix);
  EXPECT_EQ(cual.path(), c.path);
  EXPECT_EQ(cual.asset_type(), c.asset_type);
}

// The path is split at "/" before its segments are decoded. In "a%2Fb%20c" the escaped slash
// therefore stays inside one segment, "a/b c"; decoding first would give two segments, "a" and "b
// c".
INSTANTIATE_TEST_SUITE_P(
    Cual, CualParts,
    ::testing::Values(
        CualCase{"snowflake://acct/DB/SCH/T?type=TABLE",
                 "snowflake://acct",
                 {"DB", "SCH", "T"},
                 "TABLE"},
        CualCase{"snowflake://h/a%2Fb%20c?type=SCHEMA", "snowflake://h", {"a/b c"}, "SCHEMA"},
        // Tableau cuals end their path with "/", which gives a last empty segment.
        CualCase{"tableau://server@site/Finance/Book/?type=workbooks",
                 "tableau://server@site",
                 {"Finance", "Book", ""},
                 "workbooks"},
        CualCase{"snowflake://acct/DB", "snowflake://acct", {"DB"}, std::nullopt},
        // The first "type" pair counts; the query is read as form data.
        CualCase{"snowflake://acct/DB?type=A&type=B", "snowflake://acct", {"DB"}, "A"},
        CualCase{"snowflake://acct/DB?x=1&type=MY+KIND%21", "snowflake://acct", {"DB"}, "MY KIND!"},
        CualCase{"snowflake://acct/DB?typed=X", "snowflake://acct", {"DB"}, std::nullopt},
        // Escapes decode in either case; a "%" without two hex digits and "+" stay.
        CualCase{"snowflake://acct/%41%7a/%zz/a+b/50%",
                 "snowflake://acct",
                 {"Az", "%zz", "a+b", "50%"},
                 std::nullopt},
        // Dot segments are names like any other: never resolved away.
        CualCase{"snowflake://acct/DB/../.?type=SCHEMA",
                 "snowflake://acct",
                 {"DB", "..", "."},
                 "SCHEMA"},
        CualCase{"snowflake://acct:443/DB", "snowflake://acct:443", {"DB"}, std::nullopt},
        // dbt writes a one-part relation name as the authority alone.
        CualCase{"snowflake://TABLE_ONLY", "snowflake://TABLE_ONLY", {}, std::nullopt},
        CualCase{"snowflake://acct?type=DATABASE", "snowflake://acct", {}, "DATABASE"},
        CualCase{"mailto:someone", "mailto:", {}, std::nullopt}));

// A slash, "?" or "#" inside a name must be escaped, or it would end the segment, the path or the
// query when the text is parsed again.
TEST(Cual, SegmentEncodingKeepsUnreservedBytesAndEscapesEveryOtherInUpperCase) {
  EXPECT_EQ(encode_cual_segment("a/b c"), "a%2Fb%20c");
  EXPECT_EQ(encode_cual_segment("Az09-._~"), "Az09-._~");
  EXPECT_EQ(encode_cual_segment("50%?#\"+&="), "50%25%3F%23%22%2B%26%3D");
  EXPECT_EQ(encode_cual_segment("\xC3\xA9t\xC3\xA9"), "%C3%A9t%C3%A9");  // "été"
  EXPECT_EQ(encode_cual_segment(""), "");
}

// This holds because "%" is itself escaped: "%41" becomes "%2541", which decodes to "%41" again.
// Left as it was, it would come back as "A".
TEST(Cual, DecodingTheEncodingOfASegmentGivesItBack) {
  for (std::string s : {"a/b c", "x?type=VIEW", "%41", "50%", "\"q\"\"", "\xC3\xA9t\xC3\xA9",
                        "tab\there", "", "."}) {
    EXPECT_EQ(decode_cual_segment(encode_cual_segment(s)), s) << s;
  }
}

TEST(Cual, DecodingReplacesBytesThatAreNoUtf8) {
  // The byte FF can't occur in UTF-8, so it turns into U+FFFD, the bytes EF BF BD. The expected
  // literal is split because "\xBDb" would take the "b" as another hex digit.
  EXPECT_EQ(decode_cual_segment("a%FFb"),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(decode_cual_segment("%C3%A9"), "\xC3\xA9");
}

// Both spellings decode to the same path, yet they are different keys. Code that builds cuals for
// lookup has to escape in one consistent case.
TEST(Cual, EqualityAndHashingGoByTextSoEscapeCaseMatters) {
  Cual lower("snowflake://h/a%2fb?type=SCHEMA");
  Cual upper("snowflake://h/a%2Fb?type=SCHEMA");
  EXPECT_NE(lower, upper);
  EXPECT_EQ(lower.path(), upper.path());
  EXPECT_EQ(Cual("snowflake://h/a?type=SCHEMA"), Cual("snowflake://h/a?type=SCHEMA"));
  EXPECT_LT(Cual("snowflake://h/a"), Cual("snowflake://h/b"));

  std::unordered_map<Cual, int> by_cual;
  by_cual[lower] = 1;
  by_cual[upper] = 2;
  // This text equals that of lower, so it overwrites the 1 with 3 and adds no entry.
  by_cual[Cual("snowflake://h/a%2fb?type=SCHEMA")] = 3;
  EXPECT_EQ(by_cual.size(), 2u);
  EXPECT_EQ(by_cual.at(lower), 3);
}

TEST(Cual, BytesThatCannotStandInAUrlAreEncodedPerComponent) {
  // Another platform's raw names (Tableau lineage) meet our builders' encoding where the URL
  // standard encodes them; "/" still separates segments.
  Cual cual("snowflake://acct/MY DB/\"S\"/T\xC3\xA9?type=A B#frag ment");
  // The raw "#" ends the query, so the type is "A B" and the rest is the fragment. The space is
  // written as %20 in the path, query and fragment alike.
  EXPECT_EQ(cual.to_string(), "snowflake://acct/MY%20DB/%22S%22/T%C3%A9?type=A%20B#frag%20ment");
  EXPECT_EQ(cual.path(), (std::vector<std::string>{"MY DB", "\"S\"", "T\xC3\xA9"}));
  EXPECT_EQ(cual.asset_type(), "A B");
}

// Spaces are trimmed only at the ends, while tabs and newlines are removed inside the text too:
// "D\nB" becomes "DB". Only the scheme changes case; "Acct" keeps its capital.
TEST(Cual, SchemeIsLowerCasedAndSurroundingSpaceAndNewlinesDropped) {
  EXPECT_EQ(Cual("  SnowFlake://Acct/D\nB\t\n ").to_string(), "snowflake://Acct/DB");
}

// A port must be a number no greater than 65535, so both "port" and "70000" are refused. A port or
// a user without a host is refused as well.
TEST(Cual, TextsThatAreNoAbsoluteUrlAreRefusedWithTheParsersReason) {
  const std::map<std::string, std::string> cases = {
      {"/DB/SCHEMA", "relative URL without a base"},
      {"", "relative URL without a base"},
      {"no scheme here", "relative URL without a base"},
      {"1abc://h/x", "relative URL without a base"},
      {"snowflake://h:port/x", "invalid port number"},
      {"snowflake://h:70000/x", "invalid port number"},
      {"snowflake://:1/x", "empty host"},
      {"snowflake://user@/x", "empty host"},
      {"snowflake://a b/x", "invalid domain character"},
      {"snowflake://a|b/x", "invalid domain character"},
      {"snowflake://[zz]/x", "invalid IPv6 address"},
  };
  for (const auto& [text, reason] : cases) {
    try {
      Cual cual(text);
      // Without this, a text that is wrongly accepted would pass unnoticed, since the check sits
      // in the catch block.
      ADD_FAILURE() << "accepted: " << text;
    } catch (const Error& e) {
      // The chain runs from the outer context to the parser's reason, so both the order and the
      // absence of further links are checked.
      EXPECT_THAT(error_chain(e), ElementsAre("creating cual from uri", reason)) << text;
    }
  }
}

TEST(Cual, WithQueryReplacesTheQueryAndEscapesItAsAUrlQuery) {
  Cual base("snowflake://acct/DB/SCH");
  EXPECT_EQ(base.with_query("type=SCHEMA").to_string(), "snowflake://acct/DB/SCH?type=SCHEMA");
  EXPECT_EQ(base.with_query("type=SCHEMA").asset_type(), "SCHEMA");
  // The argument is a query alone, so its "#" is escaped to %23 instead of starting a fragment,
  // unlike in a text given to the constructor. The existing fragment "f" is kept.
  EXPECT_EQ(Cual("snowflake://acct/DB?type=X#f").with_query("type=A B#").to_string(),
            "snowflake://acct/DB?type=A%20B%23#f");
  EXPECT_EQ(Cual("tableau://s@site/P/?type=projects").with_query("type=projects"),
            Cual("tableau://s@site/P/?type=projects"));
}

TEST(Cual, JsonFormIsAnObjectWithTheUriAndReadsBackEqual) {
  Cual cual("tableau://server@site/Finance/Book/?type=workbooks");
  nlohmann::json j = cual;
  EXPECT_EQ(j.dump(), R"({"uri":"tableau://server@site/Finance/Book/?type=workbooks"})");
  EXPECT_EQ(j.get<Cual>(), cual);

  // ordered_json is a separate type from json, so the conversions have to work for both.
  nlohmann::ordered_json oj = cual;
  EXPECT_EQ(oj.dump(), R"({"uri":"tableau://server@site/Finance/Book/?type=workbooks"})");
  EXPECT_EQ(oj.get<Cual>(), cual);

  // Unknown fields are skipped, and a one-element array is read as the struct's fields by
  // position.
  EXPECT_EQ(nlohmann::json::parse(R"({"other":1,"uri":"snowflake://a/B"})").get<Cual>(),
            Cual("snowflake://a/B"));
  EXPECT_EQ(nlohmann::json::parse(R"(["snowflake://a/B"])").get<Cual>(), Cual("snowflake://a/B"));

  std::vector<Cual> list = nlohmann::json::parse(R"([{"uri":"snowflake://a/B"}])");
  EXPECT_THAT(list, ElementsAre(Cual("snowflake://a/B")));
}

// The message depends on where reading stops: the outer shape, the field, its type, or the URL
// parser, whose reason is placed after "expected".
TEST(Cual, JsonReadErrorsNameTheProblem) {
  const std::map<std::string, std::string> cases = {
      {R"({"url":"snowflake://a/B"})", "missing field `uri`"},
      {R"({"uri":5})", "invalid type: integer `5`, expected a string representing an URL"},
      {R"({"uri":"/DB"})", "invalid value: string \"/DB\", expected relative URL without a base"},
      {R"([])", "invalid length 0, expected struct Cual with 1 element"},
      {R"("snowflake://a/B")", "invalid type: string \"snowflake://a/B\", expected struct Cual"},
      {R"(null)", "invalid type: null, expected struct Cual"},
  };
  for (const auto& [text, message] : cases) {
    try {
      auto cual = nlohmann::json::parse(text).get<Cual>();
      ADD_FAILURE() << "accepted: " << text << " as " << cual.to_string();
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()), message) << text;
    }
  }
}

TEST(Cual, DefaultCualIsEmptyUntilAssigned) {
  Cual cual;
  EXPECT_EQ(cual.to_string(), "");
  EXPECT_EQ(cual.prefix(), "");
  EXPECT_THAT(cual.path(), IsEmpty());
  EXPECT_EQ(cual.asset_type(), std::nullopt);
  cual = Cual("snowflake://a/B?type=DATABASE");
  EXPECT_EQ(cual.prefix(), "snowflake://a");
}

// Copies share one parsed text: they compare and hash equal, and outlive the cual they were
// copied from.
TEST(Cual, CopiesShareTheTextAndOutliveTheOriginal) {
  // Held by pointer so that the test can destroy it while its copies live on.
  auto original = std::make_unique<Cual>("snowflake://acct/DB/S/T?type=TABLE");
  const std::size_t hash = std::hash<Cual>{}(*original);
  // The hash equals that of the plain string, so it depends on the text and not on which object
  // holds it.
  EXPECT_EQ(hash, std::hash<std::string>{}("snowflake://acct/DB/S/T?type=TABLE"));
  Cual copy(*original);
  Cual assigned;
  assigned = *original;
  EXPECT_EQ(copy, *original);
  EXPECT_EQ(std::hash<Cual>{}(copy), hash);
  EXPECT_EQ(&copy.to_string(), &original->to_string());  // one text, not a copy of it
  EXPECT_EQ(&assigned.to_string(), &original->to_string());

  original.reset();
  EXPECT_EQ(copy.to_string(), "snowflake://acct/DB/S/T?type=TABLE");
  EXPECT_EQ(copy.prefix(), "snowflake://acct");
  EXPECT_THAT(copy.path(), ElementsAre("DB", "S", "T"));
  EXPECT_EQ(copy.asset_type(), "TABLE");
  EXPECT_EQ(std::hash<Cual>{}(copy), hash);
  EXPECT_EQ(copy, assigned);

  // A cual parsed again from the same text is equal, with its own text.
  const Cual parsed(copy.to_string());
  EXPECT_EQ(parsed, copy);
  // Separate addresses show that the equality above compares content and isn't a shortcut for
  // shared storage.
  EXPECT_NE(&parsed.to_string(), &copy.to_string());
  EXPECT_EQ(std::hash<Cual>{}(parsed), hash);
  EXPECT_EQ(parsed <=> copy, std::strong_ordering::equal);
}

TEST(Cual, MovedFromAndDefaultCualsAreEmptyAndEqual) {
  Cual cual("snowflake://a/B?type=DATABASE");
  Cual moved(std::move(cual));
  EXPECT_EQ(moved.to_string(), "snowflake://a/B?type=DATABASE");
  EXPECT_EQ(cual.to_string(), "");  // NOLINT(bugprone-use-after-move): moved-from is empty
  EXPECT_EQ(cual, Cual());
  EXPECT_EQ(std::hash<Cual>{}(Cual()), std::hash<std::string>{}(""));
  EXPECT_LT(Cual(), moved);
  EXPECT_NE(Cual(), moved);
  // An empty cual has no URL to carry a query, so this throws. The cast discards the unused
  // result.
  EXPECT_THROW((void)Cual().with_query("type=TABLE"), Error);

  // In a self-assignment, letting go of the old text before taking hold of the new one could free
  // the only copy.
  Cual self("snowflake://a/C");
  const Cual& alias = self;
  self = alias;
  EXPECT_EQ(self.to_string(), "snowflake://a/C");
  moved = std::move(self);
  EXPECT_EQ(moved.to_string(), "snowflake://a/C");
}

// Copies made and dropped on several threads at once leave the shared text intact.
TEST(Cual, CopiesOnSeveralThreadsKeepTheTextAlive) {
  const Cual shared("snowflake://acct/DB?type=DATABASE");
  std::vector<std::thread> threads;
  // Each thread clears its vector on reaching 101 copies, so taking and releasing the text
  // interleave across the four threads throughout the run.
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&shared] {
      std::vector<Cual> copies;
      for (int i = 0; i < 10'000; ++i) {
        copies.push_back(shared);
        if (copies.size() > 100) copies.clear();
      }
    });
  }
  // The threads refer to shared by reference, so they must finish before it is read here and
  // before it goes out of scope.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(shared.to_string(), "snowflake://acct/DB?type=DATABASE");
  Cual last = shared;
  EXPECT_EQ(last, shared);
}

}  // namespace
}  // namespace corbel::core::model::cual
