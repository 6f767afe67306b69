#include "core/project/corbel_config.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>

#include "common/error.hpp"
#include "support/test_support.hpp"

namespace corbel::core::project {
namespace {

using test::read_text;
using test::TempDir;
using test::write_text;

const std::regex kUuidV4("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");

TEST(CorbelConfig, DefaultsAreFilledAndStored) {
  TempDir dir;
  auto path = dir / "corbel_config.yaml";
  write_text(path,
             "version: 0.0.1\nname: demo\nextra: dropped\nconnectors:\n  sf:\n    type: snowflake\n"
             "    warehouse: wh\n    nested: {a: [1, 2.5, true, null]}\n");
  auto first = CorbelConfig::read_from_file(path);
  EXPECT_EQ(first.version, "0.0.1");
  EXPECT_EQ(first.name, "demo");
  EXPECT_TRUE(first.allow_anonymous_usage_statistics);
  EXPECT_TRUE(std::regex_match(first.project_id, kUuidV4)) << first.project_id;
  ASSERT_EQ(first.connectors.count("sf"), 1u);
  const auto& sf = first.connectors.at("sf");
  EXPECT_EQ(sf.type, "snowflake");
  EXPECT_EQ(sf.other.at("warehouse"), "wh");
  EXPECT_EQ(sf.other.at("nested"), nlohmann::json::parse(R"({"a":[1,2.5,true,null]})"));

  std::string rewritten = read_text(path);
  EXPECT_EQ(rewritten.find("extra"), std::string::npos);
  EXPECT_NE(rewritten.find("project_id"), std::string::npos);
  EXPECT_NE(rewritten.find("allow_anonymous_usage_statistics: true"), std::string::npos);

  auto second = CorbelConfig::read_from_file(path);
  EXPECT_EQ(second, first);  // same project_id, same connector keys
}

TEST(CorbelConfig, NewConfigWritesFiveKeysInOrder) {
  std::string text = CorbelConfig::new_config().to_yaml();
  auto pos = [&](const char* key) { return text.find(key); };
  EXPECT_LT(pos("version"), pos("name"));
  EXPECT_LT(pos("name"), pos("connectors"));
  EXPECT_LT(pos("connectors"), pos("allow_anonymous_usage_statistics"));
  EXPECT_LT(pos("allow_anonymous_usage_statistics"), pos("project_id"));
  EXPECT_NE(text.find("0.0.1"), std::string::npos);
  EXPECT_NE(text.find("allow_anonymous_usage_statistics: true"), std::string::npos);
}

TEST(CorbelConfig, WrittenFormReadsBackEqual) {
  TempDir dir;
  auto config = CorbelConfig::new_config();
  config.set_name("123");  // a name that looks like a number must stay text
  config.project_id = new_project_id();
  config.allow_anonymous_usage_statistics = false;
  config.connectors["t"] = ConnectorConfig("tableau", {{"flag", "true"}, {"n", 5}});
  write_text(dir / "c.yaml", config.to_yaml());
  EXPECT_EQ(CorbelConfig::read_from_file(dir / "c.yaml"), config);
}

struct ErrorCase {
  const char* name;
  const char* text;
  const char* context;
  const char* cause_part;  // part of the cause text
};

class CorbelConfigErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(CorbelConfigErrors, ContextAndCause) {
  const auto& c = GetParam();
  TempDir dir;
  auto path = dir / "corbel_config.yaml";
  write_text(path, c.text);
  try {
    CorbelConfig::read_from_file(path);
    FAIL() << "expected an error";
  } catch (const corbel::Error& e) {
    auto chain = error_chain(e);
    ASSERT_EQ(chain.size(), 2u);
    EXPECT_EQ(chain[0], c.context);
    EXPECT_NE(chain[1].find(c.cause_part), std::string::npos) << chain[1];
  }
  EXPECT_EQ(read_text(path), c.text);  // a failed read leaves the file unchanged
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CorbelConfigErrors,
    ::testing::Values(
        ErrorCase{"missing_version", "name: a\nconnectors: {}\n", "Deserializing config",
                  "missing field `version`"},
        ErrorCase{"missing_name", "version: '1'\nconnectors: {}\n", "Deserializing config",
                  "missing field `name`"},
        ErrorCase{"missing_connectors", "version: '1'\nname: a\n", "Deserializing config",
                  "missing field `connectors`"},
        ErrorCase{"missing_type", "version: '1'\nname: a\nconnectors:\n  x:\n    k: v\n",
                  "Deserializing config", "missing field `type`"},
        ErrorCase{"duplicate_key", "version: '1'\nname: a\nname: b\nconnectors: {}\n",
                  "Deserializing config", "duplicate field `name`"},
        ErrorCase{"numeric_name", "version: '1'\nname: 5\nconnectors: {}\n", "Deserializing config",
                  "invalid type: integer `5`, expected a string"},
        ErrorCase{"numeric_project_id", "version: '1'\nname: a\nconnectors: {}\nproject_id: 12\n",
                  "Deserializing config", "invalid type: integer `12`"},
        ErrorCase{"empty_file", "", "Deserializing config", ""},
        ErrorCase{"only_comments", "# nothing here\n", "Deserializing config", ""},
        ErrorCase{"syntax_error", "version: [\n", "Deserializing config", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CorbelConfig, MissingFileIsReadingFile) {
  TempDir dir;
  try {
    CorbelConfig::read_from_file(dir / "absent.yaml");
    FAIL();
  } catch (const corbel::Error& e) {
    EXPECT_EQ(error_chain(e).at(0), "Reading file");
    EXPECT_NE(error_chain(e).at(1).find("No such file or directory"), std::string::npos);
  }
}

TEST(CorbelConfig, ReadOnlyFileFailsWritingBack) {
  if (::geteuid() == 0) GTEST_SKIP() << "root may write read-only files";
  TempDir dir;
  auto path = dir / "corbel_config.yaml";
  write_text(path, "version: '1'\nname: a\nconnectors: {}\n");
  std::filesystem::permissions(path, std::filesystem::perms::owner_read);
  try {
    CorbelConfig::read_from_file(path);
    FAIL();
  } catch (const corbel::Error& e) {
    EXPECT_EQ(error_chain(e).at(0), "Writing file back");
  }
}

TEST(CorbelConfig, EmptyConnectorsIsValid) {
  TempDir dir;
  write_text(dir / "c.yaml", "version: '1'\nname: a\nconnectors: {}\n");
  EXPECT_TRUE(CorbelConfig::read_from_file(dir / "c.yaml").connectors.empty());
}

}  // namespace
}  // namespace corbel::core::project
