/*
 * Runs the binary under a pseudo-terminal and lets a test alternate between waiting for text and
 * typing keys. Output gathers in output_ through read_some, which both expect and wait_exit call;
 * seen_ marks the end of the last match. status_ stays negative until wait_exit has reaped the
 * child, and the destructor uses that to decide whether to kill it.
 */
#include "support/pty_session.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

namespace corbel::test {

PtySession::PtySession(const std::vector<std::string>& args, const RunOptions& options) {
  // Everything the child needs is built here, before the fork (see ChildCommand).
  std::map<std::string, std::string> env{{"TERM", "xterm-256color"}};
  // Applied after the default, so a TERM in options.env wins.
  for (const auto& [key, value] : options.env) env[key] = value;
  const ChildCommand command(CORBEL_BINARY, args, env, std::string("/usr/bin:/bin"));
  const std::string cwd = options.cwd.string();
  winsize size{};
  size.ws_row = 50;
  size.ws_col = 200;
  pid_ = ::forkpty(&fd_, nullptr, nullptr, &size);
  if (pid_ < 0) throw std::runtime_error("forkpty failed");
  if (pid_ == 0) {
    if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(126);
    ::execve(command.program(), command.argv(), command.envp());
    ::_exit(127);
  }
}

PtySession::~PtySession() {
  if (status_ < 0 && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (fd_ >= 0) ::close(fd_);
}

bool PtySession::read_some(std::chrono::milliseconds wait) {
  pollfd p{.fd = fd_, .events = POLLIN, .revents = 0};
  const int ready = ::poll(&p, 1, static_cast<int>(wait.count()));
  // A time-out counts as still open, so the callers loop on and check their own deadline.
  if (ready <= 0) return true;
  char buffer[4096];
  const ssize_t n = ::read(fd_, buffer, sizeof buffer);
  if (n <= 0) return false;  // EIO once the program has closed the terminal
  output_.append(buffer, static_cast<std::size_t>(n));
  return true;
}

bool PtySession::expect(const std::string& text, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // Searching before the checks below means that the last bytes read are still examined.
    const std::size_t found = output_.find(text, seen_);
    if (found != std::string::npos) {
      // Moves past the match, so the next call needs a new occurrence: 12 characters found at 0
      // leave seen_ at 12.
      seen_ = found + text.size();
      return true;
    }
    if (std::chrono::steady_clock::now() > deadline || !read_some(std::chrono::milliseconds(100))) {
      ADD_FAILURE() << "\"" << text << "\" did not appear; the terminal showed after the last "
                    << "match:\n"
                    << output_.substr(seen_);
      return false;
    }
  }
}

void PtySession::send(const std::string& keys) {
  // A short pause first, so that each key group arrives after the question that reads it.
  ::usleep(50 * 1000);
  std::size_t at = 0;
  while (at < keys.size()) {
    const ssize_t n = ::write(fd_, keys.data() + at, keys.size() - at);
    if (n < 0) {
      if (errno == EINTR) continue;
      ADD_FAILURE() << "writing to the terminal failed";
      return;
    }
    at += static_cast<std::size_t>(n);
  }
}

int PtySession::wait_exit(std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (read_some(std::chrono::milliseconds(100))) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      // Reads on until the terminal reports its end, so text written just before the exit reaches
      // output_.
      while (read_some(std::chrono::milliseconds(50))) {
      }
      // Death by SIGTERM (15) gives 143. Recording the status keeps the destructor from signalling
      // a pid already reaped.
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return status_;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "the program did not end; it showed:\n" << output_.substr(seen_);
      // status_ stays -1, so the destructor kills and reaps the program.
      return -1;
    }
  }
  int status = 0;
  ::waitpid(pid_, &status, 0);
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return status_;
}

}  // namespace corbel::test
