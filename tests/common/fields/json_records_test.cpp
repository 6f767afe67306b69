// The JSON adapter of record tables: what a small record writes (an omit_default field left out
// at its default), that it reads back, and the exact texts of its read errors, with and without
// positions.

#include <gtest/gtest.h>

#include <array>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "common/error.hpp"
#include "common/fields/fields.hpp"
#include "common/fields/json_document.hpp"
#include "common/fields/json_reader.hpp"
#include "common/fields/json_writer.hpp"

namespace corbel::fields::json {
namespace json_sample {

enum class Shade { Red, Green, Blue };
inline constexpr std::array<std::string_view, 3> kShadeNames = {"Red", "Green", "Blue"};

struct Leaf {
  std::string id{};
  std::optional<std::string> note{};
  std::vector<std::string> tags{};
  bool operator==(const Leaf&) const = default;
};

constexpr auto record_fields(std::type_identity<Leaf>) {
  return fields("struct Leaf", field("id", &Leaf::id), optional_field("note", &Leaf::note),
                trailing_field("tags", &Leaf::tags));
}

struct Tree {
  std::string name{};
  bool open = false;
  Shade shade = Shade::Red;
  std::vector<Leaf> leaves{};
  std::set<std::string> labels{};
  std::unordered_map<std::string, std::string> extra{};
  bool operator==(const Tree&) const = default;
};

constexpr auto record_fields(std::type_identity<Tree>) {
  return fields("struct Tree", field("name", &Tree::name), field("open", &Tree::open),
                field("shade", &Tree::shade, Names{"enum Shade", kShadeNames}),
                optional_field("leaves", &Tree::leaves), optional_field("labels", &Tree::labels),
                omit_default(optional_field("extra", &Tree::extra)));
}

}  // namespace json_sample

namespace {

using json_sample::Leaf;
using json_sample::Shade;
using json_sample::Tree;

Tree read_tree_text(std::string text) {
  Document doc = parse_text(std::move(text));
  return read_record<Tree>(Reader(doc.text), doc.root);
}

TEST(JsonRecords, WritesTableOrderAndReadsBack) {
  struct Case {
    const char* label;
    Tree tree{};
    const char* text;
  };
  const std::vector<Case> cases = {
      {"defaults, the empty map left out", Tree{},
       R"({"name":"","open":false,"shade":"Red","leaves":[],"labels":[]})"},
      {"every field",
       Tree{.name = "oak",
            .open = true,
            .shade = Shade::Blue,
            .leaves = {Leaf{.id = "l1", .note = "n", .tags = {"b", "a"}}, Leaf{.id = "l2"}},
            .labels = {"z", "a"},
            .extra = {{"y", "2"}, {"x", "1"}}},
       R"({"name":"oak","open":true,"shade":"Blue","leaves":[{"id":"l1","note":"n","tags":["b","a"]},)"
       R"({"id":"l2","note":null,"tags":[]}],"labels":["a","z"],"extra":{"x":"1","y":"2"}})"},
  };
  for (const Case& c : cases) {
    const std::string text = write_record(c.tree).dump();
    EXPECT_EQ(text, c.text) << c.label;
    EXPECT_EQ(read_tree_text(text), c.tree) << c.label;
    EXPECT_EQ(read_record<Tree>(Reader(), from_json(nlohmann::json::parse(text))), c.tree)
        << c.label;
  }
}

TEST(JsonRecords, ReadsArrayFormsAndSkipsUnknownKeys) {
  EXPECT_EQ(read_tree_text(R"(["oak", true, "Green", [], ["b", "a", "b"], {"k": "v"}])"),
            (Tree{.name = "oak",
                  .open = true,
                  .shade = Shade::Green,
                  .labels = {"a", "b"},
                  .extra = {{"k", "v"}}}));
  EXPECT_EQ(read_tree_text(R"({"shade": "Red", "more": [1], "open": false, "name": "a",
                               "leaves": [["l1", null], ["l2", "n"]]})"),
            (Tree{.name = "a", .leaves = {Leaf{.id = "l1"}, Leaf{.id = "l2", .note = "n"}}}));
}

// A reader over text names the line and column; one over a parsed value has no positions.
TEST(JsonRecords, ErrorTexts) {
  struct Case {
    const char* label;
    bool from_text;
    const char* text;
    const char* error;
  };
  const std::vector<Case> cases = {
      {"missing field", true, R"({"name": "a", "open": true})",
       "missing field `shade` at line 1 column 27"},
      {"missing field", false, R"({"name": "a"})", "missing field `open`"},
      {"duplicate field", true, R"({"name": "a", "name": "b"})",
       "duplicate field `name` at line 1 column 20"},
      {"wrong type", true, R"({"name": 5})",
       "invalid type: integer `5`, expected a string at line 1 column 10"},
      {"wrong type", false, R"({"name": "a", "open": "yes"})",
       "invalid type: string \"yes\", expected a boolean"},
      {"not a record", true, R"("oak")",
       "invalid type: string \"oak\", expected struct Tree at line 1 column 5"},
      {"unknown name", true, "{\"name\": \"a\",\n \"open\": true, \"shade\": \"Pink\"}",
       "unknown variant `Pink`, expected one of `Red`, `Green`, `Blue` at line 2 column 30"},
      {"enum not text", false, R"(["a", false, 1])",
       "invalid type: integer `1`, expected enum Shade"},
      {"short array", true, R"(["oak"])",
       "invalid length 1, expected struct Tree with 6 elements at line 1 column 7"},
      {"long array", true, R"(["a", false, "Red", [], [], {}, 7])",
       "trailing characters at line 1 column 33"},
      {"long array", false, R"(["a", false, "Red", [], [], {}, 7])",
       "invalid length 7, expected fewer elements in array"},
      {"short leaf", true, R"(["oak", true, "Red", [["l1"]]])",
       "invalid length 1, expected struct Leaf with 3 elements at line 1 column 28"},
      {"nested", true, R"({"name": "a", "open": true, "shade": "Red", "leaves": [{"note": null}]})",
       "missing field `id` at line 1 column 69"},
      {"set item", true, R"({"name": "a", "open": true, "shade": "Red", "labels": [true]})",
       "invalid type: boolean `true`, expected a string at line 1 column 59"},
  };
  for (const Case& c : cases) {
    try {
      if (c.from_text) {
        read_tree_text(c.text);
      } else {
        read_record<Tree>(Reader(), from_json(nlohmann::json::parse(c.text)));
      }
      ADD_FAILURE() << c.label << ": no error";
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()), c.error) << c.label;
    }
  }
}

}  // namespace
}  // namespace corbel::fields::json
