// The YAML adapter of record tables: the exact text a small record writes (fields left out at
// their defaults, maps in key order, none as null), that it reads back, and the exact texts and
// positions of its read errors.

#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "common/fields/fields.hpp"
#include "common/fields/yaml_reader.hpp"
#include "common/fields/yaml_writer.hpp"
#include "common/yaml/parse.hpp"
#include "common/yaml/write.hpp"
#include "common/yaml/yaml_error.hpp"

namespace corbel::fields::yaml {
namespace yaml_sample {

struct Owner {
  std::string name{};
  std::optional<std::string> email{};
  bool operator==(const Owner&) const = default;
  auto operator<=>(const Owner&) const = default;
};

constexpr auto record_fields(std::type_identity<Owner>) {
  return fields("struct Owner", field("name", &Owner::name),
                omit_default(optional_field("email", &Owner::email)))
      .refusing_unknown_keys("an owner");
}

struct Box {
  std::string label{};
  bool sealed = false;
  std::optional<std::set<std::string>> tags{};
  std::unordered_map<std::string, std::string> sizes{};
  std::map<std::string, std::string> notes{};
  std::vector<Owner> owners{};
  std::set<Owner> keepers{};
  bool operator==(const Box&) const = default;
};

constexpr auto record_fields(std::type_identity<Box>) {
  return fields("struct Box", field("label", &Box::label),
                omit_default(optional_field("sealed", &Box::sealed)),
                optional_field("tags", &Box::tags), field("sizes", &Box::sizes),
                omit_default(optional_field("notes", &Box::notes)),
                optional_field("owners", &Box::owners),
                omit_default(optional_field("keepers", &Box::keepers)))
      .refusing_unknown_keys("a box");
}

// Skips unknown keys: the table names no holder.
struct Loose {
  std::string name{};
  bool operator==(const Loose&) const = default;
};

constexpr auto record_fields(std::type_identity<Loose>) {
  return fields("struct Loose", field("name", &Loose::name));
}

// Keeps the keys outside its table, with their values.
struct Plug {
  std::string type{};
  std::map<std::string, nlohmann::json> other{};
  bool operator==(const Plug&) const = default;
};

constexpr auto record_fields(std::type_identity<Plug>) {
  return fields("struct Plug", field("type", &Plug::type)).keeping_other_keys(&Plug::other);
}

}  // namespace yaml_sample

namespace {

using yaml_sample::Box;
using yaml_sample::Loose;
using yaml_sample::Owner;

Box read_box_text(std::string_view text) {
  const auto documents = corbel::yaml::parse_documents(text);
  return read_record<Box>(documents.at(0));
}

TEST(YamlRecords, WritesTableOrderAndReadsBack) {
  struct Case {
    const char* label;
    Box box{};
    const char* text;
  };
  const std::vector<Case> cases = {
      {"defaults left out, none as null", Box{.label = "a"},
       "label: a\ntags: ~\nsizes: {}\nowners: []\n"},
      {"every field",
       Box{.label = "true",
           .sealed = true,
           .tags = std::set<std::string>{"b", "a"},
           .sizes = {{"y", "2"}, {"x", "1"}},
           .notes = {{"k", "two\nlines"}},
           .owners = {Owner{.name = "o", .email = "e"}, Owner{.name = "p"}},
           .keepers = {Owner{.name = "z"}, Owner{.name = "k"}}},
       "label: \"true\"\nsealed: true\ntags:\n  - a\n  - b\nsizes:\n  x: \"1\"\n  y: \"2\"\n"
       "notes:\n  k: \"two\\nlines\"\nowners:\n  - name: o\n    email: e\n  - name: p\n"
       "keepers:\n  - name: k\n  - name: z\n"},
      {"present but empty", Box{.label = "", .tags = std::set<std::string>{}},
       "label: \"\"\ntags: []\nsizes: {}\nowners: []\n"},
  };
  for (const Case& c : cases) {
    const std::string text = corbel::yaml::write_document(write_record(c.box));
    EXPECT_EQ(text, c.text) << c.label;
    EXPECT_EQ(read_box_text(text), c.box) << c.label << "\n" << text;
  }
}

TEST(YamlRecords, ReadsKeysInAnyOrderAndNullAsNone) {
  EXPECT_EQ(read_box_text("sizes: {}\ntags: null\nlabel: a\nkeepers: [{name: k}, {name: k}]\n"),
            (Box{.label = "a", .keepers = {Owner{.name = "k"}}}));
  const auto loose = corbel::yaml::parse_documents("other: 1\nname: n\n");
  EXPECT_EQ(read_record<Loose>(loose.at(0)), Loose{.name = "n"});
}

// The keys outside the table follow the table's fields, in key order, with any YAML value; a
// repeated one is refused like a repeated field.
TEST(YamlRecords, KeysOutsideATableAreKeptWhenTheTableSaysSo) {
  using yaml_sample::Plug;
  const Plug plug{
      .type = "t",
      .other = {{"z", nlohmann::json::parse(R"({"a": [1, null]})")}, {"b", true}, {"m", "5"}}};
  const std::string text = corbel::yaml::write_document(write_record(plug));
  EXPECT_EQ(text, "type: t\nb: true\nm: \"5\"\nz:\n  a:\n    - 1\n    - ~\n");
  EXPECT_EQ(read_record<Plug>(corbel::yaml::parse_documents(text).at(0)), plug);
  EXPECT_EQ(read_record<Plug>(corbel::yaml::parse_documents("b: 1\ntype: t\n").at(0)),
            (Plug{.type = "t", .other = {{"b", 1}}}));
  try {
    read_record<Plug>(corbel::yaml::parse_documents("type: t\nb: 1\nb: 2\n").at(0));
    ADD_FAILURE() << "no error";
  } catch (const corbel::yaml::Error& e) {
    EXPECT_EQ(std::string(e.what()), "duplicate field `b` at line 3 column 1");
  }
}

TEST(YamlRecords, ErrorTextsAndPositions) {
  struct Case {
    const char* label;
    const char* text;
    const char* error;
  };
  const std::vector<Case> cases = {
      {"missing field", "label: a\n", "missing field `sizes` at line 1 column 1"},
      {"duplicate field", "label: a\nsizes: {}\nlabel: b\n",
       "duplicate field `label` at line 3 column 1"},
      {"duplicate entry", "label: a\nsizes: {x: '1', x: '2'}\n",
       "duplicate entry with key \"x\" at line 2 column 17"},
      {"wrong type", "label: a\nsizes: {}\nsealed: 'yes'\n",
       "invalid type: string \"yes\", expected a boolean at line 3 column 9"},
      {"not a record", "- a\n", "invalid type: sequence, expected struct Box at line 1 column 1"},
      {"not a sequence", "label: a\nsizes: {}\nowners: o\n",
       "invalid type: string \"o\", expected a sequence at line 3 column 9"},
      {"key not text", "label: a\nsizes: {}\n7: x\n",
       "invalid type: integer `7`, expected field identifier at line 3 column 1"},
      {"unknown key", "label: a\nsizes: {}\nsealde: true\n",
       "unknown key `sealde` at line 3 column 1; a box may hold `label`, `sealed`, `tags`, "
       "`sizes`, `notes`, `owners` and `keepers`; did you mean `sealed`?"},
      {"nested record", "label: a\nsizes: {}\nowners:\n  - name: o\n    mail: m\n",
       "unknown key `mail` at line 5 column 5; an owner may hold `name` and `email`; did you "
       "mean `email`?"},
      {"nested missing", "label: a\nsizes: {}\nowners:\n  - email: e\n",
       "missing field `name` at line 4 column 5"},
  };
  for (const Case& c : cases) {
    try {
      read_box_text(c.text);
      ADD_FAILURE() << c.label << ": no error";
    } catch (const corbel::yaml::Error& e) {
      EXPECT_EQ(std::string(e.what()), c.error) << c.label;
    }
  }
}

}  // namespace
}  // namespace corbel::fields::yaml
