#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/yaml/yaml.hpp"

namespace corbel::yaml {
namespace {

TEST(WriteDocument, StringsReadBackAsTheSameStrings) {
  const std::vector<std::string> strings = {
      "",     "plain",     "~",    "null",  "Null",   "true", "False", "yes",
      "off",  "42",        "-1",   "+3",    "0x1F",   "0o7",  "1.5",   "1e3",
      ".inf", "-.Inf",     ".nan", " lead", "trail ", "a: b", "a #b",  "#c",
      "- x",  "-",         "?",    ":",     "[x]",    "{x}",  "*a",    "&a",
      "!t",   "%p",        "@x",   "`x",    "'",      "\"",   "\\",    "a\nb",
      "\n",   "tab\there", "é ü",  "---",   "...",    "a,b",  "x::y",  "snowflake::ROLE",
      "100%", "\r\n",
  };
  // Strings the emitter would write so that the reference parser reads them otherwise (document
  // markers, line and paragraph separators, DEL), with no-break spaces, C0 controls and a byte
  // order mark beside them.
  const std::vector<std::string> unusual = {
      "--- x",     "... x",     "a\302\205b", "\302\205", "a\342\200\250b", "a\342\200\251",
      "\302\240a", "a\302\240", "\001",       "\177",     "\357\273\277a",
  };
  std::vector<std::string> all = strings;
  all.insert(all.end(), unusual.begin(), unusual.end());
  for (const auto& s : all) {
    Node doc = Node::map();
    doc.add("k", Node::string(s));
    Node list = Node::sequence();
    list.push(Node::string(s));
    doc.add("l", list);
    doc.add(Node::string(s), Node::string("v"));
    std::string text = write_document(doc);
    std::vector<Node> back;
    ASSERT_NO_THROW(back = parse_documents(text)) << text;
    ASSERT_EQ(back.size(), 1u) << text;
    EXPECT_EQ(back[0], doc) << "string [" << s << "] written as:\n" << text;
  }
}

TEST(WriteDocument, WritesBlockStyleWithEmptyCollectionsAndNull) {
  Node doc = Node::map();
  doc.add("name", Node::string("x"));
  doc.add("empty map", Node::map());
  doc.add("empty list", Node::sequence());
  doc.add("nothing", Node::null());
  Node& items = doc.add("items", Node::sequence());
  Node item = Node::map();
  item.add("a", Node::integer(1));
  item.add("b", Node::boolean(true));
  items.push(item);
  EXPECT_EQ(write_document(doc),
            "name: x\nempty map: {}\nempty list: []\nnothing: ~\nitems:\n  - a: 1\n    b: true\n");
  EXPECT_EQ(parse_documents(write_document(doc))[0], doc);
}

// A document that is one string: the markers "---" and "...", written plain, would read back as
// the start or end of a document.
TEST(WriteDocument, TopLevelStringsReadBackAsTheSameStrings) {
  for (const std::string s : {"---", "...", "--- a", "... a", "-", "a\302\205", "plain"}) {
    const std::string text = write_document(Node::string(s));
    std::vector<Node> back;
    ASSERT_NO_THROW(back = parse_documents(text)) << text;
    ASSERT_EQ(back.size(), 1u) << text;
    EXPECT_EQ(back[0], Node::string(s)) << text;
  }
}

TEST(WriteDocument, ScalarDocumentEndsWithLineBreak) {
  EXPECT_EQ(write_document(Node::string("x")), "x\n");
}

}  // namespace
}  // namespace corbel::yaml
