/*
 * Reads users, groups and assets from YAML text with `from_yaml_documents` and checks the exact
 * error texts, the values read and the text `to_yaml` writes back. Bad input runs through one
 * table, where `Record` and `read_as` pick the type to read and the exception's message is
 * compared whole. Good input is read into a vector with one record for each YAML document, then
 * compared by field, by order in its sets, or by writing and reading it again. The two tests that
 * read and write a full asset share the text `kAsset`. The check for split grants works on parsed
 * nodes instead of records, because such text still reads without an error.
 */
#include "core/config/files/project_files.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/yaml/parse.hpp"
#include "common/yaml/yaml_error.hpp"

namespace corbel::core::config::files {
namespace {

// The type to read is a template argument of `from_yaml_documents`, which a table row cannot hold
// as data. This value stands in for it, and `read_as` turns it back into a type.
enum class Record { Groups, User, Asset };

// Drops the records it reads: a caller learns only whether reading threw. `Groups` reads a whole
// list of groups as one record, so its text must start with a sequence, while the other two expect
// a map.
void read_as(Record record, const std::string& text) {
  switch (record) {
    case Record::Groups:
      from_yaml_documents<GroupsYaml>(text);
      return;
    case Record::User:
      from_yaml_documents<UserYaml>(text);
      return;
    case Record::Asset:
      from_yaml_documents<YamlAssetDoc>(text);
      return;
  }
}

TEST(ProjectFileRecords, ReadingErrorsHaveExactTextsAndPositions) {
  struct Case {
    Record record;
    std::string text;
    // The complete text of `what()`, position and advice included, so rewording a message in the
    // reader means changing its rows here.
    std::string error;
  };
  const std::string identifier = "identifier:\n  name: n\n  connector: c\n  id: i\n";
  const std::vector<Case> cases = {
      {Record::User, "name: a\n", "missing field `identifiers` at line 1 column 1"},
      {Record::User, "identifiers: {}\n", "missing field `name` at line 1 column 1"},
      {Record::User, "name: 123\nidentifiers: {}\n",
       "invalid type: integer `123`, expected a string at line 1 column 7"},
      {Record::User, "name: a\nidentifiers: ~\n",
       "invalid type: unit value, expected a map at line 2 column 14"},
      {Record::User, "name: a\nidentifiers: {sf: 5}\n",
       "invalid type: integer `5`, expected a string at line 2 column 19"},
      {Record::User, "name: a\nidentifiers: {}\nmember of: ~\n",
       "invalid type: unit value, expected a sequence at line 3 column 12"},
      {Record::User, "name: a\nidentifiers: {}\nmember of: [true]\n",
       "invalid type: boolean `true`, expected a string at line 3 column 13"},
      {Record::User, "name: a\nname: b\nidentifiers: {}\n",
       "duplicate field `name` at line 2 column 1"},
      {Record::User, "- a\n",
       "invalid type: sequence, expected struct UserYaml at line 1 column 1"},
      {Record::User, "name: a\nidentifiers: {}\n---\nname: b\n",
       "missing field `identifiers` at line 4 column 1"},
      {Record::User, "name: 99999999999999999999999\nidentifiers: {}\n",
       "invalid type: integer `99999999999999999999999`, expected a string at line 1 column 7"},
      {Record::Groups, "name: g\n", "invalid type: map, expected a sequence at line 1 column 1"},
      {Record::Groups, "- description: d\n", "missing field `name` at line 1 column 3"},
      {Record::Groups, "- name: g\n  description: 1.5\n",
       "invalid type: floating point `1.5`, expected a string at line 2 column 16"},
      {Record::Groups, "- g\n",
       "invalid type: string \"g\", expected struct GroupYaml at line 1 column 3"},
      {Record::Asset, "policies: []\n", "missing field `identifier` at line 1 column 1"},
      {Record::Asset, "identifier:\n  name: n\n  id: i\n",
       "missing field `connector` at line 2 column 3"},
      {Record::Asset, "identifier:\n  name: n\n  connector: c\n  id: 7\n",
       "invalid type: integer `7`, expected a string at line 4 column 7"},
      {Record::Asset, identifier + "policies: ~\n",
       "invalid type: unit value, expected a sequence at line 5 column 11"},
      {Record::Asset, identifier + "policies:\n  - users: [a]\n    privileges: x\n",
       "invalid type: string \"x\", expected a sequence at line 7 column 17"},
      {Record::Asset, identifier + "policies:\n  - metadata: {a: [b]}\n",
       "invalid type: sequence, expected a string at line 6 column 19"},
      {Record::Asset, identifier + "default policies:\n  - path: p\n",
       "missing field `target type` at line 6 column 5"},
      {Record::Asset,
       identifier +
           "default policies:\n  - path: p\n    target type: t\n    connector-managed: ~\n",
       "invalid type: unit value, expected a boolean at line 8 column 24"},
      {Record::Asset,
       identifier +
           "default policies:\n  - path: p\n    target type: t\n    connector-managed: 'true'\n",
       "invalid type: string \"true\", expected a boolean at line 8 column 24"},
      {Record::Asset, "identifier: [n, c, i]\n",
       "invalid type: sequence, expected struct YamlAssetIdentifier at line 1 column 13"},
      {Record::Asset, "7: x\n" + identifier,
       "invalid type: integer `7`, expected field identifier at line 1 column 1"},
      {Record::Asset, "identifier: [\n", "did not find expected node content at line 2 column 1"},
      // Keys a record does not have are refused with the record's keys and the nearest one.
      {Record::User, "name: a\nidentifiers: {}\nmember_of: [g]\n",
       "unknown key `member_of` at line 3 column 1; a user file may hold `name`, `identifiers` "
       "and `member of`; did you mean `member of`?"},
      {Record::Groups, "- name: g\n  memberof: [h]\n",
       "unknown key `memberof` at line 2 column 3; a group entry may hold `name`, `description`, "
       "`identifiers` and `member of`; did you mean `member of`?"},
      {Record::Asset, identifier + "policy:\n  - users: [a]\n",
       "unknown key `policy` at line 5 column 1; an asset file may hold `identifier`, `policies` "
       "and `default policies`; did you mean `policies`?"},
      {Record::Asset, identifier + "policies:\n  - users: [a]\n    privilege: [SELECT]\n",
       "unknown key `privilege` at line 7 column 5; a policy may hold `description`, `users`, "
       "`groups`, `privileges` and `metadata`; did you mean `privileges`?"},
      {Record::Asset, "identifier:\n  name: n\n  asset_type: TABLE\n  connector: c\n  id: i\n",
       "unknown key `asset_type` at line 3 column 3; an asset identifier may hold `name`, `asset "
       "type`, `connector` and `id`; did you mean `asset type`?"},
      {Record::Asset, identifier + "default policies:\n  - path: p\n    target_type: t\n",
       "unknown key `target_type` at line 7 column 5; a default policy may hold `path`, `target "
       "type`, `connector-managed`, `description`, `users`, `groups`, `privileges` and "
       "`metadata`; did you mean `target type`?"},
      // Aliases are refused: a project file writes out what it means.
      {Record::User, "name: &n a\nidentifiers: {sf: *n}\n",
       "aliases are not allowed here at line 2 column 19; write the value out in full instead of "
       "`*name`"},
      // The groups file: a group listed twice, a member of itself, and a cycle.
      {Record::Groups, "- name: g\n- name: h\n- name: g\n  description: again\n",
       "the group `g` is listed twice at line 3 column 9; it is listed first at line 1 column 9; "
       "keep one entry for each group"},
      {Record::Groups, "- name: g\n  member of: [g]\n",
       "the group `g` is a member of itself at line 2 column 15; remove it from its own `member "
       "of`"},
      {Record::Groups,
       "- name: a\n  member of: [b]\n- name: b\n  member of: [c]\n- name: c\n  member of: [a]\n",
       "the groups form a cycle: `a` is a member of `b`, which is a member of `c`, which is a "
       "member of `a` at line 6 column 15; a group cannot be a member of itself through other "
       "groups; remove one of these `member of` entries"},
      // A string quoted whole (a key pasted in by mistake) is shown by its start only.
      {Record::Groups, "\"" + std::string(300, 'K') + "\"\n",
       "invalid type: string \"" + std::string(200, 'K') +
           "...\", expected a sequence at line 1 column 1"},
      {Record::User, "name: a\nidentifiers: {}\n" + std::string(300, 'k') + ": x\n",
       "unknown key `" + std::string(200, 'k') +
           "...` at line 3 column 1; a user file may hold `name`, `identifiers` and `member of`"},
      // NUL, which no platform stores, is refused in every form; any other control character
      // only where it stands in the file as it is: written as an escape it is a name's own.
      {Record::Groups, "- name: \"NEW\\0NUL\"\n",
       "\"NEW\\u{0}NUL\" holds the control character U+0000 at line 1 column 9; names and values "
       "may not hold control characters; remove it"},
      {Record::Groups, "- name: g\n  member of: [\"a\\x00b\", \"c\\e\"]\n",
       "\"a\\u{0}b\" holds the control character U+0000 at line 2 column 15; names and values "
       "may not hold control characters; remove it"},
      {Record::User, "name: a\nidentifiers: {sf: \"A\\u0000\"}\n",
       "\"A\\u{0}\" holds the control character U+0000 at line 2 column 19; names and values may "
       "not hold control characters; remove it"},
      {Record::User, "name: \"\\U00000000\"\nidentifiers: {}\n",
       "\"\\u{0}\" holds the control character U+0000 at line 1 column 7; names and values may "
       "not hold control characters; remove it"},
      {Record::Groups, "- name: g\n  member of: [\"a\t[8mb\"]\n",
       "\"a\\t[8mb\" holds the control character U+0009 at line 2 column 15; names and values "
       "may not hold control characters; remove it"},
      {Record::Groups,
       "- name: g\n  description: \"a\xC2\x85"
       "b\"\n",
       "\"a\\u{85}b\" holds the control character U+0085 at line 2 column 16; names and values "
       "may not hold control characters; remove it"},
      {Record::User, "name: a\nidentifiers:\n  sf: |-\n    A\n    B\n",
       "\"A\\nB\" holds the control character U+000A at line 3 column 7; names and values may "
       "not hold control characters; remove it"},
      // An escaped tab does not excuse a raw one beside it.
      {Record::Asset, identifier + "policies:\n  - users: [\"a\\tb\tc\"]\n    privileges: [x]\n",
       "\"a\\tb\\tc\" holds the control character U+0009 at line 6 column 13; names and values "
       "may not hold control characters; remove it"},
      // A blank line inside a double-quoted name folds to a raw line feed.
      {Record::User, "name: \"a\n\n  b\"\nidentifiers: {}\n",
       "\"a\\nb\" holds the control character U+000A at line 1 column 7; names and values may "
       "not hold control characters; remove it"},
      // A single-quoted scalar has no escapes.
      {Record::Groups, "- name: 'a\tb'\n",
       "\"a\\tb\" holds the control character U+0009 at line 1 column 9; names and values may "
       "not hold control characters; remove it"},
  };
  for (const auto& c : cases) {
    // Only `yaml::Error` is caught. An exception of another type leaves the loop, and the test
    // fails there without running the rows that follow.
    try {
      read_as(c.record, c.text);
      // Reached only when `read_as` returned normally. Without it a text that wrongly reads well
      // would pass unnoticed, since the comparison sits in the handler.
      ADD_FAILURE() << "no error for:\n" << c.text;
    } catch (const yaml::Error& e) {
      EXPECT_EQ(std::string(e.what()), c.error) << c.text;
    }
  }
}

// Descriptions are exempt from the ban on line feeds and tabs that holds for names, whether these
// are escaped or stand raw in the file. The exemption does not cover all control characters: a raw
// U+0085 in a description is refused in the table above.
TEST(ProjectFileRecords, DescriptionsMayRunOverLines) {
  EXPECT_NO_THROW(read_as(Record::Groups, "- name: g\n  description: \"a\\nb\\tc\"\n"));
  // The block scalar has no escapes, so its line feeds and the tab between `b` and `c` are raw.
  // The same raw tab in a group's name is an error.
  EXPECT_NO_THROW(read_as(Record::Groups, "- name: g\n  description: |\n    a\n    b\tc\n"));
}

// A control character written as an escape of a double-quoted scalar is read as the name holds
// it, whichever escape writes it.
TEST(ProjectFileRecords, EscapedControlCharactersAreReadAsTheyAre) {
  struct Case {
    // The YAML source of the scalar, its double quotes included. Backslashes are doubled for C++,
    // so `\\e` here reaches the YAML reader as `\e`.
    std::string written;
    // The bytes expected after reading, in UTF-8: `\x80` in YAML names the character U+0080, which
    // becomes the two bytes C2 80, not the single byte 80.
    std::string read;
  };
  // A backslash before a real tab is also an escape for a tab, which is why the fourth row ends in
  // `\td` twice over. In the folded row the first line break becomes one space, while the
  // backslash at the end of the second line joins the lines with nothing between them.
  const std::vector<Case> cases = {
      {"\"EVIL\\e]0;title\\a\\e[2K\"", "EVIL\x1b]0;title\x07\x1b[2K"},
      {"\"EVIL\\x1b]0;t\\x07\"", "EVIL\x1b]0;t\x07"},
      {"\"\\u001B[8m\\U0000001b\"", "\x1b[8m\x1b"},
      {"\"a\\nb\\rc\\td\\\td\"", "a\nb\rc\td\td"},
      {"\"\\b\\v\\f\\x7f\"", "\b\v\f\x7f"},
      {"\"c1 \\x80\\u009b\\N\\x9F\"", "c1 \xC2\x80\xC2\x9B\xC2\x85\xC2\x9F"},
      // Offsets count bytes: text before the name may be of more than one byte a character.
      {"\"\xC3\xBC\xE2\x82\xAC\\e\"", "\xC3\xBC\xE2\x82\xAC\x1b"},
      // An escaped backslash before a letter is no escape of a control character.
      {"\"a\\\\n\"", "a\\n"},
      // Escapes spread over a folded line.
      {"\"a\\e\n  b\\\n  \\e\"", "a\x1b b\x1b"},
  };
  for (const Case& c : cases) {
    const std::string text = "name: " + c.written + "\nidentifiers: {sf: " + c.written +
                             "}\nmember of: [" + c.written + "]\n";
    // Declared outside the macro because `ASSERT_NO_THROW` runs its statement in a nested block,
    // where a variable declared inside would be lost.
    std::vector<UserYaml> users;
    ASSERT_NO_THROW(users = from_yaml_documents<UserYaml>(text)) << text;
    // An `ASSERT` ends the test at once, which keeps the indexing of `users[0]` below from
    // reaching into an empty vector.
    ASSERT_EQ(users.size(), 1u);
    EXPECT_EQ(users[0].name, c.read) << text;
    EXPECT_EQ(users[0].identifiers.at("sf"), c.read) << text;
    EXPECT_EQ(users[0].member_of, std::set<std::string>{c.read}) << text;
  }
  // Written with a byte order mark and with CRLF line ends, a file's positions still find the
  // escapes.
  for (const std::string& text : {std::string("\xEF\xBB\xBFname: \"a\\eb\"\nidentifiers: {}\n"),
                                  std::string("identifiers: {}\r\nname: \"a\\eb\"\r\n")}) {
    std::vector<UserYaml> users;
    ASSERT_NO_THROW(users = from_yaml_documents<UserYaml>(text)) << text;
    ASSERT_EQ(users.size(), 1u);
    // The literal is split because a C++ hex escape takes as many hex digits as follow: `\x1bb`
    // would be read as one number, not as the escape character and a `b`.
    EXPECT_EQ(users[0].name,
              "a\x1b"
              "b");
  }
}

// Text with no document in it, be it empty or only a comment, is not an error and gives an empty
// vector. For groups this differs from one record that holds an empty list.
TEST(ProjectFileRecords, TextWithoutDocumentsGivesNoRecords) {
  EXPECT_TRUE(from_yaml_documents<UserYaml>("").empty());
  EXPECT_TRUE(from_yaml_documents<GroupsYaml>("# nothing yet\n").empty());
}

// `member of` is read into a set, so the repeated `b` is dropped without an error and the names
// come out sorted. Writing back therefore gives `a`, `b` in block style, not the `[b, a, b]` that
// was read.
TEST(UserYaml, ReadsAndWritesBack) {
  auto users = from_yaml_documents<UserYaml>("name: ann\nidentifiers: {}\nmember of: [b, a, b]\n");
  ASSERT_EQ(users.size(), 1u);
  EXPECT_EQ(users[0].name, "ann");
  EXPECT_TRUE(users[0].identifiers.empty());
  EXPECT_EQ(users[0].member_of, (std::set<std::string>{"a", "b"}));
  EXPECT_EQ(to_yaml(users[0]), "name: ann\nidentifiers: {}\nmember of:\n  - a\n  - b\n");
  // A user in no group still gets the key.
  EXPECT_EQ(to_yaml(UserYaml{"ann", {}, {}}), "name: ann\nidentifiers: {}\nmember of: []\n");
}

// Documents become records in file order, and the second leaves the first unchanged. Each document
// must still be valid: a second one without `identifiers` makes the whole read throw, as the error
// table shows.
TEST(UserYaml, SecondDocumentIsReadButFirstIsUsed) {
  auto users = from_yaml_documents<UserYaml>(
      "name: a\nidentifiers: {sf: A}\n---\nname: b\nidentifiers: {}\n");
  ASSERT_EQ(users.size(), 2u);
  EXPECT_EQ(users[0].name, "a");
  EXPECT_EQ(users[0].identifiers.at("sf"), "A");
}

// Each of these strings but the keys would be a number, boolean or null if written plain, and the
// reader refuses those where it expects a string. The round trip holds only if the writer quotes
// them: a plain `123` would come back as an invalid integer.
TEST(UserYaml, QuotedNumbersAreStringsAndRoundTrip) {
  UserYaml user{"123", {{"sf", "true"}, {"tab", "~"}}, {"null", "42"}};
  std::string text = to_yaml(user);
  auto back = from_yaml_documents<UserYaml>(text);
  ASSERT_EQ(back.size(), 1u) << text;
  EXPECT_EQ(back[0], user) << text;
}

// A null description counts as absent, whereas a null `member of` in a user is refused. The group
// writer also leaves out empty `identifiers` and `member of`, which the user writer keeps as `{}`
// and `[]`.
TEST(GroupYaml, OnlyNameIsWrittenForABareGroup) {
  auto groups = from_yaml_documents<GroupsYaml>("- name: g\n  description: ~\n");
  ASSERT_EQ(groups.size(), 1u);
  ASSERT_EQ(groups[0].size(), 1u);
  const GroupYaml& g = *groups[0].begin();
  EXPECT_FALSE(g.description.has_value());
  EXPECT_TRUE(g.identifiers.empty());
  EXPECT_TRUE(g.member_of.empty());
  EXPECT_EQ(to_yaml(groups[0]), "- name: g\n");
}

// Each group is listed once (a second entry of a name is refused, see the reading errors above).
TEST(GroupYaml, GroupsAreSortedAndWrittenBack) {
  auto groups = from_yaml_documents<GroupsYaml>(
      "- name: b\n- name: a\n  member of: [x]\n"
      "- name: c\n  identifiers: {z: 1z, a: '1'}\n  description: |\n    two\n    lines\n");
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].size(), 3u);
  std::string text = to_yaml(groups[0]);
  // Keys come out in a fixed order, so `description` precedes `identifiers` although the input has
  // them the other way round. The `1` needs quotes to stay a string, `1z` does not, and the block
  // description turns into one quoted line with its line feeds escaped.
  EXPECT_EQ(text,
            "- name: a\n  member of:\n    - x\n- name: b\n- name: c\n"
            "  description: \"two\\nlines\\n\"\n  identifiers:\n    a: \"1\"\n    z: 1z\n");
  EXPECT_EQ(from_yaml_documents<GroupsYaml>(text)[0], groups[0]);
}

// Bytes compare as unsigned values: `B` is 0x42, `a` is 0x61 and the first byte of the last name
// is 0xC3. With equal names an absent description sorts first, and with that equal too, a set that
// is the start of another, `{x}` against `{x, y}`, is the smaller.
TEST(GroupYaml, OrderComparesBytesThenAbsentBeforePresent) {
  GroupYaml upper{"B", std::nullopt, {}, {}};
  GroupYaml lower{"a", std::nullopt, {}, {}};
  GroupYaml high_byte{"\xc3\xa9", std::nullopt, {}, {}};
  GroupYaml with_description{"a", "d", {}, {}};
  EXPECT_LT(upper, lower);
  EXPECT_LT(lower, high_byte);
  EXPECT_LT(lower, with_description);
  EXPECT_LT((GroupYaml{"a", std::nullopt, {}, {"x"}}),
            (GroupYaml{"a", std::nullopt, {}, {"x", "y"}}));
}

// Four policies, two of them identical and none in sorted order with regard to the described one,
// which stands first. Both default policies have the same path and target type and differ in their
// other fields, so neither may be dropped as a duplicate.
const char* kAsset =
    "identifier:\n"
    "  name: DB/S/T\n"
    "  asset type: table\n"
    "  connector: sf\n"
    "  id: db.s.t\n"
    "policies:\n"
    "  - description: second\n"
    "    users: []\n"
    "    privileges: [SELECT]\n"
    "  - users: [u]\n"
    "  - users: [u]\n"
    "  - description: ~\n"
    "    groups: [g]\n"
    "    metadata: {k: v, a: b}\n"
    "default policies:\n"
    "  - path: '*'\n"
    "    target type: table\n"
    "    connector-managed: false\n"
    "    privileges: ~\n"
    "  - path: '*'\n"
    "    target type: table\n"
    "    connector-managed: true\n"
    "    groups: [g]\n";

TEST(YamlAssetDoc, ReadsPoliciesAsOrderedSets) {
  auto docs = from_yaml_documents<YamlAssetDoc>(kAsset);
  ASSERT_EQ(docs.size(), 1u);
  const YamlAssetDoc& doc = docs[0];
  EXPECT_EQ(doc.identifier.asset_type, "table");
  // Three, not four: the two `users: [u]` items are equal and the set keeps one.
  ASSERT_EQ(doc.policies.size(), 3u);
  auto it = doc.policies.begin();
  // No description first: the groups-only policy has no users (absent before present).
  EXPECT_FALSE(it->users.has_value());
  EXPECT_EQ(it->metadata, (std::map<std::string, std::string>{{"a", "b"}, {"k", "v"}}));
  ++it;
  EXPECT_EQ(it->users, (std::set<std::string>{"u"}));
  EXPECT_FALSE(it->privileges.has_value());
  ++it;
  EXPECT_EQ(it->description, "second");
  // `users: []` is read as present but empty, which is distinct from a policy without the key. The
  // writer keeps that difference.
  EXPECT_EQ(it->users, std::set<std::string>{});
  ASSERT_EQ(doc.default_policies.size(), 2u);
  EXPECT_FALSE(doc.default_policies.begin()->connector_managed);
  EXPECT_TRUE(doc.default_policies.rbegin()->connector_managed);
}

// An absent `privileges` is written as `~`, while other absent fields are left out.
// `connector-managed` is written only when true, so the `false` in the input disappears.
TEST(YamlAssetDoc, WritesKeysInOrderWithNullPrivileges) {
  auto doc = from_yaml_documents<YamlAssetDoc>(kAsset).at(0);
  EXPECT_EQ(to_yaml(doc),
            "identifier:\n"
            "  name: DB/S/T\n"
            "  asset type: table\n"
            "  connector: sf\n"
            "  id: db.s.t\n"
            "policies:\n"
            "  - groups:\n"
            "      - g\n"
            "    privileges: ~\n"
            "    metadata:\n"
            "      a: b\n"
            "      k: v\n"
            "  - users:\n"
            "      - u\n"
            "    privileges: ~\n"
            "  - description: second\n"
            "    users: []\n"
            "    privileges:\n"
            "      - SELECT\n"
            "default policies:\n"
            "  - path: \"*\"\n"
            "    target type: table\n"
            "    privileges: ~\n"
            "  - path: \"*\"\n"
            "    target type: table\n"
            "    connector-managed: true\n"
            "    groups:\n"
            "      - g\n"
            "    privileges: ~\n");
  // Reading the written text again must give an equal record, which shows that nothing is lost by
  // the omissions: a missing `connector-managed` reads as false and a null `privileges` as absent.
  EXPECT_EQ(from_yaml_documents<YamlAssetDoc>(to_yaml(doc)).at(0), doc);
}

// An item that gives privileges to nobody, or names grantees without privileges, is one grant
// split by its indentation: found at the item, with what to write; `privileges: ~` counts as
// privileges (none).
TEST(YamlAssetDoc, AGrantSplitByItsIndentationIsFoundAtItsItem) {
  const std::string id = "identifier: {name: T, connector: sf, id: x}\n";
  // Pairs of a text and the expected message, where an empty message means that no split grant is
  // found. In the first text both items are incomplete, yet only the earlier one is reported. When
  // both `users` and `groups` are present, the message names both but uses `users` for the
  // indentation.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {id + "policies:\n  - groups: [g]\n  - privileges: [SELECT]\n",
       "a policy with `groups` but no `privileges` at line 3 column 5; write its `privileges` in "
       "the same item, indented like `groups` (`privileges: ~` gives none)"},
      {id + "policies:\n  - users: [u]\n    privileges: [SELECT]\n  - privileges: [INSERT]\n",
       "a policy with `privileges` but no `users` or `groups` at line 5 column 5; name who "
       "receives them under `users` or `groups` in the same item, indented like `privileges`"},
      {id + "default policies:\n  - {path: /*, target type: TABLE, users: [u], groups: [g]}\n",
       "a default policy with `users` and `groups` but no `privileges` at line 3 column 5; write "
       "its `privileges` in the same item, indented like `users` (`privileges: ~` gives none)"},
      {id + "policies:\n  - {users: [u], privileges: ~}\n", ""},
  };
  for (const auto& [text, message] : cases) {
    // The result is empty or an error object that is returned, not thrown, so the two outcomes can
    // be compared as strings below.
    const auto half = find_half_grant(yaml::parse_documents(text).front());
    EXPECT_EQ(half ? std::string(half->what()) : std::string(), message) << text;
  }
}

// Empty policy lists and an absent asset type are left out altogether, unlike a user's empty
// `member of`, which is written as `[]`.
TEST(YamlAssetDoc, MinimalDocumentWritesOnlyTheIdentifier) {
  YamlAssetDoc doc;
  doc.identifier = {"n", std::nullopt, "c", "i"};
  EXPECT_EQ(to_yaml(doc), "identifier:\n  name: n\n  connector: c\n  id: i\n");
}

// An earlier field outranks the later ones: `described` has no users, yet it sorts after `users_a`
// because a present description comes after an absent one. Within `users`, absent comes before the
// empty set, and the empty set before `{a}`.
TEST(YamlPolicy, OrderIsDescriptionUsersGroupsPrivilegesMetadata) {
  YamlPolicy none;
  YamlPolicy described{"a", std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  YamlPolicy empty_users{std::nullopt, std::set<std::string>{}, std::nullopt, std::nullopt,
                         std::nullopt};
  YamlPolicy users_a{std::nullopt, std::set<std::string>{"a"}, std::nullopt, std::nullopt,
                     std::nullopt};
  EXPECT_LT(none, empty_users);
  EXPECT_LT(empty_users, users_a);
  EXPECT_LT(users_a, described);
}

}  // namespace
}  // namespace corbel::core::config::files
