/*
 * Pins down how a project's config schema is built and put on disk. make_template_context turns
 * connectors, capabilities, users and groups into sorted lists, and env_schema_text renders these
 * as JSON text. generate_env_schema gives such a text for a project and the files of the working
 * directory. The first tests pass values in memory and compare text or parsed JSON. Those on
 * SchemaFilesTest use temporary directories to check which files are read, which are written and
 * in what order, and what a failure leaves behind.
 */
#include "core/config/schema/env_schema.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "core/config/schema/fixed_schemas.hpp"
#include "fakes/fake_connector.hpp"
#include "support/error_messages.hpp"
#include "support/scoped_environment.hpp"
#include "support/test_support.hpp"

namespace corbel::core::config::schema {
namespace {

using nlohmann::json;
namespace stdfs = std::filesystem;

using Privileges = std::vector<std::string>;

// The input is out of order at each level: connectors, asset types, privileges, users and groups.
// In byte order capitals come before small letters, so Snow precedes dbt and tab, and Adam
// precedes bob.
TEST(TemplateContext, ListsAreSortedByBytesAndFollowTheCapabilities) {
  const CapabilityMaps maps = {
      {"tab", {{"Workbook", {"Write", "Read"}}, {"Project", {"Read"}}}},
      {"Snow", {{"TABLE", {"SELECT", "INSERT"}}, {"DATABASE", {"USAGE"}}}},
      {"dbt", {}},
  };
  const auto context =
      make_template_context({"tab", "dbt", "Snow"}, maps, {"zoe", "Adam", "bob"}, {"g2", "G1"});
  using Triple = std::tuple<std::string, std::string, Privileges>;
  // There is one row for each pair of connector and asset type. As dbt has no types it has no row
  // here, though it keeps an entry with an empty list in type_map.
  EXPECT_EQ(context.privilege_map, (std::vector<Triple>{{"Snow", "DATABASE", {"USAGE"}},
                                                        {"Snow", "TABLE", {"INSERT", "SELECT"}},
                                                        {"tab", "Project", {"Read"}},
                                                        {"tab", "Workbook", {"Read", "Write"}}}));
  using Pair = std::pair<std::string, Privileges>;
  EXPECT_EQ(context.type_map,
            (std::vector<Pair>{
                {"Snow", {"DATABASE", "TABLE"}}, {"dbt", {}}, {"tab", {"Project", "Workbook"}}}));
  EXPECT_EQ(context.connectors, (std::vector<std::string>{"Snow", "dbt", "tab"}));
  EXPECT_EQ(context.users, (std::vector<std::string>{"Adam", "bob", "zoe"}));
  EXPECT_EQ(context.groups, (std::vector<std::string>{"G1", "g2"}));
}

// Compares the whole text and so fixes the layout that parsing would hide: CRLF line ends, steps
// of four spaces, the order of the keys, [] for empty lists and no line break after the last
// brace.
TEST(EnvSchemaText, ProjectWithoutConnectorsUsersOrGroups) {
  const std::string expected =
      "{\r\n"
      "    \"$id\": \".schema/config.json\",\r\n"
      "    \"type\": \"object\",\r\n"
      "    \"properties\": {\r\n"
      "        \"connectors\": {\r\n"
      "            \"type\": \"string\",\r\n"
      "            \"enum\": []\r\n"
      "        },\r\n"
      "        \"users\": {\r\n"
      "            \"type\": \"string\",\r\n"
      "            \"enum\": []\r\n"
      "        },\r\n"
      "        \"groups\": {\r\n"
      "            \"type\": \"string\",\r\n"
      "            \"enum\": []\r\n"
      "        },\r\n"
      "        \"policy_matcher\": {\r\n"
      "            \"allOf\": []\r\n"
      "        },\r\n"
      "        \"default_policy_matcher\": {\r\n"
      "            \"allOf\": []\r\n"
      "        }\r\n"
      "    }\r\n"
      "}";
  EXPECT_EQ(env_schema_text(make_template_context({}, {}, {}, {})), expected);
}

TEST(EnvSchemaText, RulesPerConnectorAndAssetType) {
  const auto context = make_template_context(
      {"sf", "dbt"}, {{"sf", {{"TABLE", {"SELECT", "INSERT"}}, {"VIEW", {"SELECT"}}}}, {"dbt", {}}},
      {"alice"}, {"analysts"});
  const std::string text = env_schema_text(context);
  EXPECT_NE(text.back(), '\n') << "no final line break";
  const json doc = json::parse(text);
  EXPECT_EQ(doc["properties"]["connectors"],
            json::parse(R"({"type":"string","enum":["dbt","sf"]})"));
  EXPECT_EQ(doc["properties"]["users"]["enum"], json::parse(R"(["alice"])"));
  EXPECT_EQ(doc["properties"]["groups"]["enum"], json::parse(R"(["analysts"])"));
  EXPECT_FALSE(doc.contains("$schema"));

  const json policy_rules = doc["properties"]["policy_matcher"]["allOf"];
  // One rule for each asset type that has privileges: TABLE and VIEW of sf. There is none for dbt,
  // which has no types.
  ASSERT_EQ(policy_rules.size(), 2u);
  // Comparing parsed values ignores layout and the order of keys, but not the order within arrays.
  // The "required" lists matter in the "if": in JSON Schema, "properties" accepts an object that
  // lacks the key, so without them the rule would also apply to a document with no identifier or
  // no asset type.
  EXPECT_EQ(policy_rules[0], json::parse(R"({
    "if": {"properties": {"identifier": {
             "properties": {"connector": {"const": "sf"}, "asset type": {"const": "TABLE"}},
             "required": ["connector", "asset type"]}},
           "required": ["identifier"]},
    "then": {"properties": {"policies": {"items": {"properties": {"privileges": {"anyOf": [
             {"type": "array", "items": {"type": "string", "enum": ["INSERT", "SELECT"]}},
             {"type": "null"}]}}}}}}})"));
  EXPECT_EQ(policy_rules[1]["if"]["properties"]["identifier"]["properties"]["asset type"]["const"],
            "VIEW");

  // Type rules first (every connector, dbt with an empty list), then privilege rules.
  const json default_rules = doc["properties"]["default_policy_matcher"]["allOf"];
  // Two type rules, for dbt and sf, and two privilege rules, for TABLE and VIEW of sf, make four.
  ASSERT_EQ(default_rules.size(), 4u);
  // An empty enum accepts no value, so a default policy for dbt cannot name a target type.
  EXPECT_EQ(default_rules[0], json::parse(R"({
    "if": {"properties": {"identifier": {"properties": {"connector": {"const": "dbt"}},
                                         "required": ["connector"]}},
           "required": ["identifier"]},
    "then": {"properties": {"default policies": {"items": {"properties": {
             "target type": {"enum": []}}}}}}})"));
  EXPECT_EQ(default_rules[1]["then"]["properties"]["default policies"]["items"]["properties"]
                         ["target type"]["enum"],
            json::parse(R"(["TABLE", "VIEW"])"));
  // The condition comes in two levels. The outer one picks documents of the connector, the inner
  // one picks those default policies whose target type is TABLE, because one document can hold
  // default policies for several types.
  EXPECT_EQ(default_rules[2], json::parse(R"({
    "if": {"properties": {"identifier": {"properties": {"connector": {"const": "sf"}},
                                         "required": ["connector"]}},
           "required": ["identifier"]},
    "then": {"properties": {"default policies": {"items": {"allOf": [{
             "if": {"properties": {"target type": {"const": "TABLE"}}, "required": ["target type"]},
             "then": {"properties": {"privileges": {"anyOf": [
                 {"type": "array", "items": {"type": "string", "enum": ["INSERT", "SELECT"]}},
                 {"type": "null"}]}}}}]}}}}})"));
  EXPECT_EQ(default_rules[3]["then"]["properties"]["default policies"]["items"]["allOf"][0]["if"]
                         ["properties"]["target type"]["const"],
            "VIEW");
}

// The capability map is empty here, so a and b are missing from it altogether, unlike dbt above,
// which is present with no types. Both must still get their type rule.
TEST(EnvSchemaText, ConnectorsWithoutAssetTypesGiveOnlyTypeRules) {
  const json doc = json::parse(env_schema_text(make_template_context({"a", "b"}, {}, {}, {})));
  EXPECT_TRUE(doc["properties"]["policy_matcher"]["allOf"].empty());
  const json rules = doc["properties"]["default_policy_matcher"]["allOf"];
  ASSERT_EQ(rules.size(), 2u);
  for (const auto& rule : rules) {
    EXPECT_TRUE(
        rule["then"]["properties"]["default policies"]["items"]["properties"]["target type"]["enum"]
            .empty());
  }
}

TEST(EnvSchemaText, NamesAreWrittenAsTheirOwnTextJsonEscaped) {
  const std::string text =
      env_schema_text(make_template_context({}, {}, {"O'Brien", "say \"hi\"", "back\\slash"}, {}));
  // The apostrophe stays as it is, while the quotes and the backslash are escaped. The names are
  // also sorted: O, b, s.
  EXPECT_NE(text.find(R"("enum": ["O'Brien", "back\\slash", "say \"hi\""])"), std::string::npos)
      << text;
  // Parsing gives the plain name back, so what an editor compares is the text the user wrote.
  // Index 2 is its place after sorting.
  EXPECT_EQ(json::parse(text)["properties"]["users"]["enum"][2], "say \"hi\"");
}

// A project directory made the working directory, with a handle of fake connectors.
class SchemaFilesTest : public ::testing::Test {
 protected:
  void write(const std::string& relative, const std::string& text) {
    test::write_text(dir_.path() / relative, text);
  }
  std::string read(const std::string& relative) { return test::read_text(dir_.path() / relative); }

  static project::Corbel project_with_table_connector() {
    project::Corbel corbel;
    corbel.connectors.emplace("sf", std::make_unique<test::FakeConnector>());  // TABLE: SELECT
    return corbel;
  }

  test::TempDir dir_;
  // Declared after dir_, because it needs the directory's path when it is built and must be
  // destroyed before the directory is.
  test::ScopedWorkingDirectory in_dir_{dir_.path()};
};

// The users come from three files, one of them in a subdirectory and one ending in .yml. Two name
// amy, who is listed once, and notes.txt adds nobody.
TEST_F(SchemaFilesTest, GenerateReadsUsersAndGroupsOfTheCurrentDirectory) {
  write("users/a.yaml", "name: zed\nidentifiers: {}\n");
  write("users/deep/b.yml", "name: amy\nidentifiers: {}\n");
  write("users/same.yaml", "name: amy\nidentifiers: {}\n");
  write("users/notes.txt", "not: a user\n");
  write("groups/groups.yaml", "- name: readers\n- name: sf::loaders\n");
  const json doc = json::parse(generate_env_schema(project_with_table_connector()));
  EXPECT_EQ(doc["properties"]["users"]["enum"], json::parse(R"(["amy", "zed"])"));
  EXPECT_EQ(doc["properties"]["groups"]["enum"], json::parse(R"(["readers", "sf::loaders"])"));
  EXPECT_EQ(doc["properties"]["connectors"]["enum"], json::parse(R"(["sf"])"));
  // The fake connector offers the single asset type TABLE, which gives one rule.
  EXPECT_EQ(doc["properties"]["policy_matcher"]["allOf"].size(), 1u);
}

TEST_F(SchemaFilesTest, AMissingOrBrokenGroupsFileGivesNoGroups) {
  // The empty string stands for the missing file, as nothing is written for it. It has to come
  // first, since the broken file stays in the directory once it is there.
  for (const char* groups : {"", "- name: [\n"}) {
    if (*groups) write("groups/groups.yaml", groups);
    const json doc = json::parse(generate_env_schema(project_with_table_connector()));
    EXPECT_TRUE(doc["properties"]["groups"]["enum"].empty()) << groups;
  }
}

TEST_F(SchemaFilesTest, ABrokenUserFileEndsGenerationAndWritesNothing) {
  write("users/bad.yaml", "name: [\n");
  const auto messages = test::error_messages(
      [&] { write_schema_files(project_with_table_connector(), dir_.path()); });
  EXPECT_FALSE(messages.empty());
  // Not even the directories may appear: the user files are read before anything is created, so a
  // failure leaves the output as it was.
  EXPECT_FALSE(stdfs::exists(dir_.path() / ".schema"));
  EXPECT_FALSE(stdfs::exists(dir_.path() / ".vscode"));
}

TEST_F(SchemaFilesTest, WritesAllSixFilesAndReplacesThemOnTheNextRun) {
  // The users are read from the working directory and the results go elsewhere, which keeps the
  // two roles apart and lets the files in out be counted at the end.
  test::TempDir out;
  write("users/a.yaml", "name: first\nidentifiers: {}\n");
  write_schema_files(project_with_table_connector(), out.path());
  // These five texts do not depend on the project and must arrive byte for byte. The sixth file,
  // config.json, is generated, so it is searched for the user's name instead.
  const std::pair<const char*, const std::string*> fixed[] = {
      {".schema/users.json", &users_schema_text()},
      {".schema/groups.json", &groups_schema_text()},
      {".schema/assets.json", &assets_schema_text()},
      {".schema/tags.json", &tags_schema_text()},
      {".vscode/settings.json", &vscode_settings_text()}};
  for (const auto& [path, text] : fixed) EXPECT_EQ(test::read_text(out / path), *text) << path;
  EXPECT_NE(test::read_text(out / ".schema/config.json").find("\"first\""), std::string::npos);

  write("users/a.yaml", "name: second\nidentifiers: {}\n");
  test::write_text(out / ".schema/tags.json", "stale");
  write_schema_files(project_with_table_connector(), out.path());
  EXPECT_EQ(test::read_text(out / ".schema/tags.json"), tags_schema_text());
  const std::string config = test::read_text(out / ".schema/config.json");
  EXPECT_NE(config.find("\"second\""), std::string::npos);
  // The old name must be gone, which shows that the file was replaced and not added to.
  EXPECT_EQ(config.find("\"first\""), std::string::npos);
  // Nothing but the six files is left behind (no temporary files).
  std::size_t files = 0;
  for (const auto& entry : stdfs::recursive_directory_iterator(out.path())) {
    files += entry.is_regular_file() ? 1 : 0;
  }
  EXPECT_EQ(files, 6u);
}

TEST_F(SchemaFilesTest, WriteConfigSchemaLeavesTheOtherFilesAlone) {
  test::TempDir out;
  test::write_text(out / ".schema/users.json", "mine");
  // The text is not valid JSON, so finding it unchanged in the file shows that it is written as
  // given.
  write_config_schema("{text}", out.path());
  EXPECT_EQ(test::read_text(out / ".schema/config.json"), "{text}");
  EXPECT_EQ(test::read_text(out / ".schema/users.json"), "mine");
  EXPECT_FALSE(stdfs::exists(out / ".vscode"));
}

// The cases stand in the order in which write_schema_files writes, and the check on the other
// files relies on that order.
TEST_F(SchemaFilesTest, AFileThatCannotBeWrittenStopsTheLaterOnesWithItsContext) {
  const std::pair<const char*, const char*> cases[] = {
      {".schema/config.json", "writing config schema"},
      {".schema/users.json", "writing users schema"},
      {".schema/groups.json", "writing groups schema"},
      {".schema/assets.json", "writing assets schema"},
      {".schema/tags.json", "writing tags schema"},
      {".vscode/settings.json", "writing vscode settings"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    test::TempDir out;
    // A fresh output directory for each case keeps files written in one round from being found in
    // the next.
    stdfs::create_directories(out / cases[i].first);  // a directory where the file goes
    const auto messages = test::error_messages(
        [&] { write_schema_files(project_with_table_connector(), out.path()); });
    ASSERT_GE(messages.size(), 2u) << cases[i].first;
    EXPECT_EQ(messages[0], cases[i].second);
    for (std::size_t j = 0; j < std::size(cases); ++j) {
      // The blocked path always exists, as the directory made above, so it says nothing about what
      // was written.
      if (j == i) continue;
      // Files before the blocked one are there and later ones are not. With i = 2, groups.json is
      // blocked: config.json and users.json exist, while assets.json, tags.json and settings.json
      // do not.
      EXPECT_EQ(stdfs::exists(out / cases[j].first), j < i)
          << cases[i].first << " " << cases[j].first;
    }
  }
}

TEST_F(SchemaFilesTest, ADirectoryThatCannotBeCreatedIsTheSystemsErrorWithoutContext) {
  test::TempDir out;
  test::write_text(out / ".schema", "a file, not a directory");
  const auto messages = test::error_messages([&] { write_config_schema("{}", out.path()); });
  // Exactly one message, in contrast to a file that cannot be written, where "writing config
  // schema" stands in front of the cause.
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("(os error"), std::string::npos) << messages[0];
}

}  // namespace
}  // namespace corbel::core::config::schema
