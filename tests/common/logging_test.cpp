#include "common/logging.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace corbel::logging {
namespace {

class LoggingFilter : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv(kLogEnvVar);
    handle_ = setup_logging(std::nullopt);
  }
  void TearDown() override { unsetenv(kLogEnvVar); }
  void with_env(const char* value) {
    setenv(kLogEnvVar, value, 1);
    update_logging_level(handle_, std::nullopt);
  }
  ReloadHandle handle_;
};

TEST_F(LoggingFilter, DefaultIsInfoWithHttpTargetsHeldAtInfo) {
  update_logging_level(handle_, LevelFilter::Error);
  EXPECT_TRUE(enabled(Level::Error, "corbel_lib"));
  EXPECT_FALSE(enabled(Level::Info, "corbel_lib"));
  EXPECT_TRUE(enabled(Level::Info, kHttpClientTarget));
  EXPECT_TRUE(enabled(Level::Info, kHttpServerTarget));
  EXPECT_TRUE(enabled(Level::Info, kHttpEngineTarget));
  EXPECT_FALSE(enabled(Level::Debug, kHttpClientTarget));

  update_logging_level(handle_, std::nullopt);
  EXPECT_TRUE(enabled(Level::Info, "corbel_lib"));
  EXPECT_FALSE(enabled(Level::Debug, "corbel_lib"));
  update_logging_level(handle_, LevelFilter::Debug);
  EXPECT_TRUE(enabled(Level::Debug, "corbel_core::logging"));
  EXPECT_FALSE(enabled(Level::Trace, "corbel_core::logging"));
}

TEST_F(LoggingFilter, EnvironmentVariableWinsOverLevel) {
  setenv(kLogEnvVar, "warn", 1);
  update_logging_level(handle_, LevelFilter::Trace);
  EXPECT_TRUE(enabled(Level::Warn, "corbel_lib"));
  EXPECT_FALSE(enabled(Level::Info, "corbel_lib"));
  EXPECT_EQ(choose_directive(LevelFilter::Debug), "warn");
}

TEST_F(LoggingFilter, TargetDirectivesMatchModulePrefixes) {
  with_env("warn,corbel_core=debug,corbel_core::graph=error");
  EXPECT_TRUE(enabled(Level::Debug, "corbel_core"));
  EXPECT_TRUE(enabled(Level::Debug, "corbel_core::project"));
  EXPECT_FALSE(enabled(Level::Warn, "corbel_core::graph"));
  EXPECT_TRUE(enabled(Level::Error, "corbel_core::graph::file"));
  EXPECT_FALSE(enabled(Level::Info, "corbel_core_other"));  // not a module of corbel_core
  EXPECT_TRUE(enabled(Level::Warn, "corbel_lib"));
}

TEST_F(LoggingFilter, UnparsableDirectivesAreSkipped) {
  with_env("corbel_lib=loud,debug,=info,corbel_lib::usage_stats=error");
  EXPECT_TRUE(enabled(Level::Debug, "corbel_lib"));
  EXPECT_FALSE(enabled(Level::Warn, "corbel_lib::usage_stats"));
}

TEST_F(LoggingFilter, LevelNamesIgnoreCaseAndOffDisables) {
  with_env("OFF,corbel_lib=Trace");
  EXPECT_FALSE(enabled(Level::Error, "corbel_core"));
  EXPECT_TRUE(enabled(Level::Trace, "corbel_lib"));
}

TEST_F(LoggingFilter, MessagesShowControlCharactersAsEscapes) {
  update_logging_level(handle_, LevelFilter::Info);
  ::testing::internal::CaptureStderr();
  info("corbel_lib", "name {} next", std::string("a\x1b[2J\rb\0c", 9));
  info("corbel_lib", "two\nlines and \x1b[31mred\x1b[39m");
  const std::string out = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(out.find("corbel_lib: name a\\u{1b}[2J\\rb\\u{0}c next"), std::string::npos) << out;
  EXPECT_NE(out.find("corbel_lib: two\nlines and \x1b[31mred\x1b[39m"), std::string::npos) << out;
}

}  // namespace
}  // namespace corbel::logging
