/*
 * Runs a program under a second copy of the benchmark binary and collects its figures and output
 * through temporary files. The ChildProcess constructor spawns that copy with a marker argument;
 * there run_launcher_if_asked recognises the marker, spawns the real program, reaps it and writes
 * the figures. Back in the benchmark, wait reaps the launcher, takes over its exit status and
 * reads the files, which stay on disk until the destructor removes them.
 */
#include "support/child_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace corbel::bench {

namespace {

// The first argument of a launcher run; then the figures file, the program and its arguments.
constexpr const char* kLauncherFlag = "--corbel-bench-launch";

// A file that cannot be opened gives an empty text, not an error.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

double seconds(const timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

// Atomic, so that children started from several threads get different numbers; the process id in
// the file name keeps separate benchmark processes apart.
std::atomic<int> next_child{0};

// A file of the child `number`, unique within the process.
std::filesystem::path child_file(int number, const char* suffix) {
  return std::filesystem::temp_directory_path() /
         ("corbel-bench-child-" + std::to_string(::getpid()) + "-" + std::to_string(number) + "." +
          suffix);
}

// The result points into `texts`, which must outlive it and stay unchanged. The closing null is
// how posix_spawn finds the end of the list.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (auto& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

// The launcher passes signals on to its child; it ends when the child does.
void ignore_signal(int) {}

}  // namespace

std::optional<int> run_launcher_if_asked(int argc, char** argv) {
  if (argc < 4 || std::strcmp(argv[1], kLauncherFlag) != 0) return std::nullopt;
  struct sigaction action {};
  // A handler that does nothing, not SIG_IGN: an ignored signal stays ignored across exec, while a
  // caught one returns to its default in the child. So SIGTERM can end the child while the
  // launcher lives on to write the figures.
  action.sa_handler = ignore_signal;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = -1;
  if (::posix_spawn(&pid, argv[3], nullptr, nullptr, argv + 3, environ) != 0) return 127;
  int status = 0;
  rusage usage{};
  while (::wait4(pid, &status, 0, &usage) < 0) {
    // A caught signal interrupts the wait; the child is still there, so wait again.
    if (errno != EINTR) return 127;
  }
  const double wall_s =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::ofstream figures(argv[2], std::ios::trunc);
  figures << wall_s << ' ' << seconds(usage.ru_utime) << ' ' << seconds(usage.ru_stime) << ' '
          << usage.ru_maxrss << '\n';
  // A child ended by SIGTERM (15) makes the launcher exit normally with 143, which wait then
  // passes on as a plain exit status.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           const ChildOptions& options) {
  const int number = next_child++;
  out_path_ = child_file(number, "out");
  err_path_ = child_file(number, "err");
  figures_path_ = child_file(number, "figures");
  std::vector<std::string> argv_text{"/proc/self/exe", kLauncherFlag, figures_path_.string(),
                                     program};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  // Built from nothing, so no other variable of the benchmark's environment reaches the child.
  std::vector<std::string> env_text;
  const char* path = std::getenv("PATH");
  env_text.push_back(std::string("PATH=") + (path != nullptr ? path : "/usr/bin:/bin"));
  for (const auto& [name, value] : options.env) env_text.push_back(name + "=" + value);
  const auto argv = pointers(argv_text);
  const auto envp = pointers(env_text);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_path_.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_path_.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addchdir_np(&actions, options.cwd.c_str());
  // A process group of its own, so that a signal reaches the launcher and the child at once.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  // Group 0 means a new group numbered like the launcher's own pid, which is what lets the kill
  // calls address it as -pid_.
  posix_spawnattr_setpgroup(&attributes, 0);
  start_ = std::chrono::steady_clock::now();
  // posix_spawn returns its error number and need not set errno, so the message is made from the
  // result.
  const int failed =
      ::posix_spawn(&pid_, "/proc/self/exe", &actions, &attributes, argv.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) {
    pid_ = -1;
    throw std::runtime_error("cannot start " + program + ": " + std::strerror(failed));
  }
}

ChildProcess::~ChildProcess() {
  // After wait, pid_ is -1 and just the files are left to remove.
  if (pid_ > 0) {
    ::kill(-pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  std::error_code ignored;
  std::filesystem::remove(out_path_, ignored);
  std::filesystem::remove(err_path_, ignored);
  std::filesystem::remove(figures_path_, ignored);
}

double ChildProcess::elapsed_s() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

std::string ChildProcess::err() const { return read_file(err_path_); }

void ChildProcess::send_signal(int signal) const {
  // The check matters after wait: with pid_ at -1, -pid_ would be 1, the pid of the init process.
  if (pid_ > 0) ::kill(-pid_, signal);
}

ChildOutcome ChildProcess::wait(std::chrono::milliseconds limit) {
  ChildOutcome outcome;
  if (pid_ <= 0) return outcome;
  // The limit counts from the start of the child, not from this call.
  const auto deadline = start_ + limit;
  int status = 0;
  bool killed = false;
  for (;;) {
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) break;
    if (done < 0 && errno != EINTR) throw std::runtime_error("cannot wait for a child");
    if (!killed && std::chrono::steady_clock::now() >= deadline) {
      ::kill(-pid_, SIGKILL);
      // The loop goes on after the kill until the launcher is reaped, and the flag turns the
      // status into -1.
      killed = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  pid_ = -1;
  outcome.status = killed ? -1 : WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::istringstream figures(read_file(figures_path_));
  double max_rss_kib = 0;
  // Reads in the order the launcher writes. If it was killed before writing, the figures stay 0.
  // Linux gives the peak in KiB, so 51'200 becomes 50 MiB.
  figures >> outcome.wall_s >> outcome.user_s >> outcome.system_s >> max_rss_kib;
  outcome.peak_rss_mib = max_rss_kib / 1024.0;
  outcome.out = read_file(out_path_);
  outcome.err = read_file(err_path_);
  return outcome;
}

ChildOutcome run_child(const std::string& program, const std::vector<std::string>& args,
                       const ChildOptions& options, std::chrono::milliseconds limit) {
  ChildProcess child(program, args, options);
  return child.wait(limit);
}

}  // namespace corbel::bench
