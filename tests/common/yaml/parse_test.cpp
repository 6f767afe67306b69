#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "common/yaml/yaml.hpp"

namespace corbel::yaml {
namespace {

TEST(ParseDocuments, CountsDocumentsOfAStream) {
  struct Case {
    std::string text;
    std::size_t documents;
  };
  const std::vector<Case> cases = {
      {"", 0},
      {"# only a comment\n", 0},
      {"a: 1\n", 1},
      {"---\n---\na\n", 2},
      {"a: 1\n---\nb: 2\n---\n- x\n", 3},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_documents(c.text).size(), c.documents) << c.text;
  }
}

TEST(ParseDocuments, EmptyDocumentBetweenMarkersIsNull) {
  auto docs = parse_documents("---\n---\na\n");
  ASSERT_EQ(docs.size(), 2u);
  EXPECT_TRUE(docs[0].is_null());
  EXPECT_EQ(docs[1].text(), "a");
}

TEST(ParseDocuments, ResolvesPlainScalarsAndKeepsQuotedOnesAsStrings) {
  struct Case {
    std::string scalar;
    NodeKind kind;
  };
  const std::vector<Case> cases = {
      {"~", NodeKind::Null},       {"null", NodeKind::Null},      {"NULL", NodeKind::Null},
      {"true", NodeKind::Bool},    {"False", NodeKind::Bool},     {"42", NodeKind::Int},
      {"-7", NodeKind::Int},       {"+3", NodeKind::Int},         {"0x1F", NodeKind::Int},
      {"0o17", NodeKind::Int},     {"1.5", NodeKind::Float},      {"-.5", NodeKind::Float},
      {"1e3", NodeKind::Float},    {".inf", NodeKind::Float},     {".NaN", NodeKind::Float},
      {"abc", NodeKind::String},   {"yes", NodeKind::String},     {"1.2.3", NodeKind::String},
      {"0x", NodeKind::String},    {"'42'", NodeKind::String},    {"\"true\"", NodeKind::String},
      {"'~'", NodeKind::String},   {"!!str 5", NodeKind::String}, {"!!int 5", NodeKind::Int},
      {"12abc", NodeKind::String}, {"e5", NodeKind::String},
  };
  for (const auto& c : cases) {
    auto docs = parse_documents("v: " + c.scalar + "\n");
    ASSERT_EQ(docs.size(), 1u);
    const Node* v = docs[0].find("v");
    ASSERT_NE(v, nullptr) << c.scalar;
    EXPECT_EQ(v->kind(), c.kind) << c.scalar;
  }
}

TEST(ParseDocuments, EmptyValueIsNullAndBlockScalarIsString) {
  auto doc = parse_documents("a:\nb: |\n  line\n")[0];
  EXPECT_TRUE(doc.find("a")->is_null());
  EXPECT_EQ(doc.find("b")->kind(), NodeKind::String);
  EXPECT_EQ(doc.find("b")->text(), "line\n");
}

TEST(ParseDocuments, EveryNodeCarriesItsPosition) {
  const std::string text = "name: x\nlist:\n  - first\n  - \"second\"\nmap: {k: v}\n";
  auto doc = parse_documents(text)[0];
  ASSERT_EQ(doc.entries().size(), 3u);
  const auto& list_entry = doc.entries()[1];
  EXPECT_EQ(list_entry.key.mark(), (Mark{8, 1, 0}));
  ASSERT_EQ(list_entry.value.items().size(), 2u);
  EXPECT_EQ(list_entry.value.items()[0].mark(), (Mark{18, 2, 4}));
  EXPECT_EQ(text.substr(list_entry.value.items()[1].mark().offset, 8), "\"second\"");
  const Node& map = doc.entries()[2].value;
  EXPECT_EQ(text.substr(map.entries()[0].key.mark().offset, 1), "k");
  EXPECT_EQ(text.substr(map.entries()[0].value.mark().offset, 1), "v");
  EXPECT_EQ(doc.entries()[0].value.mark(), (Mark{6, 0, 6}));
}

TEST(ParseDocuments, EmptyValueIsPositionedAfterItsColon) {
  const std::string text = "a: 1\nkey:\nnext: 2\n";
  auto doc = parse_documents(text)[0];
  const Node* v = doc.find("key");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->mark(), (Mark{9, 1, 4}));
}

TEST(ParseDocuments, RepeatedKeysAreAllKeptInOrder) {
  auto doc = parse_documents("a: 1\na: 2\n")[0];
  ASSERT_EQ(doc.entries().size(), 2u);
  EXPECT_EQ(doc.find("a")->text(), "1");
}

TEST(ParseDocuments, AliasRefersToItsAnchoredNode) {
  auto doc = parse_documents("a: &x [1, 2]\nb: *x\n")[0];
  const Node* b = doc.find("b");
  ASSERT_NE(b, nullptr);
  ASSERT_TRUE(b->is_alias());
  EXPECT_EQ(b->resolved().items().size(), 2u);
  EXPECT_EQ(describe_found(*b), "anchor");
}

// Nested sequences in which every level repeats the previous one ten times through aliases: a
// few hundred bytes that expand to 10 to the power `levels` scalars.
std::string laughing_sequences(int levels) {
  std::string text = "l0: &l0 [lol, lol, lol, lol, lol, lol, lol, lol, lol, lol]\n";
  for (int i = 1; i <= levels; ++i) {
    text += "l" + std::to_string(i) + ": &l" + std::to_string(i) + " [";
    for (int k = 0; k < 10; ++k) text += (k ? ", *l" : "*l") + std::to_string(i - 1);
    text += "]\n";
  }
  return text;
}

// The same growth through mappings: every level holds ten keys whose values alias the level
// below.
std::string laughing_maps(int levels) {
  std::string text = "m0: &m0 {a: lol, b: lol}\n";
  for (int i = 1; i <= levels; ++i) {
    text += "m" + std::to_string(i) + ": &m" + std::to_string(i) + " {";
    for (int k = 0; k < 10; ++k) {
      text += (k ? ", k" : "k") + std::to_string(k) + ": *m" + std::to_string(i - 1);
    }
    text += "}\n";
  }
  return text;
}

// One long scalar repeated by many aliases: growth by multiplication rather than nesting.
std::string repeated_long_scalar(std::size_t length, int aliases) {
  std::string text = "long: &s " + std::string(length, 'x') + "\nrepeats:\n";
  for (int i = 0; i < aliases; ++i) text += "  - *s\n";
  return text;
}

// Many documents, each one repeating its own anchor: the cap covers the whole text, not each
// document on its own.
std::string many_documents(int documents, std::size_t length, int aliases) {
  std::string text;
  for (int d = 0; d < documents; ++d) text += "---\n" + repeated_long_scalar(length, aliases);
  return text;
}

TEST(ParseDocuments, AliasesThatExpandPastTheCapAreRefusedAtTheAliasThatCrossesIt) {
  struct Case {
    const char* label;
    std::string text;
    std::size_t line;  // of the alias that crosses the cap, counted from 1
  };
  const std::vector<Case> cases = {
      // Each level adds ten times what the one before added; the expansion passes a million
      // inside level 5, on the text's sixth line.
      {"nested sequences", laughing_sequences(9), 6},
      {"nested mappings", laughing_maps(9), 6},
      // 10 001 bytes per alias: the hundredth alias crosses a million.
      {"long scalar repeated", repeated_long_scalar(10000, 200), 102},
      // 20 documents of 60 aliases of 1 001 bytes each: every document alone stays below the
      // cap; the 1 000th alias, the 40th of the seventeenth document, crosses it.
      {"many documents", many_documents(20, 1000, 60), 16 * 63 + 3 + 40},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_LT(c.text.size(), 1'300'000u);
    try {
      parse_documents(c.text);
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      EXPECT_EQ(e.description(), "YAML aliases expand to more than 1000000 nodes and characters");
      ASSERT_TRUE(e.mark().has_value());
      EXPECT_EQ(e.mark()->line + 1, c.line);
      EXPECT_EQ(c.text.substr(e.mark()->offset, 1), "*");
      EXPECT_TRUE(std::string(e.what()).starts_with(
          "YAML aliases expand to more than 1000000 nodes and characters at line "))
          << e.what();
    }
  }
}

TEST(ParseDocuments, AliasesBelowTheCapStillRefer) {
  struct Case {
    const char* label;
    std::string text;
  };
  const std::vector<Case> cases = {
      // Levels 1 to 4 add 410, 4 110, 41 110 and 411 110: 456 740 in all.
      {"nested sequences", laughing_sequences(4)},
      {"long scalar repeated", repeated_long_scalar(10000, 99)},
      {"many documents", many_documents(16, 1000, 60)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<Node> docs;
    ASSERT_NO_THROW(docs = parse_documents(c.text));
    ASSERT_FALSE(docs.empty());
    const Node& last = docs.back().entries().back().value;
    ASSERT_FALSE(last.items().empty());
    EXPECT_TRUE(last.items().back().is_alias());
  }
  // The nested case still expands fully wherever aliases are followed.
  const auto doc = parse_documents(laughing_sequences(2))[0];
  const auto json = to_json(doc);
  ASSERT_EQ(json["l2"].size(), 10u);
  EXPECT_EQ(json["l2"][9].size(), 10u);
  EXPECT_EQ(json["l2"][9][9].size(), 10u);
  EXPECT_EQ(json["l2"][9][9][9], "lol");
}

TEST(ParseDocuments, SyntaxErrorCarriesDescriptionAndPosition) {
  try {
    parse_documents("a: 1\nb: [x\n");
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.description(), "did not find expected ',' or ']'");
    ASSERT_TRUE(e.mark().has_value());
    EXPECT_EQ(std::string(e.what()), "did not find expected ',' or ']' at line 3 column 1");
  }
}

// A backslash before a carriage return inside double quotes is an escaped line break that
// yaml-cpp does not know; its refusal quotes the carriage return, which the message shows as an
// escape.
TEST(ParseDocuments, AnEscapeRefusedShowsTheCharacterItQuotesAsAnEscape) {
  try {
    parse_documents("- name: \"e\\\r69b\"\n");
    FAIL() << "no error";
  } catch (const Error& e) {
    const std::string what = e.what();
    EXPECT_EQ(what.find('\r'), std::string::npos) << what;
    EXPECT_NE(what.find("\\r"), std::string::npos) << what;
  }
}

TEST(ParseDocuments, SyntaxErrorInALaterDocumentFailsTheWholeText) {
  EXPECT_THROW(parse_documents("a: 1\n---\nb: [\n"), Error);
}

// yaml-cpp 0.7 reads some short texts as an endless run of empty documents; the reference
// parser reads each as one document. Such a text is refused quickly, not read without end.
TEST(ParseDocuments, TextsReadAsEndlessDocumentsAreRefused) {
  for (const std::string text : {"#\rb\n,", "&a:,", "--- a\n--- &a:,"}) {
    try {
      parse_documents(text);
      ADD_FAILURE() << "no error for " << testing::PrintToString(text);
    } catch (const Error& e) {
      EXPECT_TRUE(e.description().starts_with("the YAML parsers read this text differently"))
          << e.what();
    }
  }
}

TEST(ParseDocuments, DocumentsAreBounded) {
  std::string text;
  for (std::size_t i = 0; i <= kMaxDocuments; ++i) text += "--- " + std::to_string(i) + "\n";
  try {
    parse_documents(text);
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.description(), "more than 1000 YAML documents");
    ASSERT_TRUE(e.mark().has_value());
    EXPECT_EQ(e.mark()->line, kMaxDocuments);
  }
  text.resize(text.rfind("--- "));
  EXPECT_EQ(parse_documents(text).size(), kMaxDocuments);
}

TEST(ParseDocuments, NestingDeeperThanTheBoundIsRefusedAtTheCollectionPastIt) {
  struct Case {
    std::string label;
    std::string text;
    std::size_t line;
    std::size_t column;
  };
  const std::string flow = std::string(kMaxNesting + 1, '[') + std::string(kMaxNesting + 1, ']');
  std::string block;
  for (std::size_t i = 0; i <= kMaxNesting; ++i) block += std::string(i, ' ') + "k:\n";
  const std::vector<Case> cases = {
      {"flow sequences", flow, 0, kMaxNesting},
      {"flow mappings in a value", "a:\n  b: " + std::string(kMaxNesting, '{') + "\n", 1,
       5 + kMaxNesting - 2},
      {"block mappings", block, kMaxNesting, kMaxNesting},
  };
  for (const auto& c : cases) {
    try {
      parse_documents(c.text);
      ADD_FAILURE() << c.label << ": no error";
    } catch (const Error& e) {
      EXPECT_EQ(e.description(), "YAML collections nested deeper than 64 levels") << c.label;
      ASSERT_TRUE(e.mark().has_value()) << c.label;
      EXPECT_EQ(e.mark()->line, c.line) << c.label;
      EXPECT_EQ(e.mark()->column, c.column) << c.label;
    }
  }
  const std::string at_bound = std::string(kMaxNesting, '[') + std::string(kMaxNesting, ']');
  EXPECT_EQ(parse_documents(at_bound).size(), 1u);
}

// The reference parser's cost grows with the square of the flow nesting; a long text of
// nothing but nesting is refused at once.
TEST(ParseDocuments, DeepFlowNestingIsRefusedQuickly) {
  const std::string text(160 * 1024, '[');
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(parse_documents(text), Error);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST(ParseDocuments, LineBreakAndSpaceEscapesDecodeToTheirCharacters) {
  struct Case {
    std::string text;
    std::string value;
  };
  const std::vector<Case> cases = {
      {R"("\N")", "\xC2\x85"},
      {R"("\_")", "\xC2\xA0"},
      {R"("a\Nb\_c")", "a\302\205b\302\240c"},
      // Characters of the text that hold the bytes 0x85 and 0xA0 stay as they are.
      {"\"\xC3\x85\\N\xE2\x80\xA0\"", "\xC3\x85\xC2\x85\xE2\x80\xA0"},
      {R"("\x85\u00a0")", "\xC2\x85\xC2\xA0"},
      {R"("\L\P")", "\xE2\x80\xA8\xE2\x80\xA9"},
  };
  for (const auto& c : cases) {
    const auto docs = parse_documents(c.text);
    ASSERT_EQ(docs.size(), 1u) << c.text;
    EXPECT_EQ(docs[0].text(), c.value) << c.text;
  }
}

TEST(DescribeFound, NamesEachKindOfNode) {
  struct Case {
    std::string value;
    std::string found;
  };
  const std::vector<Case> cases = {
      {"~", "unit value"},
      {"", "unit value"},
      {"true", "boolean `true`"},
      {"FALSE", "boolean `false`"},
      {"123", "integer `123`"},
      {"+5", "integer `5`"},
      {"-12", "integer `-12`"},
      {"0x10", "integer `16`"},
      {"18446744073709551615", "integer `18446744073709551615`"},
      {"123456789012345678901234567890", "integer `123456789012345678901234567890`"},
      {"1.5", "floating point `1.5`"},
      {"1e3", "floating point `1000.0`"},
      {".inf", "floating point `inf`"},
      {"abc", "string \"abc\""},
      {"'5'", "string \"5\""},
      {"[a]", "sequence"},
      {"{a: b}", "map"},
  };
  for (const auto& c : cases) {
    auto doc = parse_documents("v: " + c.value + "\n")[0];
    EXPECT_EQ(describe_found(*doc.find("v")), c.found) << c.value;
  }
}

}  // namespace
}  // namespace corbel::yaml
