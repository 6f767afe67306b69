#include "common/panic.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "support/test_support.hpp"

namespace corbel {
namespace {

int count_reports(const std::filesystem::path& dir) {
  int n = 0;
  for (auto& e : std::filesystem::directory_iterator(dir)) {
    auto name = e.path().filename().string();
    if (name.rfind("report-", 0) == 0 && e.path().extension() == ".toml") ++n;
  }
  return n;
}

TEST(CrashMessage, NamesReportOrFailure) {
  std::string with_path = crash_message("/tmp/report-x.toml");
  EXPECT_EQ(with_path,
            "corbel_cli had a problem and crashed. To help us diagnose the problem you can send us "
            "a crash report.\n\nWe have generated a report file at \"/tmp/report-x.toml\". Submit "
            "an issue or email with the subject of \"corbel_cli Crash Report\" and include the "
            "report as an attachment.\n\n- Contact: Corbel maintainers\nThank you!\n");
  EXPECT_NE(crash_message("").find("\"<Failed to store file to disk>\""), std::string::npos);
}

TEST(CrashReportDeathTest, WritesReportAndExits101) {
  test::TempDir tmp;
  EXPECT_EXIT(
      {
        setenv("TMPDIR", tmp.path().c_str(), 1);
        unsetenv(kBacktraceEnvVar);
        install_crash_report_hook();
        panic("invariant broken");
      },
      ::testing::ExitedWithCode(101), "corbel_cli had a problem and crashed");
  EXPECT_EQ(count_reports(tmp.path()), 1);
}

TEST(CrashReportDeathTest, BacktraceSwitchDisablesReport) {
  test::TempDir tmp;
  EXPECT_EXIT(
      {
        setenv("TMPDIR", tmp.path().c_str(), 1);
        setenv(kBacktraceEnvVar, "", 1);
        install_crash_report_hook();
        panic("invariant broken");
      },
      ::testing::ExitedWithCode(101), "invariant broken");
  EXPECT_EQ(count_reports(tmp.path()), 0);
}

TEST(CrashReportDeathTest, UncaughtExceptionTakesPanicPath) {
  test::TempDir tmp;
  EXPECT_EXIT(
      {
        setenv("TMPDIR", tmp.path().c_str(), 1);
        setenv(kBacktraceEnvVar, "1", 1);
        install_crash_report_hook();
        std::thread([] { throw std::runtime_error("escaped"); }).join();
      },
      ::testing::ExitedWithCode(101), "escaped");
}

TEST(RequestPanicScope, PanicInsideScopeThrows) {
  RequestPanicScope scope;
  EXPECT_THROW(panic("bad request state"), RequestPanic);
}

}  // namespace
}  // namespace corbel
