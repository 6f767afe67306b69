#pragma once
// A temporary project directory and home directory, and a runner of the built binary in them.

#include <gtest/gtest.h>

#include "support/test_support.hpp"

namespace corbel::test {

class E2eProject : public ::testing::Test {
 protected:
  ProcessResult corbel(std::vector<std::string> args, std::map<std::string, std::string> env = {}) {
    RunOptions options;
    options.cwd = project_.path();
    options.env = std::move(env);
    options.env["HOME"] = home_.path().string();
    return run_corbel(args, options);
  }
  // A project configuration without connectors and an empty credentials file.
  void write_empty_project() {
    write_text(project_ / "corbel_config.yaml", "version: '0.0.1'\nname: p\nconnectors: {}\n");
    write_text(home_ / ".corbel/connectors.yaml", "{}\n");
    // Readable by its owner only, as a file of secrets should be.
    std::filesystem::permissions(
        home_ / ".corbel/connectors.yaml",
        std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  }

  TempDir home_;
  TempDir project_;
};

}  // namespace corbel::test
