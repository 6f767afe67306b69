#include "core/project/credentials.hpp"

#include <gtest/gtest.h>

#include "common/error.hpp"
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

}  // namespace
}  // namespace corbel::core::project
