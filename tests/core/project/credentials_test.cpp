#include "core/project/credentials.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "common/error.hpp"
#include "core/project/events.hpp"
#include "support/recording_sink.hpp"
#include "support/test_support.hpp"

namespace corbel::core::project {
namespace {

using test::TempDir;
using test::write_text;

TEST(Credentials, LastDocumentWinsAndFileIsUntouched) {
  TempDir dir;
  auto path = dir / "connectors.yaml";
  std::string text =
      "old:\n  user: a\n---\nsf:\n  account: acct\n  password: \"123\"\n  extra: kept\n"
      "unused:\n  k: v\n";
  write_text(path, text);
  auto creds = fetch_credentials(path);
  EXPECT_EQ(creds.count("old"), 0u);
  EXPECT_EQ(creds.at("sf").at("password"), "123");
  EXPECT_EQ(creds.at("sf").at("extra"), "kept");
  EXPECT_EQ(creds.at("unused").at("k"), "v");
  EXPECT_EQ(test::read_text(path), text);
}

TEST(Credentials, FileOpenToOthersGetsAWarning) {
  for (auto mode : {0644, 0640, 0604, 0602, 0620, 0600, 0400}) {
    TempDir dir;
    auto path = dir / "connectors.yaml";
    write_text(path, "sf:\n  user: a\n");
    std::filesystem::permissions(path, static_cast<std::filesystem::perms>(mode));
    test::RecordingSink sink;
    EXPECT_EQ(fetch_credentials(path, sink).at("sf").at("user"), "a");
    std::vector<events::Event> expected;
    if ((mode & 077) != 0) {
      expected.push_back(
          events::CredentialsOpenToOthers{.path = path, .mode = static_cast<unsigned>(mode)});
    }
    EXPECT_EQ(sink.events_of<events::Event>(), expected) << fmt::format("{:04o}", mode);
  }
}

TEST(Credentials, Errors) {
  struct Case {
    const char* text;
    const char* message_part;
  } cases[] = {
      {"sf:\n  password: 123\n", "invalid type: integer `123`, expected a string"},
      {"sf:\n  flag: true\n", "invalid type: boolean `true`"},
      {"sf:\n  v: ~\n", "invalid type: unit value"},
      {"- a\n", "invalid type: sequence"},
      {"", "failed to generate credentials"},
      {"a: [\n", ""},
  };
  for (const auto& c : cases) {
    TempDir dir;
    write_text(dir / "c.yaml", c.text);
    try {
      fetch_credentials(dir / "c.yaml");
      ADD_FAILURE() << "expected an error for: " << c.text;
    } catch (const corbel::Error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message_part), std::string::npos) << e.what();
    }
  }
}

TEST(Credentials, MissingFileIsOsError) {
  TempDir dir;
  try {
    fetch_credentials(dir / "none.yaml");
    FAIL();
  } catch (const corbel::Error& e) {
    EXPECT_EQ(error_chain(e).size(), 1u);
    EXPECT_NE(std::string(e.what()).find("No such file or directory"), std::string::npos);
  }
}

TEST(CredentialsFile, NewEntriesAreAppendedAfterEveryOldByte) {
  const CredentialsByConnector added = {{"tab", {{"type", "tableau"}, {"secret", "s"}}}};
  struct Case {
    const char* label;
    std::string old;
    std::string expected_prefix;
  };
  const Case cases[] = {
      {"missing file", "", ""},
      {"comment kept", "# mine\nsf:\n  type: snowflake\n", "# mine\nsf:\n  type: snowflake\n"},
      {"no final line break", "sf:\n  type: snowflake", "sf:\n  type: snowflake\n"},
      {"unreadable text kept as it is", "sf: [unclosed\n", "sf: [unclosed\n"},
  };
  for (const auto& c : cases) {
    const std::string text = credentials_file_with(c.old, added);
    EXPECT_TRUE(text.starts_with(c.expected_prefix)) << c.label;
    EXPECT_EQ(text.substr(c.expected_prefix.size()), credentials_to_yaml(added)) << c.label;
  }
  auto read = parse_credentials(credentials_file_with("sf:\n  type: snowflake\n", added));
  EXPECT_EQ(read.size(), 2u);
  EXPECT_EQ(read.at("tab").at("secret"), "s");
}

TEST(CredentialsFile, ARepeatedNameRewritesTheMapWithEachNameOnce) {
  const std::string old = "sf:\n  type: snowflake\n  user: OLD\nother:\n  type: dbt\n";
  const CredentialsByConnector added = {{"sf", {{"type", "snowflake"}, {"user", "NEW"}}}};
  const auto read = parse_credentials(credentials_file_with(old, added));
  EXPECT_EQ(read.size(), 2u);
  EXPECT_EQ(read.at("sf").at("user"), "NEW");
  EXPECT_EQ(read.at("other").at("type"), "dbt");
}

TEST(CredentialsFile, AMultiLinePrivateKeyReadsBackByteForByte) {
  const std::string key = "-----BEGIN PRIVATE KEY-----\r\nAAAA\r\n-----END PRIVATE KEY-----\r\n";
  const CredentialsByConnector added = {{"sf", {{"private_key", key}, {"type", "snowflake"}}}};
  EXPECT_EQ(parse_credentials(credentials_to_yaml(added)), added);
}

TEST(CredentialsFile, AddCredentialsWritesOwnerOnlyFile) {
  TempDir home;
  const auto path = home / ".corbel/connectors.yaml";
  test::write_text(path, "a:\n  type: dbt\n");
  std::filesystem::permissions(path, std::filesystem::perms(0644));
  add_credentials(path, {{"b", {{"type", "dbt"}}}});
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(test::read_text(path), "a:\n  type: dbt\nb:\n  type: dbt\n");
}

}  // namespace
}  // namespace corbel::core::project
