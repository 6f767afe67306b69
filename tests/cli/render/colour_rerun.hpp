#pragma once
// The console decides once per process whether it colours, and a test run's output is no
// terminal: colour tests run the text tests a second time in a child process of the same test
// program with colouring forced on.

#include <filesystem>
#include <string>

#include "support/test_support.hpp"

namespace corbel::test {

// Runs the tests of this test program that `filter` selects with CLICOLOR_FORCE=1, in and with
// HOME set to a temporary directory.
inline ProcessResult rerun_in_colour(const std::string& filter) {
  TempDir home;
  return run_process(std::filesystem::read_symlink("/proc/self/exe").string(),
                     {"--gtest_filter=" + filter},
                     {.cwd = home.path(),
                      .env = {{"CLICOLOR_FORCE", "1"}, {"HOME", home.path().string()}},
                      .stdin_text = std::nullopt,
                      .timeout_seconds = 60,
                      .stdout_path = std::nullopt,
                      .stdout_reader_gone = false,
                      .blocked_signals = {}});
}

}  // namespace corbel::test
