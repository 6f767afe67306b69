// The schemas that `new` and `dev` write and the readers of the project files allow the same
// keys: each object of a schema lists exactly the keys that its reader names when it refuses an
// unknown one, and refuses other keys itself (additionalProperties false).

#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "common/yaml/yaml.hpp"
#include "core/config/files/project_files.hpp"
#include "core/config/schema/fixed_schemas.hpp"
#include "core/graph/tags/tags_file.hpp"

namespace corbel::core::config::schema {
namespace {

using nlohmann::json;

// The keys a refusal of the key `zz_not_a_key` lists after "may hold".
std::set<std::string> keys_the_reader_allows(const std::function<void()>& read) {
  try {
    read();
  } catch (const std::exception& e) {
    const std::string text = e.what();
    const auto at = text.find("may hold ");
    if (text.find("unknown key `zz_not_a_key`") == std::string::npos || at == std::string::npos) {
      ADD_FAILURE() << "not an unknown-key refusal: " << text;
      return {};
    }
    const std::string list = text.substr(at, text.find(';', at) - at);
    std::set<std::string> keys;
    const std::regex quoted("`([^`]+)`");
    for (auto it = std::sregex_iterator(list.begin(), list.end(), quoted);
         it != std::sregex_iterator(); ++it) {
      keys.insert((*it)[1]);
    }
    return keys;
  }
  ADD_FAILURE() << "the unknown key was read";
  return {};
}

std::function<void()> schema_case_reader(std::function<void(const yaml::Node&)> reader,
                                         const std::string& text) {
  return [reader, text] { reader(yaml::parse_documents(text).front()); };
}

TEST(SchemaReaderKeys, EachSchemaObjectListsTheKeysItsReaderAllows) {
  struct Case {
    const char* label;
    const std::string& (*schema)();
    std::string pointer;  // the object whose `properties` are compared
    std::function<void()> read_with_unknown_key;
  };
  const std::string unknown = "zz_not_a_key: 1\n";
  const std::vector<Case> cases = {
      {"user file", users_schema_text, "", schema_case_reader(files::user_from_yaml, unknown)},
      {"group entry", groups_schema_text, "/items",
       schema_case_reader(files::group_from_yaml, unknown)},
      {"asset file", assets_schema_text, "",
       schema_case_reader(files::asset_doc_from_yaml, unknown)},
      {"asset identifier", assets_schema_text, "/$defs/identifier",
       schema_case_reader(files::TEST_asset_identifier_from_yaml, unknown)},
      {"policy", assets_schema_text, "/$defs/policy",
       schema_case_reader(files::TEST_policy_from_yaml, unknown)},
      {"default policy", assets_schema_text, "/$defs/default_policy",
       schema_case_reader(files::TEST_default_policy_from_yaml, unknown)},
      {"tag", tags_schema_text, "/additionalProperties",
       [] { graph::tags::parse_tags_file("pii:\n  zz_not_a_key: 1\n"); }},
      {"asset of a tag", tags_schema_text,
       "/additionalProperties/properties/apply_to/items/anyOf/1",
       [] {
         graph::tags::parse_tags_file("pii:\n  apply_to:\n    - {name: t, zz_not_a_key: 1}\n");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const json object = json::parse(c.schema()).at(json::json_pointer(c.pointer));
    std::set<std::string> schema_keys;
    for (const auto& [key, value] : object.at("properties").items()) schema_keys.insert(key);
    EXPECT_EQ(schema_keys, keys_the_reader_allows(c.read_with_unknown_key));
    EXPECT_EQ(object.at("additionalProperties"), false);
  }
}

}  // namespace
}  // namespace corbel::core::config::schema
