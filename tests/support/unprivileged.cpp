#include "support/unprivileged.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/test_support.hpp"

namespace corbel::test {

namespace {

constexpr const char* kSetpriv = "/usr/bin/setpriv";

}  // namespace

bool ran_as_unprivileged_user() {
  if (::geteuid() != 0 || !std::filesystem::exists(kSetpriv)) return false;
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string name = std::string(info->test_suite_name()) + "." + info->name();
  // Resolved here: after setpriv execs, /proc/self/exe would name setpriv itself.
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();

  RunOptions options;
  options.cwd = "/";
  options.env["HOME"] = std::filesystem::temp_directory_path().string();
  options.timeout_seconds = 120;
  const auto r = run_process(kSetpriv,
                             {"--reuid=65534", "--regid=65534", "--clear-groups", self,
                              "--gtest_filter=" + name, "--gtest_color=no"},
                             options);
  const std::string output = r.out + r.err;
  EXPECT_EQ(r.exit_code, 0) << output;
  // A child that skipped or matched nothing must not count as a pass.
  EXPECT_NE(output.find("[  PASSED  ] 1 test."), std::string::npos) << output;
  EXPECT_EQ(output.find("[  SKIPPED ]"), std::string::npos) << output;
  return true;
}

}  // namespace corbel::test
