/*
 * Builds small ordered JSON documents and compares the text written for them byte by byte. Between
 * them the tests fix the layout (CR LF, four spaces a level, keys in insertion order), the
 * escaping of strings and the handling of invalid UTF-8.
 */
#include "core/config/schema/schema_json.hpp"

#include <gtest/gtest.h>

#include <string>

namespace corbel::core::config::schema {
namespace {

using nlohmann::ordered_json;

TEST(SchemaJsonText, LayoutOfNestedObjectsArraysAndPlainLists) {
  ordered_json doc = ordered_json::object();
  doc["b"] = "x";
  doc["a"] = {{"list", {"one", "two"}}, {"none", ordered_json::array()}};
  doc["objects"] = ordered_json::array({{{"k", 1}}, {{"k", true}}});
  doc["empty"] = ordered_json::object();
  // One array among the elements is enough to put each element on its own line, while the inner
  // [2] holds only plain values and stays on one line.
  doc["mixed"] = ordered_json::array({1, ordered_json::array({2})});
  const std::string expected =
      "{\r\n"
      "    \"b\": \"x\",\r\n"
      "    \"a\": {\r\n"
      "        \"list\": [\"one\", \"two\"],\r\n"
      "        \"none\": []\r\n"
      "    },\r\n"
      "    \"objects\": [\r\n"
      "        {\r\n"
      "            \"k\": 1\r\n"
      "        },\r\n"
      "        {\r\n"
      "            \"k\": true\r\n"
      "        }\r\n"
      "    ],\r\n"
      "    \"empty\": {},\r\n"
      "    \"mixed\": [\r\n"
      "        1,\r\n"
      "        [2]\r\n"
      "    ]\r\n"
      "}";
  EXPECT_EQ(schema_json_text(doc, FinalLineBreak::No), expected);
  EXPECT_EQ(schema_json_text(doc, FinalLineBreak::Yes), expected + "\r\n");
}

TEST(SchemaJsonText, TextsAreEscapedAsJsonRequiresAndKeepTheirUtf8) {
  ordered_json doc = {{"k\"ey", {"say \"hi\"", "back\\slash", "tab\there", "it's", "caf\xc3\xa9"}}};
  EXPECT_EQ(schema_json_text(doc, FinalLineBreak::No),
            "{\r\n    \"k\\\"ey\": [\"say \\\"hi\\\"\", \"back\\\\slash\", \"tab\\there\", "
            "\"it's\", \"caf\xc3\xa9\"]\r\n}");
}

TEST(SchemaJsonText, AnInvalidByteBecomesTheReplacementCharacter) {
  // The byte 0xFF cannot occur in UTF-8. It is written as U+FFFD, bytes EF BF BD, and the writer
  // does not throw.
  ordered_json doc = {{"k", "a\xff"}};
  EXPECT_EQ(schema_json_text(doc, FinalLineBreak::No), "{\r\n    \"k\": \"a\xef\xbf\xbd\"\r\n}");
}

}  // namespace
}  // namespace corbel::core::config::schema
