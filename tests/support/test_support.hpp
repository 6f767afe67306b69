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
  // The child's standard output, instead of a pipe that is read: a file opened for writing
  // (/dev/full), or, with stdout_reader_gone, a pipe whose reading end is already closed (what
  // `| head` leaves once head has ended).
  std::optional<std::filesystem::path> stdout_path;
  bool stdout_reader_gone = false;
  // Signals that the child starts with blocked, as a parent may hand them down.
  std::vector<int> blocked_signals;
};

// The argv and envp of a child, built before the fork: the tests run fake servers on threads,
// and a forked child of a threaded process must not allocate (another thread may hold the
// allocator's lock at the fork), so between fork and exec it only uses these ready arrays.
// The environment is PATH (the given one, or the tests' own), the sanitizer settings, then
// `env` on top.
class ChildCommand {
 public:
  ChildCommand(const std::string& program, const std::vector<std::string>& args,
               const std::map<std::string, std::string>& env,
               const std::optional<std::string>& path = std::nullopt);
  ChildCommand(const ChildCommand&) = delete;
  ChildCommand& operator=(const ChildCommand&) = delete;

  const char* program() const { return strings_.front().c_str(); }
  char* const* argv() const { return const_cast<char* const*>(argv_.data()); }
  char* const* envp() const { return const_cast<char* const*>(envp_.data()); }

 private:
  std::vector<std::string> strings_;
  std::vector<char*> argv_;
  std::vector<char*> envp_;
};

// Runs `program` with `args` (argv[0] is `program` itself) and collects its output.
ProcessResult run_process(const std::string& program, const std::vector<std::string>& args,
                          const RunOptions& options);

// Runs the built corbel binary with `args`.
ProcessResult run_corbel(const std::vector<std::string>& args, const RunOptions& options);

// Standard error without the log events ("2026-01-02T03:04:05.678901Z  info target: ..."
// lines), which share it with the program's own messages.
std::string without_log_lines(const std::string& err);

// Writes a file, creating its parent directories.
void write_text(const std::filesystem::path& path, const std::string& text);
std::string read_text(const std::filesystem::path& path);

}  // namespace corbel::test
