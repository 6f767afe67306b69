#pragma once
// Helpers for tests: temporary directories and running the built corbel binary.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace corbel::test {

// A fresh directory under the system temporary directory, removed with its contents on scope exit.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& rel) const { return path_ / rel; }

 private:
  std::filesystem::path path_;
};

struct ProcessResult {
  int exit_code = -1;  // exit status, or 128 + signal number
  std::string out;
  std::string err;
};

struct RunOptions {
  std::filesystem::path cwd;
  // Variables set for the child on top of a minimal environment (PATH only). HOME must be set by
  // the caller so no test ever touches the real home directory.
  std::map<std::string, std::string> env;
  std::optional<std::string> stdin_text;
  int timeout_seconds = 60;
};

// Runs `program` with `args` (argv[0] is `program` itself) and collects its output.
ProcessResult run_process(const std::string& program, const std::vector<std::string>& args,
                          const RunOptions& options);

// Runs the built corbel binary with `args`.
ProcessResult run_corbel(const std::vector<std::string>& args, const RunOptions& options);

// Writes a file, creating its parent directories.
void write_text(const std::filesystem::path& path, const std::string& text);
std::string read_text(const std::filesystem::path& path);

}  // namespace corbel::test
