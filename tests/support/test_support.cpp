/*
 * Starts child processes with a controlled environment, collects what they print, and handles the
 * temporary directories and files that tests work on. run_process opens the pipes and builds a
 * ChildCommand before it forks; the parent then feeds standard input, polls the outputs until they
 * close or the deadline passes, and turns the wait status into an exit code. run_corbel is the
 * same run with the built binary as the program.
 */
#include "support/test_support.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace corbel::test {

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "corbel-test-XXXXXX").string();
  // mkdtemp writes the chosen name over the X's in tmpl, hence the mutable buffer.
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  // Resolves symbolic links, so the path equals the one a child started there gets from getcwd.
  path_ = std::filesystem::canonical(tmpl);
}

TempDir::~TempDir() {
  // The error-code overloads keep a failed clean-up from throwing out of the destructor.
  std::error_code ec;
  // Make read-only files removable again before cleaning up.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
  }
  std::filesystem::remove_all(path_, ec);
}

ChildCommand::ChildCommand(const std::string& program, const std::vector<std::string>& args,
                           const std::map<std::string, std::string>& env,
                           const std::optional<std::string>& path) {
  strings_.push_back(program);
  strings_.insert(strings_.end(), args.begin(), args.end());
  // Strings before this index are arguments, the later ones environment: a program with one
  // argument gives 2, so the environment starts at index 2.
  const std::size_t arg_count = strings_.size();
  if (path) {
    strings_.push_back("PATH=" + *path);
  } else if (const char* own = std::getenv("PATH")) {
    strings_.push_back(std::string("PATH=") + own);
  }
  for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* value = std::getenv(keep)) strings_.push_back(std::string(keep) + "=" + value);
  }
  for (const auto& [key, value] : env) strings_.push_back(key + "=" + value);
  // The pointers are taken once every string is in place, so no reallocation moves them.
  for (std::size_t i = 0; i < strings_.size(); ++i) {
    (i < arg_count ? argv_ : envp_).push_back(strings_[i].data());
  }
  argv_.push_back(nullptr);
  envp_.push_back(nullptr);
}

ProcessResult run_process(const std::string& program, const std::vector<std::string>& args,
                          const RunOptions& options) {
  int out_pipe[2], err_pipe[2], in_pipe[2];
  // Close-on-exec drops the child's spare pipe ends at execve, while the dup2 copies on 0, 1 and 2
  // stay open. A child that kept the writing end of its own standard input would never see that
  // input end.
  if (::pipe2(out_pipe, O_CLOEXEC) || ::pipe2(err_pipe, O_CLOEXEC) || ::pipe2(in_pipe, O_CLOEXEC)) {
    throw std::runtime_error("pipe failed");
  }
  int out_file = -1;
  if (options.stdout_path) {
    out_file = ::open(options.stdout_path->c_str(), O_WRONLY | O_CLOEXEC);
    if (out_file < 0) throw std::runtime_error("cannot open " + options.stdout_path->string());
  }
  // Closed before the fork, so that no copy of the reading end is left open anywhere.
  if (options.stdout_reader_gone) {
    ::close(out_pipe[0]);
    // -1 marks the output as unread, so poll skips it and open_fds starts at 1.
    out_pipe[0] = -1;
  }
  sigset_t blocked;
  ::sigemptyset(&blocked);
  for (int signal : options.blocked_signals) ::sigaddset(&blocked, signal);
  const ChildCommand command(program, args, options.env);
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::dup2(in_pipe[0], 0);
    ::dup2(out_file >= 0 ? out_file : out_pipe[1], 1);
    ::dup2(err_pipe[1], 2);
    if (!options.blocked_signals.empty()) ::sigprocmask(SIG_BLOCK, &blocked, nullptr);
    // Status 126 means a failed chdir, 127 below a failed execve. _exit skips the exit handlers
    // and stream buffers copied from the parent.
    if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0) ::_exit(126);
    ::execve(command.program(), command.argv(), command.envp());
    ::_exit(127);
  }
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  if (out_file >= 0) {
    ::close(out_file);
    ::close(out_pipe[0]);
    out_pipe[0] = -1;
  }
  if (options.stdin_text) {
    const std::string& t = *options.stdin_text;
    std::size_t off = 0;
    ::signal(SIGPIPE, SIG_IGN);
    while (off < t.size()) {
      ssize_t n = ::write(in_pipe[1], t.data() + off, t.size() - off);
      // A child that closed its input early makes write fail with EPIPE, since SIGPIPE is ignored;
      // the rest of the text is dropped.
      if (n <= 0) break;
      off += static_cast<std::size_t>(n);
    }
  }
  ::close(in_pipe[1]);

  ProcessResult result;
  // poll passes over a negative descriptor: an output that is not read.
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_fds = out_pipe[0] >= 0 ? 2 : 1;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeout_seconds);
  bool killed = false;
  while (open_fds > 0) {
    // Recomputed each round, so the limit covers the whole exchange and not each poll.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    if (left <= 0) {
      ::kill(pid, SIGKILL);
      killed = true;
      break;
    }
    int r = ::poll(fds, 2, static_cast<int>(left));
    if (r < 0 && errno == EINTR) continue;
    for (int i = 0; i < 2; ++i) {
      // POLLHUP may come without POLLIN; the read then returns 0, and the descriptor is closed and
      // counted off.
      if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP | POLLERR))) {
        char buf[8192];
        ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
        if (n > 0) {
          sinks[i]->append(buf, static_cast<std::size_t>(n));
        } else {
          ::close(fds[i].fd);
          fds[i].fd = -1;
          --open_fds;
        }
      }
    }
  }
  for (auto& f : fds)
    if (f.fd >= 0) ::close(f.fd);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A time-out reports -1 rather than the 137 (128 + 9) that SIGKILL would give.
  if (killed) {
    result.exit_code = -1;
    result.err += "\n[test support: process killed after time-out]";
  } else if (WIFEXITED(status)) {
    result.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.exit_code = 128 + WTERMSIG(status);
  }
  return result;
}

ProcessResult run_corbel(const std::vector<std::string>& args, const RunOptions& options) {
  return run_process(CORBEL_BINARY, args, options);
}

void write_text(const std::filesystem::path& path, const std::string& text) {
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << text;
  if (!f) throw std::runtime_error("cannot write " + path.string());
}

std::string read_text(const std::filesystem::path& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream s;
  // An empty file sets the failbit of s only, so the result is an empty string and not an error.
  s << f.rdbuf();
  return s.str();
}

std::string without_log_lines(const std::string& err) {
  // Only a line that begins with a timestamp and a lower-case word matches, so further lines of a
  // multi-line event are kept.
  static const std::regex log_line(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d+Z +[a-z]+ )");
  std::string kept;
  std::size_t start = 0;
  while (start < err.size()) {
    std::size_t end = err.find('\n', start);
    // Takes the line break along, or stops at the end of the text: "a\nb" splits into "a\n" and
    // "b".
    end = end == std::string::npos ? err.size() : end + 1;
    const std::string line = err.substr(start, end - start);
    if (!std::regex_search(line, log_line)) kept += line;
    start = end;
  }
  return kept;
}

}  // namespace corbel::test
