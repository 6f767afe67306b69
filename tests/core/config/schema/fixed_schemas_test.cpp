/*
 * Checks the fixed JSON texts, four schemas and the editor settings, from the outside: first their
 * bytes, then their parsed content. The table of documents drives the layout test and, through the
 * lookup by name, the two tests that walk lists of JSON pointers and expected values. Those tests
 * parse the text afresh for every row, so no state passes between rows or tests. The last test
 * takes one regular expression out of the asset schema and runs it on sample paths. A change to a
 * schema text therefore usually needs the matching row here changed too.
 */
#include "core/config/schema/fixed_schemas.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

namespace corbel::core::config::schema {
namespace {

using nlohmann::json;

// Pairs a label with the function that yields the text. Holding the function rather than the text
// means nothing is fetched until a test calls it.
struct Document {
  // Serves twice: as the trace label in the layout test and as the key that text_of compares with.
  const char* name;
  // Returns a reference, so callers can bind to the text without copying it.
  const std::string& (*text)();
};

// A document added here gets the line break and indent checks with no further code. The settings
// are listed for those checks; the pointer tables below name only the four schemas.
const Document kDocuments[] = {{"users", users_schema_text},
                               {"groups", groups_schema_text},
                               {"assets", assets_schema_text},
                               {"tags", tags_schema_text},
                               {"settings", vscode_settings_text}};

// Throws json::parse_error on malformed text. Plain json keeps object keys sorted, not in the
// order of the text, so a check of key order has to parse with ordered_json instead.
json parsed(const std::string& text) { return json::parse(text); }

TEST(FixedSchemas, EveryDocumentIsJsonWithCrLfLinesFourSpaceIndentAndAFinalLineBreak) {
  for (const auto& doc : kDocuments) {
    const std::string& text = doc.text();
    // Adds the document's label to each failure in this pass of the loop; without it a byte offset
    // would not tell which text it belongs to.
    SCOPED_TRACE(doc.name);
    // A parse failure is recorded but does not end the pass, so the byte checks below still run on
    // a text that is not valid JSON.
    EXPECT_NO_THROW(parsed(text));
    ASSERT_GE(text.size(), 2u);
    // The last three bytes must be the closing brace and a single line break, which also rules out
    // a blank line at the end.
    EXPECT_EQ(text.substr(text.size() - 3), "}\r\n");
    for (std::size_t i = 0; i < text.size(); ++i) {
      // This check and the next one look at the pair from both sides: a line feed needs a carriage
      // return before it, and a carriage return needs a line feed after it. Together they leave CR
      // LF as the only line break.
      if (text[i] == '\n') {
        ASSERT_EQ(text[i - 1], '\r') << "bare line feed at " << i;
      }
      if (text[i] == '\r') {
        // When the carriage return is the very last byte, i + 1 equals the size, where a
        // std::string yields a null character, so the comparison fails instead of reading past the
        // text.
        ASSERT_EQ(text[i + 1], '\n') << "bare carriage return at " << i;
      }
    }
    // Every line after the first is indented by a multiple of four spaces.
    std::size_t start = 0;
    // Each hit is a line end, and adding 2 steps over it to the first byte of the next line, which
    // also keeps the search from finding the same break again. After the final break start equals
    // the size: zero spaces are counted, the next search returns npos and the loop ends.
    while ((start = text.find("\r\n", start)) != std::string::npos) {
      start += 2;
      std::size_t spaces = 0;
      while (start + spaces < text.size() && text[start + spaces] == ' ') ++spaces;
      // An indent of 0, 4 or 8 passes and one of 6 fails. Only the multiple is checked, not
      // whether the depth suits the nesting. Being an EXPECT, it reports every badly indented
      // line.
      EXPECT_EQ(spaces % 4, 0u) << "line at byte " << start;
    }
  }
}

// Compares bytes rather than parsed values, because parsing into plain json would sort the keys
// and hide a change in the order assets, groups, users, tags.
TEST(FixedSchemas, EditorSettingsMapEachSchemaToItsFilesInOrder) {
  const std::string expected =
      "{\r\n"
      "    \"yaml.schemas\": {\r\n"
      "        \".schema/assets.json\": [\"/assets/**/*.yaml\"],\r\n"
      "        \".schema/groups.json\": [\"/groups/**/*.yaml\"],\r\n"
      "        \".schema/users.json\": [\"/users/**/*.yaml\"],\r\n"
      "        \".schema/tags.json\": [\"/tags/**/*.yaml\"]\r\n"
      "    }\r\n"
      "}\r\n";
  EXPECT_EQ(vscode_settings_text(), expected);
  // The size is a second, separate statement of the same text: 3 + 23 bytes for the opening lines,
  // 55 + 55 + 53 + 50 for the four mappings and 7 + 3 for the closing lines give 249, each CR LF
  // counting as two.
  EXPECT_EQ(vscode_settings_text().size(), 249u);
}

TEST(FixedSchemas, EachSchemaNamesDraft07AndItsOwnId) {
  // The ids are the same relative paths that the editor settings use as keys. A $ref is resolved
  // against the $id, so config.json#/properties/groups inside .schema/users.json leads to
  // .schema/config.json.
  const std::pair<const std::string& (*)(), const char*> ids[] = {
      {users_schema_text, ".schema/users.json"},
      {groups_schema_text, ".schema/groups.json"},
      {assets_schema_text, ".schema/assets.json"},
      {tags_schema_text, ".schema/tags.json"}};
  for (const auto& [text, id] : ids) {
    // ordered_json is needed to see which member comes first. Plain json would sort $id before
    // $schema, and the checks on the first two keys would fail for a correct text.
    auto doc = nlohmann::ordered_json::parse(text());
    auto first = doc.begin();
    EXPECT_EQ(first.key(), "$schema") << id;
    EXPECT_EQ(first.value(), "http://json-schema.org/draft-07/schema#") << id;
    EXPECT_EQ(std::next(first).key(), "$id") << id;
    EXPECT_EQ(std::next(first).value(), id);
  }
}

// A member of a fixed schema, by JSON pointer, and the value it must have.
struct Member {
  // Must be one of the labels in kDocuments, otherwise text_of throws.
  const char* schema;
  // A non-empty pointer starts with a slash, and a number selects an array element, as in
  // /allOf/0/$ref. Spaces and dollar signs in keys are written as they are; only a tilde or slash
  // inside a key would need escaping.
  const char* pointer;
  // A braced list of plain strings becomes a JSON array, so {"name"} stands for ["name"]. The
  // library makes an object of a braced list only if each element is itself a pair starting with a
  // string.
  json expected;
};

// Finds the text by label with a linear search. The result refers to the string that the schema
// function returned, not to a copy.
const std::string& text_of(const std::string& schema) {
  for (const auto& doc : kDocuments) {
    if (schema == doc.name) return doc.text();
  }
  // Turns a misspelt label in a table into a failed test that names the label, rather than a
  // comparison with some other document.
  throw std::runtime_error("no schema " + schema);
}

TEST(FixedSchemas, TypesRequiredListsAndReferences) {
  // Arrays compare element by element, so the required lists are fixed in their order as well as
  // their content: ["identifiers", "name"] would not equal the first such row. Members of the
  // schemas that have no row here are not compared by this test.
  const Member members[] = {
      {"users", "/type", "object"},
      {"users", "/required", {"name", "identifiers"}},
      {"users", "/properties/name/type", "string"},
      {"users", "/properties/member of/type", "array"},
      {"users", "/properties/member of/items/$ref", "config.json#/properties/groups"},
      {"users", "/properties/identifiers/type", "object"},
      {"users", "/properties/identifiers/propertyNames/$ref", "config.json#/properties/connectors"},
      {"users", "/properties/identifiers/additionalProperties/type", "string"},
      {"groups", "/type", "array"},
      {"groups", "/items/type", "object"},
      {"groups", "/items/required", {"name"}},
      {"groups", "/items/properties/member of/items/$ref", "config.json#/properties/groups"},
      {"groups", "/items/properties/description/type", "string"},
      {"groups", "/items/properties/identifiers/propertyNames/$ref",
       "config.json#/properties/connectors"},
      {"assets", "/type", "object"},
      {"assets", "/required", {"identifier"}},
      {"assets", "/additionalProperties", false},
      {"assets", "/allOf/0/$ref", "config.json#/properties/policy_matcher"},
      {"assets", "/allOf/1/$ref", "config.json#/properties/default_policy_matcher"},
      {"assets", "/properties/identifier/$ref", "#/$defs/identifier"},
      {"assets", "/properties/policies/items/$ref", "#/$defs/policy"},
      {"assets", "/properties/default policies/items/$ref", "#/$defs/default_policy"},
      {"assets", "/$defs/identifier/additionalProperties", false},
      {"assets", "/$defs/identifier/required", {"name", "asset type", "connector"}},
      {"assets", "/$defs/identifier/properties/connector/$ref",
       "config.json#/properties/connectors"},
      {"assets", "/$defs/policy/required", {"privileges"}},
      {"assets", "/$defs/policy/anyOf",
       json::parse(R"([{"required":["groups"]},{"required":["users"]}])")},
      {"assets", "/$defs/policy/properties/privileges/anyOf/0/items/type", "string"},
      {"assets", "/$defs/policy/properties/privileges/anyOf/1/type", "null"},
      {"assets", "/$defs/policy/properties/users/items/$ref", "config.json#/properties/users"},
      {"assets", "/$defs/policy/properties/metadata/additionalProperties/type", "string"},
      {"assets", "/$defs/default_policy/required", {"path", "target type", "privileges"}},
      {"assets", "/$defs/default_policy/anyOf",
       json::parse(R"([{"required":["groups"]},{"required":["users"]}])")},
      {"assets", "/$defs/default_policy/properties/connector-managed/type", "boolean"},
      {"assets", "/$defs/default_policy/properties/groups/items/$ref",
       "config.json#/properties/groups"},
      {"tags", "/type", "object"},
      {"tags", "/additionalProperties/type", "object"},
      {"tags", "/additionalProperties/required", {"apply_to"}},
      {"tags", "/additionalProperties/properties/apply_to/type", "array"},
      {"tags", "/additionalProperties/properties/apply_to/items/anyOf/0/type", "string"},
      {"tags", "/additionalProperties/properties/apply_to/items/anyOf/1/properties/name/type",
       "string"},
      {"tags", "/additionalProperties/properties/remove_from/items/anyOf/1/properties/type/type",
       "string"},
      {"tags", "/additionalProperties/properties/pass_through_lineage/type", "boolean"},
  };
  for (const auto& m : members) {
    const json doc = parsed(text_of(m.schema));
    const json::json_pointer pointer(m.pointer);
    // Checked before the access because at() throws on a pointer that leads nowhere. A missing
    // member ends the test at this row, with the schema and pointer in the message, while a wrong
    // value below is recorded and the loop goes on.
    ASSERT_TRUE(doc.contains(pointer)) << m.schema << " " << m.pointer;
    EXPECT_EQ(doc.at(pointer), m.expected) << m.schema << " " << m.pointer;
  }
}

TEST(FixedSchemas, DescriptionsWordForWord) {
  // The shared tail starts with a space so that it can follow "The groups" or "The users"
  // directly. Editing it changes the expected text for both lists of a policy and for the users of
  // a default policy.
  const std::string grant =
      " that this policy is granted to. Every policy must be applied to one or more groups or "
      "users.";
  // Used in six tag descriptions, for adding and removing alike. In two of them more text follows,
  // which is why it ends without a full stop.
  const std::string resolve = " (Corbel will try to resolve any partial names)";
  // The expected texts are compared with decoded JSON strings. The \n\n in the group name
  // description thus means two real line feeds, which the schema text has to hold as escapes.
  const Member members[] = {
      {"users", "/properties/name/description",
       "The name that will be used to refer to this user in Corbel configurations"},
      {"users", "/properties/member of/description",
       "A list of the groups this user is a member of"},
      {"users", "/properties/identifiers/description",
       "The connector-specific identities of this user. Corbel will combine users based on their "
       "email addresses, but this allows you to merge users in whatever way makes the most sense."},
      {"groups", "/description",
       "An array of groups and their group membership. Corbel groups can be nested, and Corbel "
       "handles the conversion for connectors that don't support nested groups"},
      {"groups", "/items/properties/name/description",
       "The name of the group. This is the name the group will be referred to throughout the "
       "Corbel configuration files.\n\nIf the name of a group begins with a connector name, "
       "followed by two colons, that group will only be created on the specified platform only. "
       "Otherwise, the group will be created on all connected platforms. For example "
       "Tableau::Accounting will be a group called Accounting that exists in Tableau only."},
      {"groups", "/items/properties/member of/description",
       "Names of the groups that this group is a member of"},
      {"groups", "/items/properties/description/description", "Description of the groups"},
      {"groups", "/items/properties/identifiers/description",
       "(Optional) Connector-specific names for the group. For example, a value of Snowflake: "
       "MY_GROUP would create a group called MY_GROUP on Snowflake. Corbel will use value in the "
       "name field as the group name on connectors without a custom name specified here."},
      {"assets", "/description", "Configuration for a data asset"},
      {"assets", "/properties/policies/description",
       "The policies that are configured for the asset. These policies represent policies "
       "connector specific policies that are managed within Corbel."},
      {"assets", "/properties/default policies/description",
       "The default policies that will be applied to child assets if no policy is specified "
       "within Corbel. Some of these default policies are connector-managed, meaning that they "
       "are implemented at the connector level. An example of this would be a future grant in "
       "Snowflake. All policies listed here, connector-managed or not, are also applied at the "
       "asset level to the relevant assets."},
      {"assets", "/$defs/identifier/description",
       "The identifier for the data asset managed in the file"},
      {"assets", "/$defs/identifier/properties/name/description", "The name of the data asset"},
      {"assets", "/$defs/identifier/properties/id/description",
       "The Corbel-specific stable identifier for the asset"},
      {"assets", "/$defs/identifier/properties/asset type/description", "The asset type"},
      {"assets", "/$defs/policy/properties/description/description", "A description of the policy"},
      {"assets", "/$defs/policy/properties/privileges/anyOf/0/description",
       "The connector-specific privileges to be applied as part of this policy"},
      {"assets", "/$defs/policy/properties/groups/description", "The groups" + grant},
      {"assets", "/$defs/policy/properties/users/description", "The users" + grant},
      {"assets", "/$defs/policy/properties/metadata/description",
       "Key-value pairs of metadata that are specific to this policy"},
      {"assets", "/$defs/default_policy/properties/description/description",
       "A description of the default policy"},
      {"assets", "/$defs/default_policy/properties/privileges/anyOf/0/description",
       "The connector-specific privileges to be applied as part of this policy"},
      {"assets", "/$defs/default_policy/properties/path/description",
       "A matching pattern to specify which of this asset's descendants will be affected by this "
       "policy. It is specified with asterisks (e.g.: /*/*/**)"},
      {"assets", "/$defs/default_policy/properties/target type/description",
       "The type of asset that this policy will be applied to"},
      {"assets", "/$defs/default_policy/properties/users/description", "The users" + grant},
      {"assets", "/$defs/default_policy/properties/connector-managed/description",
       "Whether this policy should be managed directly by the connector (as well as by Corbel). "
       "Connector-managed default policies are used to represent Snowflake future grants and "
       "Tableau default permissions"},
      {"tags", "/description",
       "Key-value pairs defining Corbel tags. The key is the tag name, and the value is an object "
       "representing the tag configuration"},
      {"tags", "/additionalProperties/properties/description/description",
       "A description of the tag"},
      {"tags", "/additionalProperties/properties/apply_to/description",
       "Either the name of the assets this tag should be applied to" + resolve +
           ", or an object specifying the name of the asset and its type (to resolve ambiguous "
           "names)"},
      {"tags",
       "/additionalProperties/properties/apply_to/items/anyOf/1/properties/name/description",
       "The name of an asset this tag should be applied to" + resolve},
      {"tags",
       "/additionalProperties/properties/apply_to/items/anyOf/1/properties/type/description",
       "The type of an asset this tag should be applied to" + resolve},
      {"tags", "/additionalProperties/properties/remove_from/description",
       "Either the name of the assets this tag should be removed from" + resolve +
           ", or an object specifying the name of the asset and its type (to resolve ambiguous "
           "names). You can remove tags from assets that would otherwise inherit them."},
      {"tags",
       "/additionalProperties/properties/remove_from/items/anyOf/1/properties/name/description",
       "The name of an asset this tag should be removed from" + resolve},
      {"tags",
       "/additionalProperties/properties/remove_from/items/anyOf/1/properties/type/description",
       "The type of an asset this tag should be removed from" + resolve},
      {"tags", "/additionalProperties/properties/pass_through_lineage/description",
       "Whether this tag should be inherited by assets that are derived from this asset via "
       "lineage"},
      {"tags", "/additionalProperties/properties/pass_through_hierarchy/description",
       "Whether this tag should be inherited by assets that are children of this asset via "
       "hierarchy (e.g.: the tables in a schema)"},
  };
  for (const auto& m : members) {
    const json doc = parsed(text_of(m.schema));
    const json::json_pointer pointer(m.pointer);
    ASSERT_TRUE(doc.contains(pointer)) << m.schema << " " << m.pointer;
    EXPECT_EQ(doc.at(pointer), m.expected) << m.schema << " " << m.pointer;
  }
  // The identifier's own reference carries no description.
  EXPECT_FALSE(parsed(assets_schema_text())
                   .contains(json::json_pointer("/properties/identifier/description")));
}

TEST(FixedSchemas, TheDefaultPolicyPathPatternAcceptsAsteriskPathsOnly) {
  const json doc = parsed(assets_schema_text());
  // The json value converts to std::string here and would throw if it were not a string. Parsing
  // has already halved the backslashes, so this is the expression as a regex engine should receive
  // it.
  const std::string pattern =
      doc.at(json::json_pointer("/$defs/default_policy/properties/path/pattern"));
  // Written in the JSON text with every backslash doubled.
  EXPECT_NE(assets_schema_text().find(
                R"("pattern": "^(?:\\/)?(?:(?:\\*)(?:\\/\\*)*?(?:\\/\\*\\*)?(?:\\/)?|\\*\\*)$")"),
            std::string::npos);
  // The pattern uses non-capturing groups and a lazy repeat, which the ECMAScript grammar has and
  // the POSIX ones lack.
  const std::regex re(pattern, std::regex::ECMAScript);
  const std::pair<const char*, bool> cases[] = {
      {"*", true},    {"/*", true},    {"/*/*/**", true}, {"*/*/", true}, {"**", true},
      {"/**", true},  {"*/**/", true}, {"", false},       {"a", false},   {"/**/*", false},
      {"***", false}, {"//*", false},  {"*/a", false},    {"**/", false},
  };
  for (const auto& [path, accepted] : cases) {
    // regex_match already demands that the whole path fit. A validator that searches within the
    // string relies on ^ and $ for that, and the text comparison above holds them in place. The
    // quotes in the message keep the empty path visible.
    EXPECT_EQ(std::regex_match(path, re), accepted) << '"' << path << '"';
  }
}

}  // namespace
}  // namespace corbel::core::config::schema
