/*
 * Checks how parsed YAML nodes become typed values, and the exact errors given when they do not
 * fit. Most tests parse a short text, hand its first document to a reader and compare either the
 * resulting fields or the error's message and position. Two sample types share one field table,
 * and differ in whether keys outside it are dropped or stored; a third refuses such keys. The
 * later tests call the map, list and integer readers directly, then send a document through JSON
 * and back to YAML.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "common/fields/fields.hpp"
#include "common/fields/yaml_reader.hpp"
#include "common/yaml/yaml.hpp"

namespace corbel::yaml {
namespace read_sample_records {

// A record read by its field table, skipping the keys outside it or keeping them in `extra`.
struct Sample {
  std::string name;
  std::optional<std::string> description;
  // Keeps this default when the key is absent. An explicit null is an error, unlike for
  // `description`, where it reads as no value.
  bool flag = false;
  std::set<std::string> tags;
  // Stays empty when read through Sample's own table; only the table of SampleKeepingOthers names
  // it as the place for other keys.
  std::map<std::string, nlohmann::json> extra;
};

// One definition serves both record types, so they cannot drift apart in names or in what is
// required. `name` and `tags` must be present; the two optional fields may be missing.
template <class S>
constexpr auto sample_fields() {
  return fields::fields("struct Sample", fields::field("name", &S::name),
                        fields::optional_field("description", &S::description),
                        fields::optional_field("flag", &S::flag), fields::field("tags", &S::tags));
}

// The argument carries only a type, so the table is obtained without building a record, and each
// record type selects its own overload.
constexpr auto record_fields(std::type_identity<Sample>) { return sample_fields<Sample>(); }

// A distinct type is needed to select a different table for the same data. It adds no members, so
// converting it back to Sample loses nothing.
struct SampleKeepingOthers : Sample {};

constexpr auto record_fields(std::type_identity<SampleKeepingOthers>) {
  return sample_fields<SampleKeepingOthers>().keeping_other_keys(&SampleKeepingOthers::extra);
}

// The keys of a user file, refusing every other key.
struct UserKeys {
  std::string name;
  nlohmann::json identifiers;
  // The YAML key is spelled with a space, so a text that writes `member_of` holds an unknown key.
  nlohmann::json member_of;
};

constexpr auto record_fields(std::type_identity<UserKeys>) {
  return fields::fields("struct UserYaml", fields::field("name", &UserKeys::name),
                        fields::optional_field("identifiers", &UserKeys::identifiers),
                        fields::optional_field("member of", &UserKeys::member_of))
      .refusing_unknown_keys("a user file");
}

}  // namespace read_sample_records

namespace {

using read_sample_records::Sample;

Sample read_sample(const Node& node, bool keep_others) {
  if (keep_others) {
    // The result is cut down to its Sample base on return; `extra` belongs to that base and
    // survives.
    return fields::yaml::read_record<read_sample_records::SampleKeepingOthers>(node);
  }
  return fields::yaml::read_record<Sample>(node);
}

Sample read_text(const std::string& text, bool keep_others = false) {
  auto docs = parse_documents(text);
  // A text with no documents makes `at` throw std::out_of_range, which the handlers for Error do
  // not catch, so the test fails instead of passing by accident.
  return read_sample(docs.at(0), keep_others);
}

TEST(YamlRecordFields, ReadsFieldsAndSkipsUnknownKeys) {
  // One text covers four rules: the repeated `b` collapses in the set, `unknown` is dropped, the
  // null description becomes an empty optional, and the absent flag stays false.
  Sample s = read_text("name: n\ntags: [b, a, b]\nunknown: {x: 1}\ndescription: ~\n");
  EXPECT_EQ(s.name, "n");
  EXPECT_FALSE(s.description.has_value());
  EXPECT_FALSE(s.flag);
  EXPECT_EQ(s.tags, (std::set<std::string>{"a", "b"}));
  EXPECT_TRUE(s.extra.empty());
}

TEST(YamlRecordFields, HandsUnknownKeysToOthers) {
  Sample s = read_text("type: t\nname: n\ntags: []\nport: 5\nnested: {a: [1, x]}\n", true);
  // `type`, `port` and `nested` are outside the table; `name` and `tags` go to their fields and
  // are not copied here.
  EXPECT_EQ(s.extra.size(), 3u);
  EXPECT_EQ(s.extra["port"], 5);
  EXPECT_EQ(s.extra["nested"], nlohmann::json::parse(R"({"a": [1, "x"]})"));
}

TEST(YamlRecordFields, ReportsErrorsWithExactTextAndPosition) {
  struct Case {
    std::string text;
    std::string error;
    bool keep_others = false;
  };
  // Positions count from 1. A wrong value is reported where the value starts: in `tags: [1]` the
  // bracket is column 7 and the integer column 8. A repeated key is reported at its second
  // occurrence, as in `x: {a: 1, a: 2}`, where the second `a` is column 11. A missing field has no
  // place of its own and gets the start of the record.
  const std::vector<Case> cases = {
      {"tags: []\n", "missing field `name` at line 1 column 1"},
      {"name: n\n", "missing field `tags` at line 1 column 1"},
      {"tags: []\nname: n\nname: m\n", "duplicate field `name` at line 3 column 1"},
      {"name: 5\ntags: []\n", "invalid type: integer `5`, expected a string at line 1 column 7"},
      {"name: '5'\ntags: [1]\n", "invalid type: integer `1`, expected a string at line 2 column 8"},
      {"name: n\ntags: x\n", "invalid type: string \"x\", expected a sequence at line 2 column 7"},
      {"name: n\ntags: []\nflag: ~\n",
       "invalid type: unit value, expected a boolean at line 3 column 7"},
      {"name: n\ntags: []\nflag: yes\n",
       "invalid type: string \"yes\", expected a boolean at line 3 column 7"},
      {"name: n\ntags: []\ndescription: 1.5\n",
       "invalid type: floating point `1.5`, expected a string at line 3 column 14"},
      {"5: n\n", "invalid type: integer `5`, expected field identifier at line 1 column 1"},
      {"- a\n", "invalid type: sequence, expected struct Sample at line 1 column 1"},
      {"just text\n",
       "invalid type: string \"just text\", expected struct Sample at line 1 column 1"},
      {"name: 123456789012345678901234567890\ntags: []\n",
       "invalid type: integer `123456789012345678901234567890`, expected a string at line 1 column "
       "7"},
      {"a: &x n\nname: *x\ntags: []\n",
       "invalid type: anchor, expected a string at line 2 column 7"},
      {"name: n\ntags: []\nx: 1\nx: 2\n", "duplicate field `x` at line 4 column 1", true},
      {"name: n\ntags: []\nx: {a: 1, a: 2}\n", "duplicate entry with key \"a\" at line 3 column 11",
       true},
  };
  for (const auto& c : cases) {
    try {
      read_text(c.text, c.keep_others);
      ADD_FAILURE() << "no error for: " << c.text;
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()), c.error) << c.text;
    }
  }
}

// A key the record does not have is refused at the key, listing the record's keys and the one
// the key is nearest to; a key too far from all of them gets no suggestion.
TEST(YamlRecordFields, RefusesUnknownKeysWithTheNearestKnownOne) {
  struct Case {
    std::string key;
    // Suggestions tolerate case, separators, swapped letters and a missing or added letter.
    std::string suggestion;  // empty: none
  };
  const std::vector<Case> cases = {
      {"member_of", "member of"},
      {"Member Of", "member of"},
      {"memberof", "member of"},
      {"members of", "member of"},
      {"idenitfiers", "identifiers"},
      {"identifier", "identifiers"},
      {"nmae", "name"},
      {"policies", ""},
      {"x", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    const auto docs = parse_documents("name: a\n" + c.key + ": [b]\n");
    try {
      fields::yaml::read_record<read_sample_records::UserKeys>(docs.at(0));
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      std::string expected = "unknown key `" + c.key +
                             "` at line 2 column 1; a user file may hold `name`, `identifiers` "
                             "and `member of`";
      if (!c.suggestion.empty()) expected += "; did you mean `" + c.suggestion + "`?";
      EXPECT_EQ(std::string(e.what()), expected);
    }
  }
}

TEST(RefuseAliases, FindsTheFirstAliasAnywhereInTheTree) {
  // An anchor that nothing refers to is accepted; only its use through `*` is refused.
  EXPECT_NO_THROW(refuse_aliases(parse_documents("a: &x [1]\nb: [2]\n").at(0)));
  try {
    refuse_aliases(parse_documents("a: &x [1]\nb:\n  c: [2, *x]\n").at(0));
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    // The `*name` in the message is fixed wording, not the alias found, which is `*x` here.
    EXPECT_EQ(std::string(e.what()),
              "aliases are not allowed here at line 3 column 10; write the value out in full "
              "instead of `*name`");
  }
}

TEST(YamlRecordFields, FirstBadValueInDocumentOrderWins) {
  // The bad `name` comes after the bad `tags`, so `tags` is reported; the missing field check
  // only runs when every present value has read.
  try {
    // The table lists `name` before `tags`, so an error about `tags` shows that the text's order
    // decides, not the table's.
    read_text("tags: 1\nname: 2\n");
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.description(), "invalid type: integer `1`, expected a sequence");
  }
}

TEST(YamlRecordFields, NullDocumentIsUnitValue) {
  // A lone marker yields one null document, whereas an empty text yields none, so there is a node
  // to read and its kind is what gets refused.
  auto docs = parse_documents("---\n");
  ASSERT_EQ(docs.size(), 1u);
  try {
    read_sample(docs[0], false);
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.description(), "invalid type: unit value, expected struct Sample");
  }
}

TEST(TypedReaders, StringMapsRejectRepeatedKeysAndNonStrings) {
  // The document is copied out of the temporary vector, which is gone after this statement; the
  // pointers from `find` below point into that copy.
  auto doc = parse_documents("ok: {b: x, a: y}\nrep: {a: x, a: y}\nbad: {a: 1}\nlist: [a]\n")[0];
  EXPECT_EQ(read_string_map(*doc.find("ok")),
            (std::map<std::string, std::string>{{"a", "y"}, {"b", "x"}}));
  EXPECT_THROW(read_string_map(*doc.find("rep")), Error);
  try {
    read_string_map(*doc.find("bad"));
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.description(), "invalid type: integer `1`, expected a string");
  }
  try {
    read_string_map(*doc.find("list"));
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.description(), "invalid type: sequence, expected a map");
  }
  // Null means no map at all, which is distinct from a map without entries.
  EXPECT_FALSE(read_optional_string_map(Node::null()).has_value());
  EXPECT_EQ(read_string_list(*doc.find("list")), std::vector<std::string>{"a"});
}

TEST(TypedReaders, ReadIntAcceptsOnly64BitIntegers) {
  // `b` is written as an integer but exceeds the largest signed 64-bit value, 9223372036854775807.
  // `c` is quoted, so it is a string even though its text is a number.
  auto doc = parse_documents("a: -5\nb: 99999999999999999999\nc: '5'\n")[0];
  EXPECT_EQ(TEST_read_int(*doc.find("a")), -5);
  EXPECT_THROW(TEST_read_int(*doc.find("b")), Error);
  EXPECT_THROW(TEST_read_int(*doc.find("c")), Error);
}

TEST(Json, ConvertsBothWays) {
  auto doc = parse_documents(
      "s: x\ni: -3\nu: 18446744073709551615\nf: 2.5\nb: true\nn: ~\nl: [1, '1']\nm: {k: v}\n")[0];
  // `u` is the largest unsigned 64-bit value and must not turn negative or become a float. The
  // list holds 1 and '1' to show that the integer and the string stay apart.
  nlohmann::json j = to_json(doc);
  EXPECT_EQ(j, nlohmann::json::parse(
                   R"({"s":"x","i":-3,"u":18446744073709551615,"f":2.5,"b":true,"n":null,
                       "l":[1,"1"],"m":{"k":"v"}})"));
  // Equality after writing and parsing again requires the writer to keep the string "1"
  // distinguishable from the number; written plain, it would come back as an integer.
  EXPECT_EQ(to_json(parse_documents(write_document(from_json(j)))[0]), j);
}

}  // namespace
}  // namespace corbel::yaml
