#pragma once
// A temporary project directory and a temporary home directory, writers of the project's
// configuration and of the connector credentials in the home, and a runner of the built binary
// in the project with HOME set to the temporary home, so that no test touches the real one.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/test_support.hpp"

namespace corbel::test {

class ProjectWithHome : public ::testing::Test {
 protected:
  // Runs the built binary in the project directory.
  ProcessResult corbel(std::vector<std::string> args, std::map<std::string, std::string> env = {});

  // Writes corbel_config.yaml (version 0.0.1, name "p") with `connectors_yaml` after
  // "connectors:".
  void write_config(const std::string& connectors_yaml);
  // Writes the connector credentials file of the home directory.
  void write_credentials(const std::string& text);
  std::filesystem::path credentials_path() const;
  // A project configuration without connectors and an empty credentials file.
  void write_empty_project();

  // A file of the project, by its path relative to the project directory.
  std::string read(const std::string& relative) const;
  void write(const std::string& relative, const std::string& text) const;
  // Replaces the one occurrence of `from` in a project file; fails the test when it is missing.
  void edit(const std::string& relative, const std::string& from, const std::string& to) const;

  TempDir home_;
  TempDir project_;
};

}  // namespace corbel::test
