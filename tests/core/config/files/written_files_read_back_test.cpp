// Every YAML file Corbel writes reads back as what was written, whatever its texts hold: the
// markers "---" and "...", the characters the reference parser takes for line breaks (U+0085,
// U+2028, U+2029), no-break spaces, control characters (terminal sequences, bells, line breaks,
// tabs, DEL, C1 controls), quotes and texts that look like other scalars. Only NUL, which no
// platform stores in a name, is written but refused when read.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/fs.hpp"
#include "core/config/files/project_files.hpp"
#include "core/project/corbel_config.hpp"
#include "core/project/credentials.hpp"
#include "support/test_support.hpp"

namespace corbel::core::config::files {
namespace {

const std::vector<std::string>& hostile_texts() {
  static const std::vector<std::string> texts = {
      "---",
      "...",
      "--- a",
      "... b",
      "a\302\205b",
      "\302\205",
      "x\342\200\250y",
      "\342\200\251",
      "\302\240lead",
      "trail\302\240",
      "\001\177",
      "yes",
      "~",
      "1e3",
      "a: b",
      " lead",
      "\"quoted\"",
      "'single'",
      "#comment",
      "line\nbreak",
      "\357\273\277bom",
      "- item",
      "[flow]",
      "{map}",
      "*alias",
      "EVILROLE\x1b]0;title\x07\x1b[2K\x1b[8mHIDDEN",
      "bell\x07",
      "cr\rx",
      "crlf\r\nx",
      "lf\n",
      "\ttab",
      "del\x7f",
      "c1 \xc2\x80\xc2\x9b"
      "1m\xc2\x9f",
      "\x01\x02\x08\x0b\x0c\x1f",
      "quote\"\x1b\\e",
      std::string("NUL\0inside", 10),
  };
  return texts;
}

// Whether `text` holds NUL, which no name of a project file may hold.
bool holds_nul(const std::string& text) { return text.find('\0') != std::string::npos; }

// The project file of `record` reads back as `record`; a record whose names hold NUL is written,
// and refused when read, at the name.
template <class T>
void expect_reads_back(const T& record, bool refused = false) {
  const std::string written = to_yaml(record);
  if (refused) {
    try {
      from_yaml_documents<T>(written);
      ADD_FAILURE() << "read without error:\n" << written;
    } catch (const yaml::Error& e) {
      EXPECT_NE(std::string(e.what()).find("holds the control character"), std::string::npos)
          << e.what();
    }
    return;
  }
  const auto back = from_yaml_documents<T>(written);
  ASSERT_EQ(back.size(), 1u) << written;
  EXPECT_EQ(back[0], record) << written;
}

TEST(WrittenFilesReadBack, GroupsFile) {
  for (const auto& text : hostile_texts()) {
    const GroupsYaml groups = {
        GroupYaml{
            .name = text, .description = text, .identifiers = {{"sf", text}}, .member_of = {}},
        GroupYaml{.name = "member of " + text,
                  .description = std::nullopt,
                  .identifiers = {},
                  .member_of = {text}}};
    expect_reads_back(groups, holds_nul(text));
  }
}

TEST(WrittenFilesReadBack, DescriptionsKeepTheirLineBreaksAndTabs) {
  const GroupsYaml groups = {GroupYaml{
      .name = "g", .description = "line\nbreak\tand tab", .identifiers = {}, .member_of = {}}};
  expect_reads_back(groups);
}

TEST(WrittenFilesReadBack, UserFile) {
  for (const auto& text : hostile_texts()) {
    const UserYaml user{.name = text, .identifiers = {{"sf", text}}, .member_of = {text}};
    expect_reads_back(user, holds_nul(text));
  }
}

TEST(WrittenFilesReadBack, AssetFile) {
  for (const auto& text : hostile_texts()) {
    YamlAssetDoc doc{
        .identifier = {.name = text, .asset_type = text, .connector = "sf", .id = text},
        .policies = {YamlPolicy{.description = text,
                                .users = std::set<std::string>{text},
                                .groups = std::nullopt,
                                .privileges = std::set<std::string>{"SELECT"},
                                .metadata = std::map<std::string, std::string>{{text, text}}}},
        .default_policies = {}};
    expect_reads_back(doc, holds_nul(text));
  }
}

TEST(WrittenFilesReadBack, ConfigurationFile) {
  test::TempDir dir;
  for (const auto& text : hostile_texts()) {
    auto config = project::CorbelConfig::new_config();
    config.name = text;
    config.project_id = "fixed";
    config.connectors.emplace(
        "sf", connectors::ConnectorConfig("snowflake", {{"account", nlohmann::json(text)}}));
    test::write_text(dir / "corbel_config.yaml", config.to_yaml());
    EXPECT_EQ(project::CorbelConfig::read_from_file(dir / "corbel_config.yaml"), config)
        << config.to_yaml();
  }
}

TEST(WrittenFilesReadBack, CredentialsFile) {
  for (const auto& text : hostile_texts()) {
    const std::map<std::string, connectors::CredentialsMap> credentials = {
        {"sf", {{"user", text}, {"private_key", text + "\n" + text}}}, {text, {{text, "x"}}}};
    const std::string written = project::credentials_to_yaml(credentials);
    EXPECT_EQ(project::parse_credentials(written), credentials) << written;
  }
}

}  // namespace
}  // namespace corbel::core::config::files
