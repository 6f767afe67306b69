#pragma once
// Process-wide state a test changes for one scope and gets back at its end: an environment
// variable, the working directory.
//
//   test::ScopedEnv home("HOME", dir.path().string());
//   test::ScopedWorkingDirectory in(dir.path());

#include <filesystem>
#include <optional>
#include <string>

namespace corbel::test {

// Sets an environment variable for one scope; its previous value, or its absence, comes back.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::string& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> previous_;
};

// Makes a directory the working directory for one scope.
class ScopedWorkingDirectory {
 public:
  explicit ScopedWorkingDirectory(const std::filesystem::path& dir);
  ~ScopedWorkingDirectory();
  ScopedWorkingDirectory(const ScopedWorkingDirectory&) = delete;
  ScopedWorkingDirectory& operator=(const ScopedWorkingDirectory&) = delete;

 private:
  std::filesystem::path previous_;
};

}  // namespace corbel::test
