/*
 * Pins the nesting bound on JSON text and the short excerpts made of text and JSON values. The
 * depth scan is tried alone with small bounds, then through check_json_depth, both parse functions
 * and the positioned reader, which all refuse text past 128 levels. The excerpt checks cover the
 * cut, the escaping and values far larger than what is shown.
 */
#include "common/text/bounded_json.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/error.hpp"
#include "common/fields/json_document.hpp"

namespace corbel::text {
namespace {

std::string nested(std::size_t depth, const std::string& inner = "1") {
  return std::string(depth, '[') + inner + std::string(depth, ']');
}

TEST(BoundedJson, DepthCountsOnlyBracketsOutsideStrings) {
  struct Case {
    const char* label;
    std::string text;
    std::size_t max_depth;
    bool within;
  };
  // The bound is inclusive. The mixed text opens "{", "[", "{" and "[", so it reaches 4 against a
  // bound of 3. Once the string holding an escaped backslash has closed, "[[1]]" takes the depth
  // to 3, past 2. Four stray closers leave the depth at 0, so the two openers after them reach
  // exactly 2.
  const std::vector<Case> cases = {
      {"flat", R"({"a":1})", 1, true},
      {"at the bound", nested(3), 3, true},
      {"one past the bound", nested(4), 3, false},
      {"objects and arrays mixed", R"({"a":[{"b":[]}]})", 3, false},
      {"brackets in a string", R"(["[[[[{{{{"])", 1, true},
      {"escaped quote in a string", R"(["\"[[[[", 1])", 1, true},
      {"escaped backslash ends the string", R"(["\\", [[1]]])", 2, false},
      {"closing brackets never go below the top", "]]]]" + nested(2), 2, true},
      {"not JSON at all", "[[[x", 2, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json_depth_within(c.text, c.max_depth), c.within) << c.label;
  }
}

TEST(BoundedJson, DeepTextIsRefusedAtTheBracketPastTheBound) {
  const std::string text = "{\"a\":\n  " + nested(100000) + "}";
  try {
    check_json_depth(text);
    FAIL() << "no error";
  } catch (const Error& e) {
    // The object is level 1; the 128th "[" of the second line is level 129.
    EXPECT_STREQ(e.what(), "JSON nested deeper than 128 levels at line 2 column 130");
  }
  EXPECT_THROW(parse_json(text), Error);
  EXPECT_TRUE(parse_json_or_discarded(text).is_discarded());
  // Exactly 128 levels still parse; the size is 1 because the outermost array holds just the next
  // array.
  EXPECT_EQ(parse_json(nested(kMaxJsonDepth)).size(), 1u);
  EXPECT_TRUE(parse_json_or_discarded("{not json").is_discarded());
  // A syntax error is the program's own error, with the parser's text.
  try {
    parse_json("{not json");
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(
        std::string(e.what()).rfind("[json.exception.parse_error.101] parse error at line 1", 0),
        0u)
        << e.what();
  }
}

// The positioned reader of saved files refuses deep nesting itself, before the tree it builds
// gets deeper than the bound; a million levels would overflow the stack when the tree is freed.
TEST(BoundedJson, PositionedReaderRefusesDeepNesting) {
  try {
    fields::json::parse_text("\n" + nested(1000000));
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "JSON nested deeper than 128 levels at line 2 column 129");
  }
  EXPECT_NO_THROW(fields::json::parse_text(nested(kMaxJsonDepth)));
}

TEST(BoundedJson, ExcerptsAreBoundedEscapedAndOnOneLine) {
  EXPECT_EQ(excerpt("short"), "short");
  EXPECT_EQ(excerpt("a\nb\x1b[2J"), "a\\nb\\u{1b}[2J");
  // The limit counts characters, not bytes: two characters stay, four bytes in all, and the dots
  // come on top of the limit.
  EXPECT_EQ(excerpt("\xC3\xA9\xC3\xA9\xC3\xA9", 2), "\xC3\xA9\xC3\xA9...");
  const std::string long_text(100000, 'x');
  EXPECT_EQ(excerpt(long_text), std::string(kExcerptChars, 'x') + "...");

  EXPECT_EQ(json_excerpt(nlohmann::json::parse(R"({"users":{"user":[]}})")),
            R"({"users":{"user":[]}})");
  EXPECT_EQ(json_excerpt(nlohmann::json("a\nb")), R"("a\nb")");
  // A large value: only what shows is written.
  nlohmann::json big = nlohmann::json::array();
  for (int i = 0; i < 100000; ++i) big.push_back({{"name", std::string(50, 'n')}});
  const std::string quoted = json_excerpt(big);
  EXPECT_EQ(quoted.size(), kExcerptChars + 3);
  EXPECT_TRUE(quoted.starts_with(R"([{"name":"nnn)")) << quoted;
  EXPECT_TRUE(quoted.ends_with("...")) << quoted;
  const std::string one_long_string = json_excerpt(nlohmann::json(std::string(1000000, 's')));
  // The opening quote uses up one of the kExcerptChars, and the cut leaves no closing quote.
  EXPECT_EQ(one_long_string, "\"" + std::string(kExcerptChars - 1, 's') + "...");
}

}  // namespace
}  // namespace corbel::text
