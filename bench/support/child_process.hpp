#pragma once
// A program run as a child of a benchmark, as a user runs it from a shell: in a given directory,
// with a small environment (PATH and the given variables), its standard output and error written
// to files. Waiting for it gives its exit status, wall time, processor times and peak resident
// memory.
//
// The kernel's peak of a process that was started from another one counts the memory of the
// process it was started from (the peak of the old address space is kept across exec), so the
// benchmark's own memory, fakes and all, would show in every child's figure. The child is
// therefore started through a launcher: the benchmark program itself, run anew, which starts the
// child from its own small address space, waits for it and writes the child's figures to a file.
// The launcher's own resident memory (about 20 MiB) is the least peak a child can show; above it,
// the figure is the child's.
// A benchmark that uses ChildProcess calls run_launcher_if_asked first thing in its main:
//
//   int main(int argc, char** argv) {
//     if (const auto status = corbel::bench::run_launcher_if_asked(argc, argv)) return *status;
//     ...
//   ChildProcess child(program, {"fetch"}, {.cwd = project, .env = {{"HOME", home}}});
//   ChildOutcome outcome = child.wait(std::chrono::minutes(10));

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace corbel::bench {

struct ChildOptions {
  std::filesystem::path cwd;
  // Set on top of PATH; HOME must be among them, so that no run touches the real home.
  std::map<std::string, std::string> env;
};

struct ChildOutcome {
  // The exit status; 128 + the signal for a child a signal ended; -1 when it outlived the wait and
  // was killed.
  int status = -1;
  // From the child's start to its end, as the launcher saw them.
  double wall_s = 0;
  double user_s = 0;
  double system_s = 0;
  double peak_rss_mib = 0;
  std::string out;
  std::string err;
};

class ChildProcess {
 public:
  // Throws when the launcher cannot be started.
  ChildProcess(const std::string& program, const std::vector<std::string>& args,
               const ChildOptions& options);
  // A child still running is killed and reaped.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // The time since the start.
  double elapsed_s() const;
  // What the child wrote to its standard error so far.
  std::string err() const;
  void send_signal(int signal) const;
  // Waits for the end of the child, killing it after `limit`.
  ChildOutcome wait(std::chrono::milliseconds limit);

 private:
  std::filesystem::path out_path_;
  std::filesystem::path err_path_;
  std::filesystem::path figures_path_;
  std::chrono::steady_clock::time_point start_;
  pid_t pid_ = -1;
};

// Starts the child and waits for it.
ChildOutcome run_child(const std::string& program, const std::vector<std::string>& args,
                       const ChildOptions& options, std::chrono::milliseconds limit);

// When this run of the program is a launcher (see above): starts the child, waits for it and
// gives the exit status to end with; nothing otherwise.
std::optional<int> run_launcher_if_asked(int argc, char** argv);

}  // namespace corbel::bench
