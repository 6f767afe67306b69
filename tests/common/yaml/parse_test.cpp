#include <gtest/gtest.h>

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

TEST(ParseDocuments, SyntaxErrorCarriesDescriptionAndPosition) {
  try {
    parse_documents("a: 1\nb: [x\n");
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.description(), "end of sequence flow not found");
    ASSERT_TRUE(e.mark().has_value());
    EXPECT_EQ(std::string(e.what()), "end of sequence flow not found at line 3 column 1");
  }
}

TEST(ParseDocuments, SyntaxErrorInALaterDocumentFailsTheWholeText) {
  EXPECT_THROW(parse_documents("a: 1\n---\nb: [\n"), Error);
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
