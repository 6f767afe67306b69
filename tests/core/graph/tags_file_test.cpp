#include "core/graph/tags/tags_file.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/error.hpp"
#include "common/yaml/parse.hpp"
#include "core/graph/tags/tag_parser_text.hpp"

namespace corbel::core::graph::tags {
namespace {

TEST(FormatErrorSnippet, ShowsContextLinesAndMarker) {
  struct Case {
    std::string name;
    std::string text;
    std::size_t position;
    std::string snippet;
  };
  const std::vector<Case> cases = {
      {"third line, offset 4", "l0\nl1\nabcdefg\nl3\nl4\nl5\n", 10,
       "3:5\nl0\nl1\nabcdefg\n~~~~^\nl3\nl4\n"},
      {"first line", "first\nsecond\nthird\nfourth\n", 0, "1:1\n\nfirst\n^\nsecond\nthird\n"},
      {"newline belongs to its line", "ab\ncd\n", 2, "1:3\n\nab\n~~^\ncd\n\n"},
      {"last line without newline", "a\nb\nc: 5", 7, "3:4\na\nb\nc: 5\n~~~^\n\n"},
      {"end of text after final newline", "a\nb\n", 4, "3:1\na\nb\n\n^\n\n"},
      {"carriage return stays in its line", "a\r\nb\r\n", 3, "2:1\na\r\nb\r\n^\n\n"},
      {"invalid UTF-8 is replaced", "x: \xff\xfe\n", 3,
       "1:4\n\nx: \xEF\xBF\xBD\xEF\xBF\xBD\n~~~^\n\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_error_snippet(error_snippet(c.text, c.position, 2)), c.snippet) << c.name;
  }
}

TEST(ErrorSnippet, HoldsTheShownLinesAndThePositionToMark) {
  struct Case {
    std::string name;
    std::string text;
    std::size_t position;
    std::size_t context_lines;
    ErrorSnippet snippet;
  };
  const std::vector<Case> cases = {
      {"middle line",
       "l0\nl1\nabcdefg\nl3\nl4\nl5\n",
       10,
       2,
       {.line = 2,
        .column = 4,
        .before = {"l0", "l1"},
        .marked = "abcdefg",
        .after = {"l3", "l4"}}},
      {"first line",
       "first\nsecond\n",
       0,
       2,
       {.line = 0, .column = 0, .before = {}, .marked = "first", .after = {"second", ""}}},
      {"past the end falls on the last line",
       "a\nb",
       40,
       1,
       {.line = 1, .column = 38, .before = {"a"}, .marked = "b", .after = {}}},
      {"no context lines",
       "a\nbc\nd\n",
       4,
       0,
       {.line = 1, .column = 2, .before = {}, .marked = "bc", .after = {}}},
      {"invalid UTF-8 is replaced",
       "\xff\nx\n",
       2,
       1,
       {.line = 1, .column = 0, .before = {"\xEF\xBF\xBD"}, .marked = "x", .after = {""}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_snippet(c.text, c.position, c.context_lines), c.snippet) << c.name;
  }
}

TEST(FormatErrorSnippet, PassesOnlyTheMarkerThroughTheMark) {
  const auto snippet = error_snippet("ab\ncd\n", 4, 1);
  EXPECT_EQ(format_error_snippet(
                snippet, [](std::string_view marker) { return "<" + std::string(marker) + ">"; }),
            "2:2\nab\ncd\n<~^>\n\n");
}

TEST(ParseTagsFile, AProblemCarriesItsSnippetAsARecord) {
  const std::string text = "t:\n  description: 5\n";
  try {
    parse_tags_file(text);
    FAIL() << "no error";
  } catch (const SnippetError& e) {
    EXPECT_EQ(e.pieces(), (std::vector<ErrorPiece>{std::string("\"description\" is not a string: "),
                                                   error_snippet(text, 18, 2)}));
  }
}

TEST(ParseTagsFile, EmptyAndCommentOnlyFilesHaveNoTags) {
  for (const std::string text : {"", "# tags go here\n# pii:\n", "---\n", "~\n"}) {
    EXPECT_TRUE(parse_tags_file(text).empty()) << text;
  }
}

TEST(ParseTagsFile, ReadsEntriesReferencesAndPositions) {
  const std::string text =
      "pii:\n"
      "  description: Personal data\n"
      "  value: high\n"
      "  pass_through_lineage: true\n"
      "  apply_to:\n"
      "    - db/schema/orders\n"
      "    - name: customers\n"
      "      type: table\n"
      "    - name: ~\n"
      "  remove_from: []\n"
      "bare:\n"
      "empty description:\n"
      "  description:\n"
      "~: {value: v}\n";
  auto tags = parse_tags_file(text);
  ASSERT_EQ(tags.size(), 4u);

  const TagConfig& pii = tags.at("pii");
  EXPECT_EQ(pii.position, 0u);
  EXPECT_EQ(pii.description, "Personal data");
  EXPECT_EQ(pii.value, "high");
  EXPECT_TRUE(pii.pass_through_lineage);
  EXPECT_FALSE(pii.pass_through_hierarchy);
  ASSERT_TRUE(pii.apply_to.has_value());
  ASSERT_EQ(pii.apply_to->size(), 3u);
  EXPECT_EQ((*pii.apply_to)[0],
            (TagAssetRef{"db/schema/orders", std::nullopt, text.find("db/schema/orders")}));
  EXPECT_EQ((*pii.apply_to)[1], (TagAssetRef{"customers", "table", text.find("name: customers")}));
  EXPECT_EQ((*pii.apply_to)[2], (TagAssetRef{"", std::nullopt, text.find("name: ~")}));
  ASSERT_TRUE(pii.remove_from.has_value());
  EXPECT_TRUE(pii.remove_from->empty());

  EXPECT_EQ(tags.at("bare"), (TagConfig{std::nullopt, std::nullopt, false, false, std::nullopt,
                                        std::nullopt, text.find("bare:")}));
  EXPECT_EQ(tags.at("empty description").description, "");
  EXPECT_EQ(tags.at("").value, "v");
}

TEST(ParseTagsFile, ProblemsCarryTheirTextAndASnippetAtTheRightNode) {
  struct Case {
    std::string text;
    std::string prefix;
    std::size_t position;
  };
  const std::vector<Case> cases = {
      {"5:\n  value: x\n", "tag name not a string: ", 0},
      {"ok:\n[a]: {}\n", "tag name not a string: ", 4},
      {"t:\n  description: 5\n", "\"description\" is not a string: ", 18},
      {"t:\n  value: [a]\n", "\"value\" is not a string: ", 12},
      {"t:\n  pass_through_lineage:\nu:\n", "\"pass_through_lineage\" is not a boolean: ", 26},
      {"t:\n  pass_through_hierarchy: 'true'\n",
       "\"pass_through_hierarchy\" is not a boolean: ", 29},
      {"t:\n  apply_to:\n", "assets should be a list: ", 14},
      {"t:\n  remove_from: orders\n", "assets should be a list: ", 18},
      {"t:\n  apply_to:\n    - a\n    - [b]\n", "unable to parse asset: ", 29},
      {"t:\n  apply_to:\n    - 42\n", "unable to parse asset: ", 21},
      {"t:\n  apply_to:\n    - a\n    - type: table\n", "asset name can't be blank: ", 19},
      {"t:\n  apply_to:\n    - name: 5\n", "\"name\" is not a string: ", 27},
      {"t:\n  apply_to:\n    - name: a\n      type: [x]\n", "\"type\" is not a string: ", 41},
      // A slip in a key would drop what it holds, and a second entry of a name would replace the
      // first without a word: both are refused at the key, as are aliases.
      {"a:\n  value: first\na:\n  value: second\n",
       "the tag `a` is defined twice; define each tag once: ", 18},
      {"t:\n  applyto: [x]\n",
       "unknown key `applyto`; a tag may hold `description`, `value`, `pass_through_lineage`, "
       "`pass_through_hierarchy`, `apply_to` and `remove_from`; did you mean `apply_to`?: ",
       5},
      {"t:\n  value: a\n  value: b\n", "duplicate key `value`; give each key once: ", 16},
      {"t:\n  apply_to:\n    - {name: x, typ: table}\n",
       "unknown key `typ`; an asset of `apply_to` or `remove_from` may hold `name` and `type`; "
       "did you mean `type`?: ",
       31},
      {"t:\n  apply_to: &a [x]\nu:\n  apply_to: *a\n",
       "aliases are not allowed here; write the value out in full instead of `*name`: ", 37},
  };
  for (const auto& c : cases) {
    try {
      parse_tags_file(c.text);
      ADD_FAILURE() << "no error for:\n" << c.text;
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()),
                c.prefix + format_error_snippet(error_snippet(c.text, c.position, 2)))
          << c.text;
    }
  }
}

TEST(ParseTagsFile, NumberAsTagNameShowsMarkerUnderIt) {
  try {
    parse_tags_file("a:\n5:\n  value: x\n");
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), "tag name not a string: 2:1\na:\n5:\n^\n  value: x\n\n");
  }
}

TEST(ParseTagsFile, DocumentThatIsNotAMappingIsImproperlyFormatted) {
  for (const std::string text : {"- a\n- b\n", "just text\n", "5\n"}) {
    try {
      parse_tags_file(text);
      ADD_FAILURE() << text;
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()),
                "improperly formatted tags file: should be a dictionary of tag names and "
                "configurations - please refer to the documentation for more information");
    }
  }
}

TEST(ParseTagsFile, InvalidYamlKeepsTheReaderErrorAsCause) {
  try {
    parse_tags_file("t:\n  apply_to: [a\n");
    FAIL();
  } catch (const Error& e) {
    auto chain = error_chain(e);
    ASSERT_EQ(chain.size(), 2u);
    EXPECT_EQ(chain[0], "unable to parse tags file - invalid yaml");
    EXPECT_NE(chain[1].find("did not find expected ',' or ']'"), std::string::npos) << chain[1];
  }
}

TEST(ParseTagsFile, OnlyTheFirstDocumentIsRead) {
  auto tags = parse_tags_file("a:\n---\n- not a mapping\n");
  EXPECT_EQ(tags.size(), 1u);
  EXPECT_TRUE(tags.contains("a"));
}

TEST(TagsTemplate, HoldsTwentyFiveLinesThatReadAsNoDocumentContent) {
  const std::string text = tags_template();
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 25);
  EXPECT_EQ(text.substr(0, 45), "\n# This file is tagging assets by attribute.\n");
  EXPECT_NE(text.find("# See more at docs.corbel.dev/docs/getting-started\n"), std::string::npos);
  EXPECT_NE(text.find("#   description: Includes sensitive information \n"), std::string::npos);
  EXPECT_TRUE(text.ends_with("#       - tableau::My Project/Iris Dashboard\n\n"));
  for (const auto& document : yaml::parse_documents(text)) EXPECT_TRUE(document.is_null());
}

}  // namespace
}  // namespace corbel::core::graph::tags
