#include "explore/server/browser.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

extern char** environ;

namespace corbel::explore {

namespace {

// How long a launcher such as xdg-open gets to report a failure before it counts as started.
constexpr auto kLauncherWait = std::chrono::seconds(2);

}  // namespace

std::optional<std::string> open_in_browser(const std::string& url) {
  const char* from_env = std::getenv("BROWSER");
  const std::string program = from_env != nullptr && *from_env != '\0' ? from_env : "xdg-open";
  std::vector<std::string> args{program, url};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  // What the launcher says goes nowhere: on a machine without a browser xdg-open prints a line
  // for every program it tried, and the one line of the caller names the address instead.
  posix_spawn_file_actions_t quiet;
  ::posix_spawn_file_actions_init(&quiet);
  ::posix_spawn_file_actions_addopen(&quiet, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  ::posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  ::posix_spawn_file_actions_addopen(&quiet, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int spawned = ::posix_spawnp(&pid, program.c_str(), &quiet, nullptr, argv.data(), environ);
  ::posix_spawn_file_actions_destroy(&quiet);
  if (spawned != 0) return "failed to start " + program + ": " + std::strerror(spawned);

  const auto deadline = std::chrono::steady_clock::now() + kLauncherWait;
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return std::nullopt;
      if (WIFEXITED(status)) {
        return program + " exited with status " + std::to_string(WEXITSTATUS(status));
      }
      return program + " was ended by signal " + std::to_string(WTERMSIG(status));
    }
    if (done < 0 && errno != EINTR) return std::nullopt;
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace corbel::explore
